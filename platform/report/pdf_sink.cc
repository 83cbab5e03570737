/*
 * Opens a document only when a page needs one, at the start or after a finished document; the
 * count of earlier paths gives its number.
 */
#include "platform/report/pdf_sink.h"

namespace ech31 {

Status PdfSink::take(const Page& page) {
  if (!document_ || document_->finished()) {
    std::string path = folder_ + "/vouchers-" + std::to_string(documents_.size() + 1) + ".pdf";
    document_ = std::make_unique<PdfDocument>(path, files_);
    document_->setCopies(copies_);
    documents_.push_back(std::move(path));
  }
  return document_->addPage(page);
}

Status PdfSink::complete() {
  return document_ ? document_->finish() : Status::Ok();
}

}  // namespace ech31
