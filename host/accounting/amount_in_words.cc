#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/money.h"
#include "data/text.h"
#include "host/accounting/accounting.h"

namespace ech31 {
namespace {

constexpr int64_t kMaxCents = 99'999'999'999'999;  // 999,999,999,999.99
constexpr size_t kLineWidth = 60;
constexpr size_t kLines = 2;  // the caller prints characters 1-60 and 61-120

// 0..29 with the short form before a noun (UN, VEINTIÚN): in an amount every number is
// followed by PESOS, CENTAVOS, MIL or MILLONES.
constexpr std::array<const char*, 30> kSmall = {"",
                                                "UN",
                                                "DOS",
                                                "TRES",
                                                "CUATRO",
                                                "CINCO",
                                                "SEIS",
                                                "SIETE",
                                                "OCHO",
                                                "NUEVE",
                                                "DIEZ",
                                                "ONCE",
                                                "DOCE",
                                                "TRECE",
                                                "CATORCE",
                                                "QUINCE",
                                                "DIECISÉIS",
                                                "DIECISIETE",
                                                "DIECIOCHO",
                                                "DIECINUEVE",
                                                "VEINTE",
                                                "VEINTIÚN",
                                                "VEINTIDÓS",
                                                "VEINTITRÉS",
                                                "VEINTICUATRO",
                                                "VEINTICINCO",
                                                "VEINTISÉIS",
                                                "VEINTISIETE",
                                                "VEINTIOCHO",
                                                "VEINTINUEVE"};
constexpr std::array<const char*, 10> kTens = {
    "", "", "", "TREINTA", "CUARENTA", "CINCUENTA", "SESENTA", "SETENTA", "OCHENTA", "NOVENTA"};
constexpr std::array<const char*, 10> kHundreds = {
    "",           "CIENTO",      "DOSCIENTOS",  "TRESCIENTOS", "CUATROCIENTOS",
    "QUINIENTOS", "SEISCIENTOS", "SETECIENTOS", "OCHOCIENTOS", "NOVECIENTOS"};

using Words = std::vector<std::string>;

// 1..999.
void below1000(int n, Words& out) {
  int h = n / 100, r = n % 100;
  if (h > 0) out.emplace_back(h == 1 && r == 0 ? "CIEN" : kHundreds[h]);
  if (r == 0) return;
  if (r < 30) {
    out.emplace_back(kSmall[r]);
    return;
  }
  out.emplace_back(kTens[r / 10]);
  if (r % 10 != 0) {
    out.emplace_back("Y");
    out.emplace_back(kSmall[r % 10]);
  }
}

// 1..999,999: "MIL", never "UN MIL".
void below1e6(int64_t n, Words& out) {
  int t = static_cast<int>(n / 1000), u = static_cast<int>(n % 1000);
  if (t == 1) {
    out.emplace_back("MIL");
  } else if (t > 1) {
    below1000(t, out);
    out.emplace_back("MIL");
  }
  if (u > 0) below1000(u, out);
}

Words pesos(int64_t n) {
  Words out;
  if (n == 0) return {"CERO", "PESOS"};
  int64_t millions = n / 1'000'000, rest = n % 1'000'000;
  if (millions == 1) {
    out.emplace_back("UN");
    out.emplace_back("MILLÓN");
  } else if (millions > 1) {
    below1e6(millions, out);
    out.emplace_back("MILLONES");
  }
  if (rest > 0) below1e6(rest, out);
  if (n == 1) {
    out.emplace_back("PESO");
  } else {
    if (rest == 0) out.emplace_back("DE");
    out.emplace_back("PESOS");
  }
  return out;
}

// Joins the words with one blank; a word that would run across character 60 or 120, or end on
// it with more words to follow, starts the next line instead (blanks fill the gap), so each
// 60-character line holds whole words and the second never starts with a blank.
std::string layOut(const Words& words) {
  std::string text;
  size_t len = 0;  // characters
  for (size_t i = 0; i < words.size(); ++i) {
    size_t w = charCount(words[i]);
    size_t start = i == 0 ? 0 : len + 1;
    size_t end = start + w;  // one past the last character
    bool last = i + 1 == words.size();
    for (size_t line = 1; line < kLines + 1; ++line) {
      size_t edge = line * kLineWidth;
      if (start < edge && (end > edge || (end == edge && !last))) {
        start = edge;
        end = start + w;
        break;
      }
    }
    text.append(start - len, ' ');
    text += words[i];
    len = end;
  }
  return text;
}

}  // namespace

// Cents are written in words ("CON CINCUENTA CENTAVOS") when the whole text fits on the two
// printed lines; otherwise as "CON 50/100", which keeps the amount complete on them.
std::string amountInWords(double amount) {
  auto cents = toCents(amount);
  if (!cents || *cents > kMaxCents || *cents < -kMaxCents) return "";
  int64_t c = *cents < 0 ? -*cents : *cents;
  Words head;
  if (*cents < 0) head.emplace_back("MENOS");
  for (auto& w : pesos(c / 100)) head.push_back(std::move(w));
  int frac = static_cast<int>(c % 100);
  auto withCents = [&](bool inWords) {
    Words words = head;
    if (frac > 0) {
      words.emplace_back("CON");
      if (inWords) {
        below1000(frac, words);
        words.emplace_back(frac == 1 ? "CENTAVO" : "CENTAVOS");
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02d/100", frac);
        words.emplace_back(buf);
      }
    }
    words.emplace_back("M/CTE");
    return layOut(words);
  };
  std::string text = withCents(true);
  if (frac > 0 && charCount(text) > kLines * kLineWidth) text = withCents(false);
  return text;
}

}  // namespace ech31
