// Text fields of fixed width.
//
// STRING n holds n characters padded with blanks; CSTRING n holds at most n-1 characters.
// Text is UTF-8 and every width counts characters, not bytes: a cut never splits a
// character. A byte that does not start a valid UTF-8 sequence counts as one character.
//
// The stored value never carries the padding: trailing blanks are insignificant for
// comparison and emptiness, and `padded()` gives the blank-filled form where it matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ech31 {

// Number of characters in `s` (invalid bytes count one each).
size_t charCount(std::string_view s);
// The first `n` characters of `s` (whole characters only).
std::string_view cutChars(std::string_view s, size_t n);
// Characters `from` (0-based) to `from + n` of `s`.
std::string_view substrChars(std::string_view s, size_t from, size_t n);
std::string_view trimRight(std::string_view s);  // removes trailing blanks (' ')
std::string_view trimLeft(std::string_view s);   // removes leading blanks (' ')
// `s` cut or blank-padded to exactly `n` characters.
std::string padChars(std::string_view s, size_t n);
bool isValidUtf8(std::string_view s);
std::string toUpperAscii(std::string_view s);
// Upper case of the letters of Spanish (ASCII and Latin-1: á becomes Á, ñ Ñ, ü Ü) in UTF-8
// text, except where `keep` occurs (a file name stays as it is); other bytes unchanged.
std::string toUpperText(std::string_view s, std::string_view keep = {});
// The same, keeping as they are the blank-separated words that name something typed: an
// option ("--printer"), a path (a word holding a '/') or a file name ("v.pdf").
std::string toUpperKeepingPaths(std::string_view s);
// Case-insensitive comparison of ASCII letters; trailing blanks ignored on both sides.
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// Comparison with trailing blanks ignored on both sides.
bool textEquals(std::string_view a, std::string_view b);
// FNV-1a of the bytes: the same on every machine and run (keys written to the database and
// locks shared between processes are made from it).
uint32_t textHash(std::string_view s);

class TextBase {
 public:
  const std::string& raw() const { return v_; }
  std::string trimmed() const { return std::string(trimRight(v_)); }
  std::string_view view() const { return v_; }
  // "Empty" means blank once trailing blanks are removed.
  bool empty() const { return trimRight(v_).empty(); }
  void clear() { v_.clear(); }

 protected:
  void assignCut(std::string_view s, size_t maxChars) { v_.assign(cutChars(s, maxChars)); }
  std::string v_;
};

template <size_t N>
class String : public TextBase {
 public:
  static constexpr size_t kCapacity = N;
  String() = default;
  String(std::string_view s) { assignCut(s, N); }  // NOLINT: assignment semantics
  String& operator=(std::string_view s) {
    assignCut(s, N);
    return *this;
  }
  String& operator=(const std::string& s) { return *this = std::string_view(s); }
  String& operator=(const char* s) { return *this = std::string_view(s); }
  template <typename T>
  requires std::is_integral_v<T> String& setNumber(T n) { return *this = std::to_string(n); }
  std::string padded() const { return padChars(v_, N); }
};

template <size_t N>
class CString : public TextBase {
  static_assert(N >= 1);

 public:
  static constexpr size_t kCapacity = N - 1;
  CString() = default;
  CString(std::string_view s) { assignCut(s, N - 1); }  // NOLINT: assignment semantics
  CString& operator=(std::string_view s) {
    assignCut(s, N - 1);
    return *this;
  }
  CString& operator=(const std::string& s) { return *this = std::string_view(s); }
  CString& operator=(const char* s) { return *this = std::string_view(s); }
  template <typename T>
  requires std::is_integral_v<T> CString& setNumber(T n) { return *this = std::to_string(n); }
};

template <typename A, typename B>
requires std::is_base_of_v<TextBase, A> && std::is_base_of_v<TextBase, B>
bool operator==(const A& a, const B& b) {
  return textEquals(a.view(), b.view());
}
template <typename A>
requires std::is_base_of_v<TextBase, A>
bool operator==(const A& a, std::string_view b) {
  return textEquals(a.view(), b);
}

}  // namespace ech31
