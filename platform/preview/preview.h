// The print preview: shows the page images of a run in order and answers whether the user
// chose to print them. The display is journaled ("preview.display").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/queue.h"
#include "data/status.h"
#include "platform/files/files.h"
#include "platform/preview/page_queue.h"

namespace ech31 {

// One voucher of the batch as the console preview lists it.
struct VoucherSummary {
  std::string number, date, payer;  // voucher number; date as YYYY-MM-DD; payer's name
  int64_t cents = 0;
};

class Preview {
 public:
  virtual ~Preview() = default;
  // The page images in order (the report's page queue, which must stay as it is until
  // release()), and a PDF of the same pages the user can open (may be empty).
  void prepare(const Queue<QPREVIEWEntry>& pages, std::string document = {}) {
    pages_ = &pages;
    document_ = std::move(document);
  }
  void setOption(int which, bool on);  // two display options; the console ignores them
  // Shows the pages and returns non-zero when the user asked to print.
  uint8_t display(int a, int b, int c, int d);
  void release() { pages_ = nullptr; }
  // Whether display() shows the page images (anyone may then open their files): false for a
  // preview that only answers.
  virtual bool showsPages() const { return true; }
  // Whether display() may answer "print" (the pages then go to the printer): false for a
  // preview that closes whatever happens.
  virtual bool mayPrint() const { return true; }
  // Asked when the user chooses to print, before the preview answers: why the pages cannot
  // be printed now (empty: they can). A preview that gets a reason tells it, does not answer
  // "print", and stays open so the pages can still be saved. Set by the run; without it
  // printing is always offered.
  void setPrintCheck(std::function<std::string()> check) { printCheck_ = std::move(check); }
  // Whether display() lists the vouchers (setVouchers): only then does the run collect them.
  virtual bool listsVouchers() const { return false; }
  // The vouchers the pages hold, in order, and the file the output writes (the print file,
  // the text file, the page images' index; empty: none), for a preview that lists them
  // rather than showing the pages. Set by the run before display().
  void setVouchers(std::vector<VoucherSummary> vouchers, std::string outputFile = {}) {
    vouchers_ = std::move(vouchers);
    outputFile_ = std::move(outputFile);
  }
  // The file the user saved the pages to as PDF during the last display() (empty: none).
  const std::string& savedDocument() const { return saved_; }

 protected:
  virtual uint8_t doDisplay(const Queue<QPREVIEWEntry>& pages) = 0;
  // Why printing cannot happen now (empty: it can), from the run's check.
  std::string whyNoPrint() const { return printCheck_ ? printCheck_() : std::string(); }
  // Saves the run's PDF (prepare()'s `document`) as `path`, whole or not at all (a temporary
  // file beside it, renamed), through `files`; remembered as savedDocument() when it worked.
  // Failure: a Status whose Spanish message says why (no document, folder, disk).
  Status saveDocumentAs(const std::string& path, Files& files = posixFiles());
  std::function<std::string()> printCheck_;
  std::string saved_;
  const Queue<QPREVIEWEntry>* pages_ = nullptr;
  std::string document_;
  std::vector<VoucherSummary> vouchers_;
  std::string outputFile_;
  bool options_[2] = {false, false};
};

class PreviewFactory {
 public:
  virtual ~PreviewFactory() = default;
  virtual std::unique_ptr<Preview> create() = 0;
};

enum class PreviewAnswer { Ask, Print, Close };
// The console preview lists the pages (and a PDF of them) and asks on the terminal when the
// answer is Ask; Print and Close answer without asking.
std::unique_ptr<PreviewFactory> makeConsolePreviews(PreviewAnswer answer);

}  // namespace ech31
