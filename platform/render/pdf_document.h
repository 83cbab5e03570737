// A PDF built page by page on disk: each added page is drawn and streamed to the file at
// once, so memory does not grow with the number of pages. Pages may differ in size
// (portrait and landscape). JPEG pictures are embedded as the original files, once.
//
// The file is complete after finish(); a document that got no page writes no file.
// Threading: one thread at a time. Failures are reported as Spanish messages (empty: done).
#pragma once

#include <memory>
#include <string>

#include "platform/fonts/font_metrics.h"
#include "platform/render/page.h"

namespace ech31 {

class PdfDocument {
 public:
  // `metrics` must outlive the document (the report shares its own).
  PdfDocument(std::string path, FontMetrics& metrics);
  ~PdfDocument();  // finishes the file
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  std::string addPage(const Page& page);
  std::string finish();
  bool finished() const { return finished_; }
  int pages() const { return pages_; }
  const std::string& path() const { return path_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
  int pages_ = 0;
  bool finished_ = false;
};

}  // namespace ech31
