/*
 * Hides passwords in PostgreSQL connection strings and in messages that quote them. Two parallel
 * walks read the same two syntaxes, URI and key=value: the mask functions put *** in place of the
 * passwords they find, and the secrets functions collect those passwords. maskSecrets() joins
 * both: it first masks the URIs found in a text, then replaces what urlSecrets() took from the
 * connection's own URL. A change to how one walk finds a password has to be weighed in its twin
 * too.
 */
#include "host/dictionary/url_display.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace ech31 {
namespace {

constexpr const char* kMask = "***";

// rfind() from position 0 can match only at the start, so a URI further inside does not count.
// maskUri() and uriSecrets() rely on this test: they search for "://" without checking that it was
// found.
bool isUri(const std::string& s) {
  return s.rfind("postgresql://", 0) == 0 || s.rfind("postgres://", 0) == 0;
}

// The whole key must match, in any letter case: "PASSWORD" counts, "passfile" does not. tolower()
// is undefined for negative values, hence the cast.
bool keyIsPassword(const std::string& key) {
  std::string k;
  for (char c : key) k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k == "password";
}

// `password=VALUE` parameters of the query part (from `from` on), VALUE up to '&' or '#'.
std::string maskQuery(std::string s, size_t from) {
  // `from` lies behind the user information, so a '?' inside the password there is not taken for
  // the start of the query.
  size_t q = s.find('?', from);
  if (q == std::string::npos) return s;
  size_t i = q + 1;
  while (i < s.size()) {
    size_t end = s.find('&', i);
    if (end == std::string::npos) end = s.size();
    size_t eq = s.find('=', i);
    // `eq < end` keeps the '=' of a later parameter from being read as this one's: in
    // "a&password=x" the first piece ends at 1 while the '=' is at 10.
    if (eq != std::string::npos && eq < end && keyIsPassword(s.substr(i, eq - i))) {
      s.replace(eq + 1, end - eq - 1, kMask);
      // The replacement may have changed the length, so the end is computed again; the old one
      // could land inside the next parameter.
      end = eq + 1 + std::char_traits<char>::length(kMask);
    }
    i = end + 1;
  }
  return s;
}

// True for an empty text, so a host written as "db:" with no port stays as it is.
bool allDigits(std::string_view s) {
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The hosts of an authority without user information ("h1:5432,[::1]:5433"): what follows a
// host's ':' is its port, so one that is not a number is a password written without "@host"
// ("postgres:SECRET"), which libpq would repeat as a bad port.
std::string maskPorts(const std::string& hosts) {
  std::string out;
  size_t i = 0;
  // `<=` allows one more pass for the empty host after a trailing comma: "h1," gives "h1", the
  // comma, then an empty piece, and `i` moves past the size.
  while (i <= hosts.size()) {
    size_t end = hosts.find(',', i);
    if (end == std::string::npos) end = hosts.size();
    std::string one = hosts.substr(i, end - i);
    size_t colon = std::string::npos;
    // The colons of a bracketed IPv6 address are part of it; only one right after the ']' starts a
    // port. In "[::1]:5433" the bracket closes at 4 and the colon is 5.
    if (!one.empty() && one[0] == '[') {
      const size_t close = one.find(']');
      if (close != std::string::npos && close + 1 < one.size() && one[close + 1] == ':') {
        colon = close + 1;
      }
    } else {
      colon = one.find(':');
    }
    if (colon != std::string::npos && !allDigits(std::string_view(one).substr(colon + 1))) {
      one.replace(colon + 1, std::string::npos, kMask);
    }
    out += one;
    if (end < hosts.size()) out += ',';
    i = end + 1;
  }
  return out;
}

std::string maskUri(std::string s) {
  const size_t start = s.find("://") + 3;
  size_t p = start;
  while (p < s.size() && s[p] != '@' && s[p] != '/') ++p;
  size_t hostStart = start;
  if (p < s.size() && s[p] == '@') {
    const size_t colon = s.find(':', start);
    // With a user but no password the first ':' may be the port's, as in "ana@db:5432"; it then
    // lies behind the '@' and is left alone.
    if (colon != std::string::npos && colon < p) {
      s.replace(colon + 1, p - colon - 1, kMask);
      p = colon + 1 + std::char_traits<char>::length(kMask);
    }
    hostStart = p + 1;
  } else {
    // find_first_of() gives npos when the hosts run to the end of the string; min() turns that
    // into its size.
    const size_t end = std::min(s.find_first_of("/?#", start), s.size());
    const std::string hosts = maskPorts(s.substr(start, end - start));
    s.replace(start, end - start, hosts);
  }
  return maskQuery(std::move(s), hostStart);
}

// key = value pairs separated by blanks; a value may be 'quoted' with \' and \\ escapes.
std::string maskKeywords(const std::string& s) {
  // Blanks, keys and other values are copied as they stand, so "host=db password = 'a b' user=ana"
  // becomes "host=db password = *** user=ana".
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
    // A word without '=' has been copied already and the next pass takes the following word. A key
    // is empty only at an '=' or at the end, so each pass moves forward.
    if (i >= n || s[i] != '=') continue;
    out += s[i++];
    while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) out += s[i++];
    size_t valueStart = i;
    // The quotes belong to the value and go with it. A backslash steps over the character after
    // it, so \' does not end the value; without a closing quote the value runs to the end of the
    // string.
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

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A secret as written and as libpq decodes it (%XX escapes), both of which it may repeat.
void addSecret(std::vector<std::string>& out, const std::string& raw) {
  // An empty secret must not enter the list: maskSecrets() searches for each one, and an empty
  // string is found at every position.
  if (raw.empty()) return;
  out.push_back(raw);
  std::string decoded;
  for (size_t i = 0; i < raw.size(); ++i) {
    // "%41" becomes 4 * 16 + 1 = 65, the letter A. A '%' without two hexadecimal digits behind it
    // is kept as an ordinary character.
    if (raw[i] == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 &&
        hexValue(raw[i + 2]) >= 0) {
      decoded += static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
      i += 2;
    } else {
      decoded += raw[i];
    }
  }
  if (decoded != raw && !decoded.empty()) out.push_back(decoded);
}

// Follows the steps of maskUri() on a string that does not change, so no position has to be
// corrected after a find.
void uriSecrets(const std::string& s, std::vector<std::string>& out) {
  const size_t start = s.find("://") + 3;
  size_t p = start;
  while (p < s.size() && s[p] != '@' && s[p] != '/') ++p;
  size_t hostStart = start;
  if (p < s.size() && s[p] == '@') {
    const size_t colon = s.find(':', start);
    if (colon != std::string::npos && colon < p) addSecret(out, s.substr(colon + 1, p - colon - 1));
    hostStart = p + 1;
  } else {
    const size_t end = std::min(s.find_first_of("/?#", start), s.size());
    const std::string hosts = s.substr(start, end - start);
    size_t i = 0;
    while (i <= hosts.size()) {
      size_t e = hosts.find(',', i);
      if (e == std::string::npos) e = hosts.size();
      const std::string one = hosts.substr(i, e - i);
      size_t colon = one.rfind(':');
      if (!one.empty() && one[0] == '[') {
        const size_t close = one.find(']');
        colon = close != std::string::npos && close + 1 < one.size() && one[close + 1] == ':'
                    ? close + 1
                    : std::string::npos;
      } else {
        colon = one.find(':');
      }
      if (colon != std::string::npos && !allDigits(std::string_view(one).substr(colon + 1))) {
        addSecret(out, one.substr(colon + 1));
      }
      i = e + 1;
    }
  }
  const size_t q = s.find('?', hostStart);
  if (q == std::string::npos) return;
  size_t i = q + 1;
  while (i < s.size()) {
    size_t end = s.find_first_of("&#", i);
    if (end == std::string::npos) end = s.size();
    const size_t eq = s.find('=', i);
    if (eq != std::string::npos && eq < end && keyIsPassword(s.substr(i, eq - i))) {
      addSecret(out, s.substr(eq + 1, end - eq - 1));
    }
    i = end + 1;
  }
}

void keywordSecrets(const std::string& s, std::vector<std::string>& out) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    const size_t keyStart = i;
    while (i < n && s[i] != '=' && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    const std::string key = s.substr(keyStart, i - keyStart);
    while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= n || s[i] != '=') continue;
    ++i;
    while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    // Collected without the quotes and with the escapes resolved: 'a\'b' gives a'b.
    std::string value;
    if (i < n && s[i] == '\'') {
      ++i;
      while (i < n && s[i] != '\'') {
        if (s[i] == '\\' && i + 1 < n) ++i;
        value += s[i++];
      }
      if (i < n) ++i;
    } else {
      while (i < n && !std::isspace(static_cast<unsigned char>(s[i]))) value += s[i++];
    }
    if (keyIsPassword(key)) {
      addSecret(out, value);
    }
  }
}

}  // namespace

