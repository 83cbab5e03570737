#include "platform/report/picture_cache.h"

#include "platform/render/image_decoder.h"

namespace ech31 {

Status PictureCache::set(const std::string& path, bool& changed) {
  changed = false;
  std::error_code ec;
  Stamp file;
  file.size = std::filesystem::file_size(path, ec);
  if (!ec) file.time = std::filesystem::last_write_time(path, ec);
  if (!ec) {
    file.path = path;
  } else {
    file.size = 0;
    file.time = {};
  }
  if (picture_ && file.sameFile(pictureFile_)) return Status::Ok();
  if (!problem_.ok() && file.sameFile(problemFile_)) return problem_;
  std::string error;
  auto image = decodeImageFile(path, error);
  if (!image) {
    Status problem{kRenderError, error.empty() ? "No se pudo leer la imagen " + path : error};
    problem_ = file.path.empty() ? Status::Ok() : problem;
    problemFile_ = file;
    return problem;
  }
  problem_ = Status::Ok();
  picture_ = std::move(image);
  pictureFile_ = file;
  changed = true;
  return Status::Ok();
}

}  // namespace ech31
