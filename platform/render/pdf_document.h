// A PDF built page by page on disk: each added page is drawn and streamed to the file at
// once, so memory does not grow with the number of pages. Pages may differ in size
// (portrait and landscape). Each picture is embedded once and shared by the pages that
// show it (a JPEG as the original file).
//
// Text is drawn from the glyphs the page's runs carry (TextRun::glyphs), each at the place
// the engine gave it; the fonts are embedded cut down to the glyphs used, with the text of
// each glyph, so the text can be searched and copied. Nothing is shaped again here.
//
// The file is complete after finish(); a document that got no page writes no file, and one
// that failed is removed by finish(). Threading: one thread at a time (any thread: it does
// not use the font metrics). Failure: a Status with a Spanish message, kFileError (and the
// errno value) when the file could not be written, kRenderError when a page could not be
// drawn; after a failure every later call answers it.
#pragma once

#include <memory>
#include <string>

#include "data/status.h"
#include "platform/files/files.h"
#include "platform/render/page.h"

namespace ech31 {

class PdfDocument {
 public:
  // The pages bring their glyphs: no font metrics are needed.
  // The file is made, written and (after a failure) removed through `files`, which outlives
  // the document.
  explicit PdfDocument(std::string path, Files& files = posixFiles());
  ~PdfDocument();  // finishes the file
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Each page added from now on is written `n` times in a row (the same drawing, one page
  // object each): a print file that holds its copies. 1 by default.
  void setCopies(int n) { copies_ = n < 1 ? 1 : n; }
  Status addPage(const Page& page);
  Status finish();
  bool finished() const { return finished_; }
  int pages() const { return pages_; }
  const std::string& path() const { return path_; }

 private:
  struct Impl;
  Status failed(std::string message);
  std::unique_ptr<Impl> impl_;
  std::string path_;
  int pages_ = 0;
  int copies_ = 1;
  bool finished_ = false;
};

}  // namespace ech31
