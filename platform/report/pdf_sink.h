// The page sink that draws every page into the run's PDF (`vouchers-1.pdf` in the run's
// folder), streamed to disk page by page. finish() completes the document; pages after it go
// to a further one (`vouchers-2.pdf`...), so every page printed is in exactly one file.
//
// Threading as PageSink; documents() and currentDocument() on the run's thread after the
// writing thread is done. Failure: a document that failed is removed when it is completed
// and its error (a Status in Spanish) returned.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/render/pdf_document.h"
#include "platform/report/page_sink.h"

namespace ech31 {

class PdfSink : public PageSink {
 public:
  // The documents are made through `files`, which outlives the sink.
  // Each page goes `copies` times in a row into the documents.
  PdfSink(std::string folder, Files& files, int copies = 1)
      : folder_(std::move(folder)), files_(files), copies_(copies) {}
  // Every document begun, in order.
  const std::vector<std::string>& documents() const { return documents_; }
  // The last document begun ("" before the first page).
  std::string currentDocument() const { return document_ ? document_->path() : std::string(); }

 protected:
  Status take(const Page& page) override;
  Status complete() override;

 private:
  std::string folder_;
  Files& files_;
  int copies_ = 1;
  std::unique_ptr<PdfDocument> document_;
  std::vector<std::string> documents_;
};

}  // namespace ech31
