// A page sink that makes a page image (a Windows Metafile) of every page, named by the
// report's rule (`00001.wmf`... in the run's folder): the file at once (WmfFileSink) or a
// record of the run's page spool, cut out into the file when asked (WmfSpoolSink).
//
// Threading as PageSink: lastImage() is read on the writing thread right after page(), and
// writeWaiting() is called on the run's thread once the writing thread is done.
#pragma once

#include <functional>
#include <string>

#include "platform/files/files.h"
#include "platform/report/page_sink.h"
#include "platform/report/page_spool.h"

namespace ech31 {

// The file name of page `number`'s image.
using PageImageNamer = std::function<std::string(int number)>;

class PageImageSink : public PageSink {
 public:
  // The page image files are made through `files` (which outlives the sink).
  PageImageSink(PageImageNamer name, Files& files) : name_(std::move(name)), files_(files) {}
  // The name of the image of the last page taken, "" when it could not be made.
  const std::string& lastImage() const { return lastImage_; }
  // Writes the images that wait into their files: complete after it returns; the first
  // failure.
  virtual Status writeWaiting() { return Status::Ok(); }

 protected:
  // Writes one page image file whole; a file that could not be written whole is removed.
  Status writeImage(const std::string& path, std::string_view bytes);

  PageImageNamer name_;
  Files& files_;
  std::string lastImage_;
};

class WmfFileSink : public PageImageSink {
 public:
  using PageImageSink::PageImageSink;

 protected:
  Status take(const Page& page) override;
};

class WmfSpoolSink : public PageImageSink {
 public:
  // The spool is the file `spoolPath`, made through `files` (which outlives the sink).
  WmfSpoolSink(PageImageNamer name, Files& files, std::string spoolPath)
      : PageImageSink(std::move(name), files), spool_(files, std::move(spoolPath)) {}
  Status writeWaiting() override;

 protected:
  Status take(const Page& page) override;

 private:
  PageSpool spool_;
  int firstWaiting_ = 0;  // the page of the first image in the spool not written yet
  int waiting_ = 0;       // images in the spool not written yet
};

}  // namespace ech31