bool isPostgresUrl(std::string_view url) {
  if (url.starts_with("postgresql://") || url.starts_with("postgres://")) return true;
  // The keywords of libpq a connection string may start with.
  static constexpr std::string_view kKeywords[] = {"service",
                                                   "host",
                                                   "hostaddr",
                                                   "port",
                                                   "dbname",
                                                   "user",
                                                   "password",
                                                   "passfile",
                                                   "connect_timeout",
                                                   "application_name",
                                                   "options",
                                                   "sslmode",
                                                   "target_session_attrs"};
  size_t i = 0;
  while (i < url.size() && std::isspace(static_cast<unsigned char>(url[i]))) ++i;
  size_t end = i;
  while (end < url.size() && url[end] != '=' && !std::isspace(static_cast<unsigned char>(url[end])))
    ++end;
  size_t eq = end;
  while (eq < url.size() && std::isspace(static_cast<unsigned char>(url[eq]))) ++eq;
  // Both an '=' after the first word and an exact, case-sensitive keyword are required: "host"
  // alone and "datos=1.db" are both refused.
  if (eq >= url.size() || url[eq] != '=') return false;
  const std::string_view word = url.substr(i, end - i);
  for (std::string_view k : kKeywords) {
    if (word == k) return true;
  }
  return false;
}

