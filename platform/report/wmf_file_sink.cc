#include "platform/files/posix_writes.h"
#include "platform/render/wmf_writer.h"
#include "platform/report/page_image_sink.h"

namespace ech31 {

Status WmfFileSink::take(const Page& page) {
  std::string path = name_(page.number);
  std::string e = writeScratchFile(path, wmfBytes(page));
  lastImage_ = e.empty() ? std::move(path) : std::string();
  return e.empty() ? Status::Ok() : Status{kFileError, std::move(e)};
}

}  // namespace ech31
