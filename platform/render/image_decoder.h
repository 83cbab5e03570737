// Decoding of picture files (the company logo) into an Image.
//
// The kind is told by the content, not the name: JPEG and PNG are read. A missing, empty,
// truncated or broken file, one that is no picture, or one with more than kMaxImagePixels
// pixels gives nullptr and a Spanish message in `error`; nothing ends the process. A JPEG
// keeps its original bytes in Image::jpeg. Thread-safe (no shared state).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/render/page.h"

namespace ech31 {

inline constexpr int64_t kMaxImagePixels = 50'000'000;

std::shared_ptr<const Image> decodeImageFile(const std::string& path, std::string& error);
// The same for bytes already in memory; `name` only appears in the messages.
std::shared_ptr<const Image> decodeImageBytes(std::string_view bytes, const std::string& name,
                                              std::string& error);

}  // namespace ech31
