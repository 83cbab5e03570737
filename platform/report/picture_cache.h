// The picture of one image control, decoded from its file once while the file stays the
// same: the logo is set again for every receipt, and a file is told apart by its path, size
// and modification time. A file that could not be decoded is not read again while it stays
// the same either: its failure is answered from memory.
//
// Threading: one thread at a time (the run's). The pictures handed out are shared and never
// change, so the page threads may draw them while the cache moves on to another file.
// Failure: set() returns a Status (kRenderError) whose message, in Spanish, says why the file
// is no readable JPEG or PNG; the picture then stays as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data/status.h"
#include "platform/render/page.h"

namespace ech31 {

class PictureCache {
 public:
  // Makes `path` the picture; `changed` tells whether the picture is another one now.
  Status set(const std::string& path, bool& changed);
  // The current picture; null before a file was decoded.
  const std::shared_ptr<const Image>& picture() const { return picture_; }

 private:
  // A file as it was when it was read: a size and time of an unreadable file never match.
  struct Stamp {
    std::string path;
    uintmax_t size = 0;
    int64_t seconds = 0, nanoseconds = 0;  // modification time
    bool sameFile(const Stamp& other) const {
      return !path.empty() && path == other.path && size == other.size &&
             seconds == other.seconds && nanoseconds == other.nanoseconds;
    }
  };
  std::shared_ptr<const Image> picture_;
  Stamp pictureFile_;  // the file `picture_` came from
  Stamp problemFile_;  // the file that could not be decoded, and why
  Status problem_;
};

}  // namespace ech31
