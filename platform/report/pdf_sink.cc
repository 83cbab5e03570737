#include "platform/report/pdf_sink.h"

namespace ech31 {

Status PdfSink::take(const Page& page) {
  if (!document_ || document_->finished()) {
    std::string path = folder_ + "/vouchers-" + std::to_string(documents_.size() + 1) + ".pdf";
    document_ = std::make_unique<PdfDocument>(path);
    documents_.push_back(std::move(path));
  }
  std::string e = document_->addPage(page);
  return e.empty() ? Status::Ok() : Status{kRenderError, std::move(e)};
}

Status PdfSink::complete() {
  if (!document_) return Status::Ok();
  std::string e = document_->finish();
  return e.empty() ? Status::Ok() : Status{kRenderError, std::move(e)};
}

}  // namespace ech31
