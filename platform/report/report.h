// The report engine: a report is created from a stored layout with its variables bound,
// opened, given one detail band per voucher, and closed.
//
// Placement: the first band of a page goes `bandX` right of the body's left edge and
// `bandGap` below its top; each further band `bandGap` below the previous one while it still
// ends inside the body; otherwise the page is finished and the band starts a new page.
//
// Pages: once a page queue is attached, every finished page is named in the queue by its
// page image (a Windows Metafile), written as the run's destination needs it (setPageImages),
// so memory does not grow with the batch. The engine also keeps every finished page for
// printing (printPages) in a PDF built page by page on disk. A finished page goes through a
// chain of page sinks (platform/report/page_sink.h). All files live in one folder per run
// under `workDir`; close() removes it, so the names in the queue and documentPath() are
// valid until close().
// docs/report.md tells the placement, natural sizes, clipping and the landscape page.
//
// The files of a finished page are written on a page thread of the report's own while the
// run goes on (at most a few pages wait, so memory stays flat); endPage, printPages and
// close wait for it, so after endPage every page is in the queue and in the PDF.
//
// Threading: one report belongs to one run on one thread. Calls are journaled
// (report.open, report.detail, report.page, report.close, report.printPages); report.page
// when the page's files are written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/queue.h"
#include "data/status.h"
#include "platform/files/files.h"
#include "platform/preview/page_queue.h"
#include "platform/printer/printer.h"
#include "platform/report/page_draft.h"
#include "platform/report/report_layout.h"

namespace ech31 {

struct Page;  // platform/render/page.h

// What becomes of the page images the page queue names.
enum class PageImages {
  Files,      // each written as its page is finished: an export reads them all
  OnRequest,  // kept in one file of the run until writePageImages() writes them: a preview
              // that shows them
  NamesOnly,  // named and never written: nobody opens them (a preview that only answers)
};

struct Binding {
  std::string variable;  // as the layout names it: "LOC:IMPUTACION[1]"
  std::function<BoundValue()> get;
};

class Report {
 public:
  virtual ~Report() = default;
  virtual void open() = 0;
  // Prints the detail band with the current values; `receiptKey` is journaled.
  virtual void printDetail(std::string_view receiptKey) = 0;
  // Holding: after holdDetails(), printDetail keeps each band apart, with the values its
  // fields hold then, instead of placing it; keepDetails() places the held bands in order
  // and dropDetails() forgets them (journaled as report.drop). So a voucher reaches the
  // pages, the preview and every output only once its receipt's transaction has committed.
  // Both end the hold; without one a band is placed at once.
  virtual void holdDetails() {}
  virtual void keepDetails() {}
  virtual void dropDetails() {}
  // Waiting (group durability): after waitKept(true), keepDetails() sets the held bands
  // aside, after those set aside before, instead of placing them; placeWaiting() places every
  // band set aside, in order, and dropWaiting() forgets them (journaled as report.drop), so
  // a voucher reaches the pages only once its receipt's commit is durable. A later hold and
  // dropDetails() leave them alone. waitKept(false) places what waits. A report without it
  // places the bands at keepDetails().
  virtual void waitKept(bool on) { (void)on; }
  virtual void placeWaiting() {}
  virtual void dropWaiting() {}
  virtual void endPage() = 0;  // completes the current page (no-op when it is empty)
  virtual void close() = 0;
  // Sets the picture of an image control ("?LOGO"); a failure (kRenderError: the file is not
  // a readable JPEG or PNG, the image then stays as it was; kLayoutError: no such image
  // control) carries a Spanish message. Never aborts.
  virtual Status setImage(std::string_view control, const std::string& path) = 0;
  virtual void setText(std::string_view control, std::string_view text) = 0;
  virtual int highestControl() const = 0;
  // Font of control `number`: face, size (points), color (0x00BBGGRR), style (weight
  // 400/700, +4096 italic).
  // A face the system lacks is replaced by the program's face of the same kind (serif, sans,
  // monospace); fontWarning() then says so.
  virtual void setFont(int number, std::string_view face, int size, int color, int style) = 0;
  // Why the fonts given by setFont are not all as asked (a Spanish sentence), "" when they are.
  virtual std::string fontWarning() const { return {}; }
  virtual void setLandscape(bool on) = 0;
  virtual void attachPageQueue(Queue<QPREVIEWEntry>* queue) = 0;
  // How the page images are kept (set before the first band; Files unless set): the queue
  // names every page's image file as the page is finished in every case.
  virtual void setPageImages(PageImages kept) { (void)kept; }
  // Whether the pages go into the run's PDF (set before the first band; true unless set):
  // false when nobody will print them or open the PDF; documentPath() is then "" and
  // printPages() sends nothing.
  virtual void setDocumentWanted(bool wanted) { (void)wanted; }
  // Each page is written `copies` times in a row into the PDF (a print file holds every
  // copy itself). Set before the first band; 1 by default.
  virtual void setDocumentCopies(int copies) { (void)copies; }
  // With OnRequest, writes the image files that wait (complete after it returns: every name
  // in the queue is then a readable file); the first failure. Nothing to do otherwise.
  virtual Status writePageImages() { return Status::Ok(); }
  // Sends the finished pages to `printer` (its device or print file, with its copies). Failure:
  // the first failure writing the pages' files (pageFailure()) or else the printer's first.
  virtual Status printPages(Printer& printer) = 0;
  virtual int pagesDone() const = 0;
  // The first failure writing the pages' files (page image, PDF); complete after endPage.
  virtual Status pageFailure() const { return Status::Ok(); }
  // The PDF of the pages finished so far (complete after endPage), valid until close().
  virtual std::string documentPath() const = 0;
};

class ReportFactory {
 public:
  virtual ~ReportFactory() = default;
  // `layout` must outlive the report. `workDir`: where page images are written.
  virtual std::unique_ptr<Report> create(const ReportLayout& layout, std::vector<Binding> bindings,
                                         const std::string& workDir) = 0;
};

// The engine (platform/report/engine.cc). Fonts are set up (initFonts) when it is made. The
// page spool and the run's PDF are made through `files`, which outlives the factory and its
// reports.
std::unique_ptr<ReportFactory> makeReportFactory(Files& files = posixFiles());
// The same, calling `observer` with every finished page (after its files are written, before
// the page is reused), on the report's page thread; for tests and tools. The page is valid
// only during the call.
using PageObserver = std::function<void(const Page&)>;
std::unique_ptr<ReportFactory> makeReportFactory(PageObserver observer,
                                                 Files& files = posixFiles());

}  // namespace ech31
