// Windows-1252 (the ANSI code page of the metafile fonts, charset 0) to and from UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace ech31 {

// One byte per character of `utf8`; a character with no Windows-1252 byte, and a byte that is
// not valid UTF-8, becomes '?'. Pure function, thread-safe.
std::string utf8ToCp1252(std::string_view utf8);
// Every byte of `bytes` as UTF-8; the five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// become U+FFFD.
std::string cp1252ToUtf8(std::string_view bytes);

}  // namespace ech31