std::vector<std::string> urlSecrets(std::string_view view) {
  const std::string url(view);
  std::vector<std::string> out;
  if (isUri(url)) {
    uriSecrets(url, out);
  } else if (url.find('=') != std::string::npos) {
    keywordSecrets(url, out);
  }
  // The longest go first because maskSecrets() replaces in this order: were "clave" replaced
  // before "clave1", the text "clave1" would end as "***1".
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string maskSecrets(std::string_view text, std::string_view url) {
  std::string out(text);
  // The URIs the text quotes, each masked as a whole (it may quote another than `url`).
  for (const char* scheme : {"postgresql://", "postgres://"}) {
    size_t from = 0;
    while ((from = out.find(scheme, from)) != std::string::npos) {
      size_t end = out.find_first_of(" \"'\n\t", from);
      if (end == std::string::npos) end = out.size();
      const std::string masked = maskUrl(std::string_view(out).substr(from, end - from));
      out.replace(from, end - from, masked);
      // The masked URI still begins with the scheme, so searching again from its start would find
      // it forever.
      from += masked.size();
    }
  }
  for (const std::string& secret : urlSecrets(url)) {
    size_t at = 0;
    while ((at = out.find(secret, at)) != std::string::npos) {
      out.replace(at, secret.size(), kMask);
      // Continuing behind the mask keeps a secret made of asterisks from being found in its own
      // replacement.
      at += std::char_traits<char>::length(kMask);
    }
  }
  return out;
}

std::string maskUrl(std::string_view view) {
  const std::string url(view);
  if (isUri(url)) return maskUri(url);
  // Any text with an '=' takes this path, even a file name; "a=b.db" comes back unchanged because
  // its key is not a password.
  if (url.find('=') != std::string::npos) return maskKeywords(url);
  return url;
}

}  // namespace ech31
