#include "data/text.h"

#include <algorithm>
#include <cctype>

namespace ech31 {
namespace {

// Length in bytes of the character starting at s[i]; 1 for an invalid byte.
size_t charLen(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t len = 1;
  // 0xC0 and 0xC1 could only start overlong forms and 0x80 to 0xBF only continue a character, so
  // both fall through to length 1.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
  } else {
    return 1;
  }
  // A sequence cut off by the end of the text counts its lead byte alone; this also keeps the
  // reads of s[i + k] in bounds.
  if (i + len > s.size()) return 1;
  for (size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  auto b1 = static_cast<unsigned char>(s[i + 1]);
  if (b == 0xE0 && b1 < 0xA0) return 1;  // overlong
  if (b == 0xED && b1 > 0x9F) return 1;  // surrogate
  if (b == 0xF0 && b1 < 0x90) return 1;  // overlong
  if (b == 0xF4 && b1 > 0x8F) return 1;  // beyond U+10FFFF
  return len;
}

// Byte offset of character number `n` (or s.size()).
size_t byteOffset(std::string_view s, size_t n) {
  if (n >= s.size()) return s.size();  // every character takes one byte at least
  size_t i = 0;
  while (n > 0 && i < s.size()) {
    i += charLen(s, i);
    --n;
  }
  return i;
}

}  // namespace

size_t charCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    // Plain ASCII, most of every text, a byte a character without looking further.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      i += charLen(s, i);
    }
    ++n;
  }
  return n;
}

std::string_view cutChars(std::string_view s, size_t n) {
  return s.substr(0, byteOffset(s, n));
}

std::string_view substrChars(std::string_view s, size_t from, size_t n) {
  size_t a = byteOffset(s, from);
  std::string_view rest = s.substr(a);
  // Counting `n` from the start of `rest` avoids the sum `from + n`, which could overflow for a
  // huge `n`.
  return rest.substr(0, byteOffset(rest, n));
}

std::string_view trimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return s.substr(0, e);
}

std::string_view trimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

std::string padChars(std::string_view s, size_t n) {
  std::string out(cutChars(s, n));
  size_t have = charCount(out);
  // The cut above leaves at most `n` characters, so this unsigned subtraction cannot wrap.
  out.append(n - have, ' ');
  return out;
}

bool isValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = charLen(s, i);
    // charLen gives 1 both for ASCII and for an invalid byte; the high bit tells them apart.
    if (len == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return false;
    i += len;
  }
  return true;
}

std::string toUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string toUpperText(std::string_view s, std::string_view keep) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    // An empty `keep` would match everywhere without moving `i`, so the loop would never end.
    if (!keep.empty() && s.substr(i, keep.size()) == keep) {
      out += keep;
      i += keep.size();
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
      ++i;
    } else if (c == 0xC3 && i + 1 < s.size()) {
      // U+00E0..U+00FE, but U+00F7 (division sign), are the lower-case Latin-1 letters.
      auto d = static_cast<unsigned char>(s[i + 1]);
      // Upper case lies 0x20 lower in the second byte: á is C3 A1, and A1 - 20 = 81 gives C3 81,
      // Á.
      if (d >= 0xA0 && d <= 0xBE && d != 0xB7) d = static_cast<unsigned char>(d - 0x20);
      out += static_cast<char>(c);
      out += static_cast<char>(d);
      i += 2;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

namespace {

// A word of a message that names something typed as it is: an option ("--printer", also
// after an opening bracket or quote), a path ("out/v.pdf") or a file name ("v.pdf": a dot
// between two characters that are not blanks or digits).
bool keptAsItIs(std::string_view word) {
  const size_t start = word.find_first_not_of("(\"'\xC2\xAB");
  if (start != std::string_view::npos && word.substr(start).starts_with("--")) return true;
  if (word.find('/') != std::string_view::npos) return true;
  for (size_t i = 1; i + 1 < word.size(); ++i) {
    const auto before = static_cast<unsigned char>(word[i - 1]);
    const auto after = static_cast<unsigned char>(word[i + 1]);
    if (word[i] == '.' && !(before >= '0' && before <= '9') && !(after >= '0' && after <= '9') &&
        after != '.' && std::isalnum(after)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string toUpperKeepingPaths(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t end = s.find(' ', i);
    if (end == std::string_view::npos) end = s.size();
    const std::string_view word = s.substr(i, end - i);
    out += keptAsItIs(word) ? std::string(word) : toUpperText(word);
    if (end < s.size()) out += ' ';
    i = end + 1;
  }
  return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return toUpperAscii(trimRight(a)) == toUpperAscii(trimRight(b));
}

bool textEquals(std::string_view a, std::string_view b) {
  return trimRight(a) == trimRight(b);
}

uint32_t textHash(std::string_view s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace ech31
