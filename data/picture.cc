/*
 * Turns values into display text in two steps: parsePicture reads a format string into a Picture,
 * and the format functions apply it. These hand a value on to one another when the picture's kind
 * belongs to another of them, so a caller may start with the one that fits the type of its value.
 * Numbers are rounded on their decimal digits, not in binary, and then laid out to the width. No
 * state is kept between calls, and a number that does not fit shows as '#' signs instead of
 * raising an error.
 */
#include "data/picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "data/date_time.h"
#include "data/text.h"

namespace ech31 {
namespace {

constexpr int kMaxWidth = 1000;
constexpr int kMaxDecimals = 20;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a run of digits at s[i]; false when there is none or it exceeds `limit`.
bool readNumber(std::string_view s, size_t& i, int limit, int& out) {
  size_t start = i;
  long v = 0;
  while (i < s.size() && isDigit(s[i])) {
    v = v * 10 + (s[i] - '0');
    // Tested after each digit, so v cannot pass 10 * limit + 9 and a long run of digits cannot
    // overflow it.
    if (v > limit) return false;
    ++i;
  }
  if (i == start) return false;
  out = static_cast<int>(v);
  return true;
}

// The decimal digits of |value| rounded half away from zero to `decimals` places, read from
// the shortest decimal text of the double (so 2.675 is the decimal 2.675, not 2.67499...).
void roundedDigits(double value, int decimals, std::string& whole, std::string& frac) {
  // Fixed notation has no exponent, so the text can be long: up to 309 whole digits, or a zero
  // followed by more than 300 places.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  size_t dot = s.find('.');
  whole.assign(s.substr(0, dot));
  std::string rest = dot == std::string_view::npos ? "" : std::string(s.substr(dot + 1));
  // The first dropped digit alone decides: 2.675 to 2 places drops a 5 and becomes 2.68. It has to
  // be read before resize cuts it off.
  bool up = rest.size() > static_cast<size_t>(decimals) && rest[decimals] >= '5';
  rest.resize(decimals, '0');
  std::string digits = whole + rest;
  // Carries through trailing nines: 9.995 to 2 places leaves the digits 999, which turn into 000
  // and then 1000, split below into 10 and 00.
  if (up) {
    size_t k = digits.size();
    while (k > 0) {
      --k;
      if (digits[k] == '9') {
        digits[k] = '0';
      } else {
        ++digits[k];
        break;
      }
      if (k == 0) digits.insert(digits.begin(), '1');
    }
  }
  whole = digits.substr(0, digits.size() - decimals);
  frac = digits.substr(digits.size() - decimals);
  // An all-zero whole part becomes a single 0, the form that the zero test in formatNumber
  // compares with.
  size_t nz = whole.find_first_not_of('0');
  whole = nz == std::string::npos ? "0" : whole.substr(nz);
}

std::string grouped(const std::string& whole) {
  std::string out;
  size_t n = whole.size();
  for (size_t i = 0; i < n; ++i) {
    // A comma goes where a multiple of three digits remains: 1234567 gets one before the 2 and one
    // before the 5.
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += whole[i];
  }
  return out;
}

// Reads a text that holds a number ("  2021", "-12.5"); a text that is not a number is 0.
double numberFromText(std::string_view text) {
  std::string_view t = trimRight(trimLeft(text));
  // from_chars accepts a leading minus but not a plus.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::fixed);
  // The whole text must be used up: "12 kg" gives 0, and so does "1e5", because the fixed format
  // stops at the e.
  if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return 0;
  return v;
}

std::string shortestText(double value) {
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

}  // namespace

Picture parsePicture(std::string_view picture) {
  Picture p;
  p.text = std::string(picture);
  std::string_view s = picture;
  if (s.empty()) return p;
  char head = s[0];
  size_t i = 1;
  if (head == 's' || head == 'S') {
    int n = 0;
    if (!readNumber(s, i, kMaxWidth, n) || i != s.size() || n == 0) return p;
    p.kind = Picture::Kind::Text;
    p.width = n;
    return p;
  }
  if (head == 'd' || head == 'D') {
    if (s.substr(1) == "6." || s.substr(1) == "6") p.kind = Picture::Kind::Date;
    return p;
  }
  if (head != 'n' && head != 'N') return p;
  // The number form is built in a copy, so a failure at any later step can return p, still Invalid
  // and holding just the text.
  Picture q = p;
  q.grouped = head == 'N';
  if (i < s.size() && s[i] == '$') {
    q.currency = true;
    ++i;
  }
  // The first 0 is the fill flag, not part of the width: n010 means width 10 with zero fill, while
  // n0 is invalid because no width follows.
  if (i < s.size() && s[i] == '0') {
    q.zeroFill = true;
    ++i;
  }
  if (!readNumber(s, i, kMaxWidth, q.width) || q.width == 0) return p;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!readNumber(s, i, kMaxDecimals, q.decimals)) return p;
  }
  if (i < s.size() && (s[i] == 'b' || s[i] == 'B')) {
    q.blankWhenZero = true;
    ++i;
  }
  if (i != s.size()) return p;
  q.kind = Picture::Kind::Number;
  return q;
}

