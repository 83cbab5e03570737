#include "host/dictionary/url_display.h"

#include <cctype>

namespace ech31 {
namespace {

constexpr const char* kMask = "***";

bool isUri(const std::string& s) {
  return s.rfind("postgresql://", 0) == 0 || s.rfind("postgres://", 0) == 0;
}

bool keyIsPassword(const std::string& key) {
  std::string k;
  // tolower() is undefined for negative values, hence the cast through unsigned char.
  for (char c : key) k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k == "password";
}

// `password=VALUE` parameters of the query part (from `from` on), VALUE up to '&' or '#'.
std::string maskQuery(std::string s, size_t from) {
  size_t q = s.find('?', from);
  if (q == std::string::npos) return s;
  size_t i = q + 1;
  while (i < s.size()) {
    size_t end = s.find('&', i);
    if (end == std::string::npos) end = s.size();
    size_t eq = s.find('=', i);
    // The '=' must lie before `end`: in "?flag&password=x" the first one found from "flag" belongs
    // to the next parameter.
    if (eq != std::string::npos && eq < end && keyIsPassword(s.substr(i, eq - i))) {
      s.replace(eq + 1, end - eq - 1, kMask);
      // The replacement changed the length, so `end` is worked out again. In
      // "?password=abcdef&x=1" it moves from 16 to 13, where the '&' now is, and the scan goes on
      // at "x".
      end = eq + 1 + std::char_traits<char>::length(kMask);
    }
    i = end + 1;
  }
  return s;
}

std::string maskUri(std::string s) {
  // Relies on isUri() having matched, so "://" is present.
  const size_t start = s.find("://") + 3;
  size_t p = start;
  while (p < s.size() && s[p] != '@' && s[p] != '/') ++p;
  size_t hostStart = start;
  if (p < s.size() && s[p] == '@') {
    // The first colon parts user from password; later ones belong to the password, so "u:a:b@h"
    // becomes "u:***@h".
    const size_t colon = s.find(':', start);
    if (colon != std::string::npos && colon < p) {
      s.replace(colon + 1, p - colon - 1, kMask);
      p = colon + 1 + std::char_traits<char>::length(kMask);
    }
    hostStart = p + 1;
  }
  return maskQuery(std::move(s), hostStart);
}

// key = value pairs separated by blanks; a value may be 'quoted' with \' and \\ escapes.
std::string maskKeywords(const std::string& s) {
  std::string out;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) out += s[i++];
    size_t keyStart = i;
    while (i < n && s[i] != '=' && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::string key = s.substr(keyStart, i - keyStart);
    out += key;
    while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) out += s[i++];
    if (i >= n || s[i] != '=') continue;
    out += s[i++];
    while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) out += s[i++];
    size_t valueStart = i;
    // A quoted value is skipped as a whole, blanks and escaped quotes included, so no tail of it
    // is copied out: `password='a b' host=h` becomes `password=*** host=h`. With no closing quote
    // the value runs to the end of the text.
    if (i < n && s[i] == '\'') {
      ++i;
      while (i < n && s[i] != '\'') i += (s[i] == '\\' && i + 1 < n) ? 2 : 1;
      if (i < n) ++i;
    } else {
      while (i < n && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }
    out += keyIsPassword(key) ? std::string(kMask) : s.substr(valueStart, i - valueStart);
  }
  return out;
}

}  // namespace

std::string maskUrl(std::string_view view) {
  const std::string url(view);
  // The URI test comes first because a URI may hold a '=' in its query; read as keyword pairs, its
  // user information would not be recognised as a password.
  if (isUri(url)) return maskUri(url);
  if (url.find('=') != std::string::npos) return maskKeywords(url);
  return url;
}

}  // namespace ech31
