/*
 * Checks the Spanish wording of money amounts in two ways: against a fixed table, and by reading
 * generated wordings back to cents with an independent parser. The parser is strict about grammar,
 * so a wording that has the right value but breaks one of its rules also fails. Layout is checked
 * separately, because the text is padded with blanks so that no word crosses character 60 or 120.
 * The parser and the table comparison both ignore that padding.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data/money.h"
#include "data/text.h"
#include "host/accounting/accounting.h"

namespace ech31 {
namespace {

// Reads a wording back to its amount in cents; nullopt when it breaks a rule of the wording
// (unknown word, "UN MIL", "PESO" for anything but one, "DE" where it does not belong, ...).
std::optional<int64_t> parseWords(const std::string& text) {
  // CIEN and CIENTO share the value 100; the rules on which one may stand where are applied while
  // reading, not here. The words are matched byte for byte, accents included.
  static const std::map<std::string, int> kValues = {{"UN", 1},
                                                     {"DOS", 2},
                                                     {"TRES", 3},
                                                     {"CUATRO", 4},
                                                     {"CINCO", 5},
                                                     {"SEIS", 6},
                                                     {"SIETE", 7},
                                                     {"OCHO", 8},
                                                     {"NUEVE", 9},
                                                     {"DIEZ", 10},
                                                     {"ONCE", 11},
                                                     {"DOCE", 12},
                                                     {"TRECE", 13},
                                                     {"CATORCE", 14},
                                                     {"QUINCE", 15},
                                                     {"DIECISÉIS", 16},
                                                     {"DIECISIETE", 17},
                                                     {"DIECIOCHO", 18},
                                                     {"DIECINUEVE", 19},
                                                     {"VEINTE", 20},
                                                     {"VEINTIÚN", 21},
                                                     {"VEINTIDÓS", 22},
                                                     {"VEINTITRÉS", 23},
                                                     {"VEINTICUATRO", 24},
                                                     {"VEINTICINCO", 25},
                                                     {"VEINTISÉIS", 26},
                                                     {"VEINTISIETE", 27},
                                                     {"VEINTIOCHO", 28},
                                                     {"VEINTINUEVE", 29},
                                                     {"TREINTA", 30},
                                                     {"CUARENTA", 40},
                                                     {"CINCUENTA", 50},
                                                     {"SESENTA", 60},
                                                     {"SETENTA", 70},
                                                     {"OCHENTA", 80},
                                                     {"NOVENTA", 90},
                                                     {"CIEN", 100},
                                                     {"CIENTO", 100},
                                                     {"DOSCIENTOS", 200},
                                                     {"TRESCIENTOS", 300},
                                                     {"CUATROCIENTOS", 400},
                                                     {"QUINIENTOS", 500},
                                                     {"SEISCIENTOS", 600},
                                                     {"SETECIENTOS", 700},
                                                     {"OCHOCIENTOS", 800},
                                                     {"NOVECIENTOS", 900}};
  std::vector<std::string> w;
  // Splitting on white space swallows the runs of blanks used as padding, so the layout does not
  // affect the value.
  std::istringstream in(text);
  for (std::string s; in >> s;) w.push_back(s);
  size_t i = 0;
  bool negative = false;
  if (i < w.size() && w[i] == "MENOS") {
    negative = true;
    ++i;
  }
  // A number below 1000 million followed by its noun; `stop` are the nouns that end it.
  auto number = [&](int64_t& out) -> bool {
    int64_t total = 0, thousands = 0, group = 0;
    bool any = false, lastWasCien = false;
    while (i < w.size()) {
      const std::string& s = w[i];
      if (s == "Y") {
        ++i;
        continue;
      }
      auto v = kValues.find(s);
      if (v != kValues.end()) {
        // Refuses CIEN followed by a smaller number, as in CIEN UN, which has to be CIENTO UN.
        if (lastWasCien) return false;  // "CIEN" must stand alone before a noun
        lastWasCien = s == "CIEN";
        // The opposite case: CIENTO MIL is refused because MIL is not in the table of values, and
        // the right form is CIEN MIL.
        if (s == "CIENTO" && i + 1 < w.size() && kValues.find(w[i + 1]) == kValues.end()) {
          return false;  // "CIENTO" needs a smaller number after it
        }
        group += v->second;
        any = true;
        ++i;
        continue;
      }
      lastWasCien = false;
      if (s == "MIL") {
        // Only a group of exactly 1 is refused. 101 passes, as in CIENTO UN MIL, and so does UN
        // MILLÓN MIL, because the group was cleared at the million.
        if (group == 1) return false;  // never "UN MIL"
        // With no number before it, MIL alone counts as one thousand.
        thousands += (group == 0 ? 1 : group) * 1000;
        group = 0;
        any = true;
        ++i;
        continue;
      }
      if (s == "MILLÓN" || s == "MILLONES") {
        // Thousands count too, since Spanish says a thousand million: VEINTIÚN MIL MILLONES gives
        // m = 21,000 and a total of 21,000,000,000. The singular is accepted only when m is
        // exactly 1.
        int64_t m = thousands + group;
        if ((m == 1) != (s == "MILLÓN")) return false;
        total += m * 1'000'000;
        thousands = group = 0;
        any = true;
        ++i;
        continue;
      }
      break;
    }
    out = total + thousands + group;
    // False when no number word was read, which lets the caller tell an absent number from zero.
    return any;
  };
  int64_t pesos = 0;
  if (i < w.size() && w[i] == "CERO") {
    ++i;
  } else if (!number(pesos)) {
    return std::nullopt;
  }
  // DE is required only after whole millions: 2,000,000 needs it and 1,500,000 must not have it.
  // In the second case a stray DE fails the test for the noun that follows.
  bool exactMillions = pesos >= 1'000'000 && pesos % 1'000'000 == 0;
  if (exactMillions) {
    if (i >= w.size() || w[i] != "DE") return std::nullopt;
    ++i;
  }
  if (i >= w.size() || w[i] != (pesos == 1 ? "PESO" : "PESOS")) return std::nullopt;
  ++i;
  int64_t cents = 0;
  if (i < w.size() && w[i] == "CON") {
    ++i;
    // Cents may come as figures, such as 05/100, which is always six bytes, or as words. Zero
    // cents are refused in both forms because the whole CON part must then be left out.
    if (i < w.size() && w[i].size() == 6 && w[i].substr(2) == "/100" &&
        std::isdigit(static_cast<unsigned char>(w[i][0])) &&
        std::isdigit(static_cast<unsigned char>(w[i][1]))) {
      cents = (w[i][0] - '0') * 10 + (w[i][1] - '0');
      ++i;
      if (cents == 0) return std::nullopt;
    } else {
      if (!number(cents) || cents == 0 || cents > 99) return std::nullopt;
      if (i >= w.size() || w[i] != (cents == 1 ? "CENTAVO" : "CENTAVOS")) return std::nullopt;
      ++i;
    }
  }
  // The closing word must also be the last one, so trailing text makes the reading fail.
  if (i + 1 != w.size() || w[i] != "M/CTE") return std::nullopt;
  int64_t all = pesos * 100 + cents;
  return negative ? -all : all;
}

// Checks the character positions (1-based, first and last) of each word against the edges.
void expectNoWordStraddlesALine(const std::string& text) {
  // pos counts characters and b counts bytes. They drift apart at each accented letter, and the
  // line edges are defined in characters.
  size_t pos = 0, start = 0;
  bool inWord = false;
  auto check = [&](size_t first, size_t last) {
    for (size_t edge : {60u, 120u}) {
      // A word that ends exactly on the edge passes; it fails only if it starts at or before the
      // edge and ends after it.
      EXPECT_FALSE(first <= edge && last > edge)
          << "word at " << first << "-" << last << " crosses " << edge << " in: " << text;
    }
  };
  for (size_t b = 0; b < text.size();) {
    bool blank = text[b] == ' ';
    ++pos;
    if (!blank && !inWord) {
      start = pos;
      inWord = true;
    }
    if (blank && inWord) {
      check(start, pos - 1);
      inWord = false;
    }
    // Moves on by one whole character, so the two bytes of Ó advance pos by one only.
    b += cutChars(std::string_view(text).substr(b), 1).size();
  }
  // The last word has no blank after it to trigger its check in the loop.
  if (inWord) check(start, pos);
}

std::string squeezed(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string s; in >> s;) out += (out.empty() ? "" : " ") + s;
  return out;
}

TEST(AmountInWords, Wordings) {
  // Amounts are chosen where the wording changes form. 2.675 has to give 68 cents although the
  // nearest double lies slightly below it, so rounding must allow for binary error.
  struct {
    double amount;
    const char* words;
  } cases[] = {
      {0, "CERO PESOS M/CTE"},
      {1, "UN PESO M/CTE"},
      {2, "DOS PESOS M/CTE"},
      {16, "DIECISÉIS PESOS M/CTE"},
      {21, "VEINTIÚN PESOS M/CTE"},
      {22, "VEINTIDÓS PESOS M/CTE"},
      {31, "TREINTA Y UN PESOS M/CTE"},
      {100, "CIEN PESOS M/CTE"},
      {101, "CIENTO UN PESOS M/CTE"},
      {1000, "MIL PESOS M/CTE"},
      {21000, "VEINTIÚN MIL PESOS M/CTE"},
      {41000, "CUARENTA Y UN MIL PESOS M/CTE"},
      {100000, "CIEN MIL PESOS M/CTE"},
      {101000, "CIENTO UN MIL PESOS M/CTE"},
      {101300, "CIENTO UN MIL TRESCIENTOS PESOS M/CTE"},
      {1000000, "UN MILLÓN DE PESOS M/CTE"},
      {2000000, "DOS MILLONES DE PESOS M/CTE"},
      {1500000, "UN MILLÓN QUINIENTOS MIL PESOS M/CTE"},
      {1001000, "UN MILLÓN MIL PESOS M/CTE"},
      {100000000, "CIEN MILLONES DE PESOS M/CTE"},
      {1000000000, "MIL MILLONES DE PESOS M/CTE"},
      {21000000000, "VEINTIÚN MIL MILLONES DE PESOS M/CTE"},
      {0.50, "CERO PESOS CON CINCUENTA CENTAVOS M/CTE"},
      {0.05, "CERO PESOS CON CINCO CENTAVOS M/CTE"},
      {0.01, "CERO PESOS CON UN CENTAVO M/CTE"},
      {12.05, "DOCE PESOS CON CINCO CENTAVOS M/CTE"},
      {12.5, "DOCE PESOS CON CINCUENTA CENTAVOS M/CTE"},
      {2.675, "DOS PESOS CON SESENTA Y OCHO CENTAVOS M/CTE"},
      {-1, "MENOS UN PESO M/CTE"},
      {-1500.25, "MENOS MIL QUINIENTOS PESOS CON VEINTICINCO CENTAVOS M/CTE"},
      {999999999.99,  // cents in figures: in words they would not fit on the two lines
       "NOVECIENTOS NOVENTA Y NUEVE MILLONES NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS "
       "NOVENTA Y NUEVE PESOS CON 99/100 M/CTE"},
      {777777777.05,
       "SETECIENTOS SETENTA Y SIETE MILLONES SETECIENTOS SETENTA Y SIETE MIL SETECIENTOS "
       "SETENTA Y SIETE PESOS CON 05/100 M/CTE"},
      {123456789.5,
       "CIENTO VEINTITRÉS MILLONES CUATROCIENTOS CINCUENTA Y SEIS MIL SETECIENTOS OCHENTA Y "
       "NUEVE PESOS CON 50/100 M/CTE"},
      {123456.5,
       "CIENTO VEINTITRÉS MIL CUATROCIENTOS CINCUENTA Y SEIS PESOS CON CINCUENTA CENTAVOS "
       "M/CTE"},
  };
  for (const auto& c : cases) {
    std::string got = amountInWords(c.amount);
    EXPECT_EQ(squeezed(got), c.words) << c.amount;
    EXPECT_NE(got.front(), ' ') << c.amount;
    expectNoWordStraddlesALine(got);
  }
}

TEST(AmountInWords, LongAmountBreaksBetweenWordsAtSixtyCharacters) {
  std::string got = amountInWords(999999999.99);
  // The words up to Y fill 58 characters. NUEVE would run from 60 to 64, so two blanks complete
  // the line and it starts the next one.
  EXPECT_EQ(cutChars(got, 60), "NOVECIENTOS NOVENTA Y NUEVE MILLONES NOVECIENTOS NOVENTA Y  ");
  EXPECT_EQ(substrChars(got, 60, 60),
            "NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE PESOS CON 99/100 M/CTE");
  EXPECT_LE(charCount(got), 120u);
  // The largest amounts need more than two lines even so; no word crosses character 120.
  std::string longest = amountInWords(777777777777.77);
  // Makes sure the text really reaches a third line; otherwise the check at character 120 would
  // prove nothing.
  ASSERT_GT(charCount(longest), 120u);
  expectNoWordStraddlesALine(longest);
  EXPECT_NE(substrChars(longest, 120, 1).front(), ' ');
  EXPECT_EQ(parseWords(longest), 77777777777777);
}

TEST(AmountInWords, WordEndingOnTheEdgeStartsTheNextLine) {
  // "PESOS" would end exactly at character 60 with more words after it: it moves to 61, so
  // that line 2 does not begin with the blank between two words.
  EXPECT_EQ(amountInWords(1023757.21),
            "UN MILLÓN VEINTITRÉS MIL SETECIENTOS CINCUENTA Y SIETE      PESOS CON VEINTIÚN "
            "CENTAVOS M/CTE");
}

TEST(AmountInWords, OutOfRangeGivesEmptyText) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double v : {1e12, -1e12, 1e15, std::nan(""), inf, -inf}) {
    EXPECT_EQ(amountInWords(v), "") << v;
  }
  // The limit applies to the size of the amount on both sides of zero: one cent below 1e12 still
  // gets a wording, and 1e12 itself does not.
  EXPECT_FALSE(amountInWords(999999999999.99).empty());
  EXPECT_FALSE(amountInWords(-999999999999.99).empty());
  EXPECT_EQ(parseWords(amountInWords(999999999999.99)), 99999999999999);
}

TEST(AmountInWords, EveryWordingReadsBackToItsAmount) {
  std::vector<int64_t> cents;
  // The fixed seed makes the generator start from the same state in each run, so a failing amount
  // can be met again.
  std::mt19937_64 rng(20210305);
  std::uniform_int_distribution<int64_t> centsPart(0, 99);
  // Values are in cents: whole pesos from 0 to 1,999 with random cents, then round thousands, and
  // then every third round million, which meet the rules for MIL, MILLONES and DE.
  for (int64_t p = 0; p < 2000; ++p) cents.push_back(p * 100 + centsPart(rng));
  for (int64_t p = 0; p < 1000; ++p) cents.push_back(p * 100'000);         // thousands
  for (int64_t p = 0; p < 1000; p += 3) cents.push_back(p * 100'000'000);  // millions
  // Spans the full range that has a wording, negative amounts included, up to 999,999,999,999.99
  // on either side.
  std::uniform_int_distribution<int64_t> any(-99'999'999'999'999, 99'999'999'999'999);
  for (int i = 0; i < 3000; ++i) cents.push_back(any(rng));
  // Random draws would hardly ever hit these edges, such as one peso above a million or a thousand
  // million exactly.
  for (int64_t p : {1'000'000LL, 1'000'001LL, 1'001'000LL, 999'000'000LL, 1'000'000'000LL,
                    1'000'000'001LL, 1'001'000'000LL, 100'100'100'100LL}) {
    cents.push_back(p * 100);
  }
  for (int64_t c : cents) {
    std::string words = amountInWords(fromCents(c));
    ASSERT_EQ(parseWords(words), c) << c << ": " << words;
    // A text of 60 characters or fewer cannot cross an edge, so the slower check is skipped for
    // it.
    if (charCount(words) > 60) expectNoWordStraddlesALine(words);
    ASSERT_NE(words.front(), ' ');
  }
}

TEST(AmountInWords, ServiceMatchesTheHelper) {
  auto lib = makeAccounting();
  EXPECT_EQ(lib->MONTOESC(1500000), amountInWords(1500000));
  // The second argument must not change the result.
  EXPECT_EQ(lib->MONTOESC(12.05, "ignorado"), amountInWords(12.05));
}

}  // namespace
}  // namespace ech31