std::string formatText(const Picture& p, std::string_view value) {
  switch (p.kind) {
    case Picture::Kind::Text:
      return std::string(cutChars(value, static_cast<size_t>(p.width)));
    case Picture::Kind::Number:
      return formatNumber(p, numberFromText(value));
    case Picture::Kind::Date:
      // The limits lie inside int32_t, so a text such as 9999999999 becomes day 2000000000 and the
      // cast stays in range.
      return formatDate(
          p, static_cast<int32_t>(std::lround(std::clamp(numberFromText(value), -2e9, 2e9))));
    case Picture::Kind::Invalid:
      break;
  }
  return std::string(value);
}

std::string formatNumber(const Picture& p, double value) {
  switch (p.kind) {
    case Picture::Kind::Number:
      break;
    case Picture::Kind::Text:
      return formatText(p, shortestText(value));
    case Picture::Kind::Date:
      if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<int32_t>::max()) {
        return std::string(10, '#');
      }
      // The cast drops any fraction: 5.9 is day 5.
      return formatDate(p, static_cast<int32_t>(value));
    case Picture::Kind::Invalid:
      return shortestText(value);
  }
  const size_t width = static_cast<size_t>(p.width);
  if (!std::isfinite(value)) return std::string(width, '#');
  std::string whole, frac;
  roundedDigits(value, p.decimals, whole, frac);
  // Zero is judged on the rounded digits, not on value: -0.004 with 2 decimals counts as zero and
  // loses its minus sign.
  bool zero = whole == "0" && frac.find_first_not_of('0') == std::string::npos;
  if (zero && p.blankWhenZero) return "";
  std::string prefix = (value < 0 && !zero) ? "-" : "";
  if (p.currency) prefix += '$';
  std::string body = p.grouped ? grouped(whole) : whole;
  if (p.decimals > 0) body += '.' + frac;
  size_t used = prefix.size() + body.size();
  if (used > width) return std::string(width, '#');
  // The fill goes behind the prefix: -12.5 under n08.2 uses 6 of 8 characters and gives -0012.50.
  if (p.zeroFill) return prefix + std::string(width - used, '0') + body;
  return std::string(width - used, ' ') + prefix + body;
}

std::string formatDate(const Picture& p, int32_t dayNumber) {
  if (p.kind != Picture::Kind::Date) return formatNumber(p, static_cast<double>(dayNumber));
  if (dayNumber == 0) return "";
  auto ymd = calendarDate(dayNumber);
  if (!ymd) return std::string(10, '#');
  char buf[16];
  // Writes exactly two digits, so v must lie in 0 to 99; the year 2021 is therefore written as 20
  // and 21.
  auto two = [](char* out, int v) {
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
  };
  two(buf, ymd->day);
  buf[2] = '.';
  two(buf + 3, ymd->month);
  buf[5] = '.';
  two(buf + 6, ymd->year / 100);
  two(buf + 8, ymd->year % 100);
  return std::string(buf, 10);
}

std::string formatPicture(std::string_view picture, double value) {
  return formatNumber(parsePicture(picture), value);
}

std::string formatPicture(std::string_view picture, std::string_view value) {
  return formatText(parsePicture(picture), value);
}

}  // namespace ech31
