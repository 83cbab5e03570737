/*
 * Pins down how a picture string such as N$16.2 turns a number, text or date into output of a set
 * width. The tables go through formatPicture, which takes picture and value together; other tests
 * call parsePicture once and reuse the result with formatNumber or formatDate. A number too wide
 * for its picture becomes a row of # signs, whereas a text is cut. Pictures ending in b give an
 * empty string for zero, judged after rounding.
 */
#include "data/picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/date_time.h"

namespace ech31 {
namespace {

struct NumberCase {
  const char* picture;
  double value;
  const char* expected;
};

TEST(Picture, FormatsNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  // Halves round away from zero on the decimal value as written: 2.675 gives 2.68 although the
  // nearest double lies slightly below it, so rounding the binary value would give 2.67. A
  // negative that rounds to zero loses its sign.
  const NumberCase cases[] = {
      // "N3": progress percentage, right-justified, no room for grouping.
      {"N3", 0, "  0"},
      {"N3", 20, " 20"},
      {"N3", 100, "100"},
      {"N3", 1000, "###"},
      {"N3", 99.5, "100"},
      {"N3", -5, " -5"},
      // "N$16.2": amount in figures.
      {"N$16.2", 12345.67, "      $12,345.67"},
      {"N$16.2", 12345678.9, "  $12,345,678.90"},
      {"N$16.2", 0, "           $0.00"},
      {"N$16.2", 2.675, "           $2.68"},
      {"N$16.2", 1.005, "           $1.01"},
      {"N$16.2", 0.125, "           $0.13"},
      {"N$16.2", -2.675, "          -$2.68"},
      {"N$16.2", -0.004, "           $0.00"},
      {"N$16.2", 999.995, "       $1,000.00"},
      {"N$16.2", 999999999.99, " $999,999,999.99"},
      {"N$16.2", 1234567890.12, "################"},
      {"N$16.2", 999999999999.99, "################"},
      {"N$16.2", 1e12, "################"},
      {"N$16.2", std::nan(""), "################"},
      {"N$16.2", inf, "################"},
      {"N$16.2", 1e300, "################"},
      // "n03": page numbers with leading zeros.
      {"n03", 1, "001"},
      {"n03", 42, "042"},
      {"n03", 999, "999"},
      {"n03", 1000, "###"},
      {"n03", -1, "-01"},
      {"n03", 0, "000"},
      // "n4b", "n2b": year, month and day numbers.
      {"n4b", 2021, "2021"},
      {"n4b", 0, ""},
      {"n4b", 12021, "####"},
      {"n2b", 5, " 5"},
      {"n2b", 12, "12"},
      {"n2b", 0, ""},
      {"n2b", 0.4, ""},
      {"n2b", 0.5, " 1"},
      {"n2b", 1000, "##"},
      // "N21.2b": voucher line amounts.
      {"N21.2b", 0, ""},
      {"N21.2b", 0.004, ""},
      {"N21.2b", -0.004, ""},
      {"N21.2b", 0.005, "                 0.01"},
      {"N21.2b", 1234567.891, "         1,234,567.89"},
      {"N21.2b", -1234567.891, "        -1,234,567.89"},
      {"N21.2b", 100, "               100.00"},
      {"N21.2b", 12345678901234.5, "12,345,678,901,234.50"},
      {"N21.2b", 123456789012345.67, "#####################"},
      // grouping boundaries
      {"N12", 999, "         999"},
      {"N12", 1000, "       1,000"},
      {"N12", 100000, "     100,000"},
      {"N12", 1000000, "   1,000,000"},
      {"n12", 1000000, "     1000000"},
  };
  for (const auto& c : cases) {
    std::string got = formatPicture(c.picture, c.value);
    EXPECT_EQ(got, c.expected) << c.picture << " " << c.value;
  }
}

TEST(Picture, ResultAlwaysFillsTheWidthOrIsBlank) {
  for (const char* pic : {"N3", "N$16.2", "n03", "n4b", "n2b", "N21.2b"}) {
    Picture p = parsePicture(pic);
    for (double v : {0.0, 1.0, -1.0, 0.5, 12.345, 1e6, -1e9, 1e15, 9.995, 123456.785}) {
      std::string s = formatNumber(p, v);
      // The blank result is the one exception to the width rule, and just for pictures with the b
      // flag.
      if (p.blankWhenZero && s.empty()) continue;
      EXPECT_EQ(s.size(), static_cast<size_t>(p.width)) << pic << " " << v;
    }
  }
}

struct TextCase {
  const char* picture;
  const char* value;
  const char* expected;
};

TEST(Picture, FormatsTexts) {
  // The table keeps a bare pointer into this string, so it must be declared before the table and
  // outlive it.
  const std::string longText(200, 'x');
  const TextCase cases[] = {
      {"s2", "DB", "DB"},
      {"s2", "CRX", "CR"},
      {"s2", "", ""},
      {"s5", "ñandú!", "ñandú"},
      {"s3", "áéíóú", "áéí"},
      {"s3",
       "a\xff\xfe"
       "b",
       "a\xff\xfe"},
      {"S80", "COMPAÑÍA DE PRUEBA", "COMPAÑÍA DE PRUEBA"},
      {"s130", longText.c_str(), nullptr},
      // Number pictures read their text as a number (the date parts are texts of digits).
      {"n4b", "2021", "2021"},
      {"n2b", "5 ", " 5"},
      {"n2b", "  ", ""},
      {"n2b", "abc", ""},
      {"n2b", "+7", " 7"},
      {"N21.2b", "-1234.5", "            -1,234.50"},
  };
  for (const auto& c : cases) {
    std::string got = formatPicture(c.picture, std::string_view(c.value));
    // A null expected value marks the long row: its 200 characters are cut to the 130 of s130.
    if (c.expected == nullptr) {
      EXPECT_EQ(got, std::string(130, 'x'));
    } else {
      EXPECT_EQ(got, c.expected) << c.picture << " [" << c.value << "]";
    }
  }
}

TEST(Picture, FormatsDatesWithTwoDigitDayAndMonth) {
  Picture d = parsePicture("d6.");
  ASSERT_EQ(d.kind, Picture::Kind::Date);
  struct {
    int y, m, dd;
    const char* expected;
  } cases[] = {
      {2021, 3, 5, "05.03.2021"},   {2021, 12, 25, "25.12.2021"}, {1801, 1, 1, "01.01.1801"},
      {9999, 12, 31, "31.12.9999"}, {2024, 2, 29, "29.02.2024"},
  };
  for (const auto& c : cases) {
    auto n = dayNumber(c.y, c.m, c.dd);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(formatDate(d, *n), c.expected);
    // The same day number passed as a double must give the same text as formatDate.
    EXPECT_EQ(formatPicture("d6.", static_cast<double>(*n)), c.expected);
  }
  // Day number 0 means no date and shows nothing. Numbers outside the calendar range fill the ten
  // columns of dd.mm.yyyy with # signs.
  EXPECT_EQ(formatDate(d, 0), "");
  EXPECT_EQ(formatDate(d, -5), "##########");
  EXPECT_EQ(formatDate(d, 100000000), "##########");
}

TEST(Picture, ParsesTheParts) {
  // Capital N turns grouping on and small n leaves it off; a 0 before the width asks for leading
  // zeros.
  Picture p = parsePicture("N$16.2");
  EXPECT_EQ(p.kind, Picture::Kind::Number);
  EXPECT_TRUE(p.currency);
  EXPECT_TRUE(p.grouped);
  EXPECT_FALSE(p.zeroFill);
  EXPECT_EQ(p.width, 16);
  EXPECT_EQ(p.decimals, 2);
  Picture z = parsePicture("n03");
  EXPECT_TRUE(z.zeroFill);
  EXPECT_FALSE(z.grouped);
  EXPECT_EQ(z.width, 3);
  EXPECT_TRUE(parsePicture("N21.2b").blankWhenZero);
  EXPECT_EQ(parsePicture("S80").width, 80);
  // Rejected forms include an unknown letter, a missing or zero width, a point without decimals,
  // extra trailing characters, a width too large for an int and 99 decimals in 16 columns.
  for (const char* bad : {"", "x12", "n", "N$", "n0", "N16.", "N16.2bb", "s", "s0", "s12x",
                          "n99999999999", "d7", "N16.99"}) {
    EXPECT_EQ(parsePicture(bad).kind, Picture::Kind::Invalid) << bad;
  }
  // An invalid picture shows the value rather than nothing.
  EXPECT_EQ(formatPicture("x12", std::string_view("abc")), "abc");
}

}  // namespace
}  // namespace ech31
