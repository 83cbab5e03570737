/*
 * Decides from a file's stamp whether to decode it again, keeping one stamp for the picture held
 * and another for the last failed file.
 */
#include "platform/report/picture_cache.h"

#include <sys/stat.h>

#include "platform/render/image_decoder.h"

namespace ech31 {

Status PictureCache::set(const std::string& path, bool& changed) {
  changed = false;
  Stamp file;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    file.path = path;
    file.size = static_cast<uintmax_t>(st.st_size);
    file.seconds = st.st_mtim.tv_sec;
    file.nanoseconds = st.st_mtim.tv_nsec;
  }
  if (picture_ && file.sameFile(pictureFile_)) return Status::Ok();
  if (!problem_.ok() && file.sameFile(problemFile_)) return problem_;
  std::string error;
  auto image = decodeImageFile(path, error);
  if (!image) {
    Status problem{kRenderError, error.empty() ? "No se pudo leer la imagen " + path : error};
    // Without a stamp (stat failed, or not a regular file) the failure isn't remembered, so the
    // next call tries to decode again.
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
