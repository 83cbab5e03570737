// Pictures and values from arbitrary bytes: formatting never crashes, a number picture's text
// is empty (with "b") or exactly its width, and a text picture never cuts a character.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "data/picture.h"
#include "data/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  double value;
  std::memcpy(&value, data, sizeof value);
  size_t split = data[8] % 16;
  std::string_view rest(reinterpret_cast<const char*>(data + 9), size - 9);
  std::string_view picture = rest.substr(0, split);
  std::string_view text = rest.substr(std::min(split, rest.size()));
  ech31::Picture p = ech31::parsePicture(picture);
  std::string n = ech31::formatNumber(p, value);
  std::string t = ech31::formatText(p, text);
  if (p.kind == ech31::Picture::Kind::Number) {
    if (!(n.empty() && p.blankWhenZero) && n.size() != static_cast<size_t>(p.width)) abort();
    if (!(t.empty() && p.blankWhenZero) && t.size() != static_cast<size_t>(p.width)) abort();
  }
  if (p.kind == ech31::Picture::Kind::Text) {
    if (ech31::charCount(t) > static_cast<size_t>(p.width)) abort();
    if (text.substr(0, t.size()) != t) abort();
  }
  return 0;
}
