/*
 * Writes each page's image to its own file at once and remembers the path only on success.
 */
#include "platform/render/wmf_writer.h"
#include "platform/report/page_image_sink.h"

namespace ech31 {

Status PageImageSink::writeImage(const std::string& path, std::string_view bytes) {
  std::unique_ptr<File> out;
  Status s = files_.create(path, CreateMode::kReplace, false, out);
  if (!s.ok()) return s;
  s = out->append(bytes);
  // Closed even after a failed append; the append's error takes precedence, and either failure
  // removes the file.
  Status closed = out->close();
  if (s.ok()) s = closed;
  if (!s.ok()) files_.remove(path);
  return s;
}

Status WmfFileSink::take(const Page& page) {
  std::string path = name_(page.number);
  Status s = writeImage(path, wmfBytes(page));
  lastImage_ = s.ok() ? std::move(path) : std::string();
  return s;
}

}  // namespace ech31
