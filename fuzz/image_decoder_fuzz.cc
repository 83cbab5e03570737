// The logo decoder on arbitrary bytes: it must answer a picture or a message, never crash,
// leak or read outside the input.
#include <cstdlib>

#include "platform/render/image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto img = ech31::decodeImageBytes(std::string_view(reinterpret_cast<const char*>(data), size),
                                     "fuzz", error);
  if (img == nullptr && error.empty()) std::abort();
  if (img != nullptr && img->rgb.size() != static_cast<size_t>(img->width) * img->height * 3)
    std::abort();
  return 0;
}
