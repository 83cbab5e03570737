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
//              A value that rounds to zero is zero: it never shows a minus sign, and with "b" it
//              prints nothing. With "0" the zeros go between the sign (and "$") and the digits,
//              without commas. NaN and infinities show as '#' signs.
//   d6.        date (day number) as DD.MM.YYYY: day and month always with two digits
//              ("05.03.2021"), so dates line up in a column; 0 prints nothing, a day number
//              outside the calendar shows as ten '#' signs.
//
// A number picture given a text reads it as a number (blanks around it ignored; a text that is
// not a number counts as 0); a text picture given a number shows its shortest decimal text.
// Widths go up to 1000 and decimals up to 20; anything else is an Invalid picture, which shows
// the value unformatted. Formatting never depends on the locale.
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
