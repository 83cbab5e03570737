// Display pictures: a short format string turns a value into text.
//
//   sN / SN    text cut to N characters
//   n / N      number: [$] [0] width [.decimals] [b]
//              "$" puts the currency sign directly before the first digit, "0" fills with
//              leading zeros, "b" prints nothing (an empty text) when the value is zero.
//              The N form groups the whole part with commas; the n form does not.
//              Rounding is half away from zero on the decimal value; a minus sign leads
//              negative numbers. The result is right-justified in `width` characters; a number
//              that needs more characters than the width is shown as `width` '#' signs, never cut.
//   d6.        date (day number) as D.M.YYYY with periods; 0 prints nothing.
//
// Formatting never depends on the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ech31 {

struct Picture {
  enum class Kind { Text, Number, Date, Invalid } kind = Kind::Invalid;
  int width = 0;     // text: N; number: total width; date: 0
  int decimals = 0;  // number
  bool currency = false, zeroFill = false, blankWhenZero = false, grouped = false;
  std::string text;  // the picture as written
};

Picture parsePicture(std::string_view picture);

std::string formatText(const Picture& p, std::string_view value);
std::string formatNumber(const Picture& p, double value);
std::string formatDate(const Picture& p, int32_t dayNumber);

// Convenience: parse and format in one call.
std::string formatPicture(std::string_view picture, double value);
std::string formatPicture(std::string_view picture, std::string_view value);

}  // namespace ech31
