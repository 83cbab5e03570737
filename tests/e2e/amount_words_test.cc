// The amount in words as printed, read back from the PDF of a run, states the amount of the
// receipt: every magnitude the words service words, random amounts among them.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include "tests/e2e/program_run_fixture.h"

namespace ech31::e2e {
namespace {

// The cents the printed wording states ("... PESOS CON 54/100 M/CTE"); -1 when it is not a
// whole wording (a word unknown, the close missing).
int64_t centsOfWords(const std::string& text) {
  // UN and UNO, CIEN and CIENTO, VEINTIÚN and VEINTIUNO are pairs with one value, since Spanish
  // shortens some numbers before a noun. The match is on exact bytes, so a word printed without
  // its accent, such as DIECISEIS, counts as unknown and the whole wording gives -1.
  static const std::map<std::string, int64_t> numbers = {
      {"CERO", 0},          {"UN", 1},
      {"UNO", 1},           {"DOS", 2},
      {"TRES", 3},          {"CUATRO", 4},
      {"CINCO", 5},         {"SEIS", 6},
      {"SIETE", 7},         {"OCHO", 8},
      {"NUEVE", 9},         {"DIEZ", 10},
      {"ONCE", 11},         {"DOCE", 12},
      {"TRECE", 13},        {"CATORCE", 14},
      {"QUINCE", 15},       {"DIECISÉIS", 16},
      {"DIECISIETE", 17},   {"DIECIOCHO", 18},
      {"DIECINUEVE", 19},   {"VEINTE", 20},
      {"VEINTIÚN", 21},     {"VEINTIUNO", 21},
      {"VEINTIDÓS", 22},    {"VEINTITRÉS", 23},
      {"VEINTICUATRO", 24}, {"VEINTICINCO", 25},
      {"VEINTISÉIS", 26},   {"VEINTISIETE", 27},
      {"VEINTIOCHO", 28},   {"VEINTINUEVE", 29},
      {"TREINTA", 30},      {"CUARENTA", 40},
      {"CINCUENTA", 50},    {"SESENTA", 60},
      {"SETENTA", 70},      {"OCHENTA", 80},
      {"NOVENTA", 90},      {"CIEN", 100},
      {"CIENTO", 100},      {"DOSCIENTOS", 200},
      {"TRESCIENTOS", 300}, {"CUATROCIENTOS", 400},
      {"QUINIENTOS", 500},  {"SEISCIENTOS", 600},
      {"SETECIENTOS", 700}, {"OCHOCIENTOS", 800},
      {"NOVECIENTOS", 900}};
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  // total holds the closed millions, group what was read since. pesos starts at -1 so that a
  // missing PESO or PESOS differs from zero pesos, which the amounts of 1 and 50 cents need. DOS
  // MILLONES CIEN MIL PESOS runs: group 2; total 2,000,000 and group 0; group 100; group 100,000;
  // pesos 2,100,000.
  int64_t total = 0, group = 0, pesos = -1, cents = 0;
  size_t i = 0;
  for (; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (auto it = numbers.find(w); it != numbers.end()) {
      group += it->second;
    } else if (w == "Y" || w == "DE") {
    } else if (w == "MIL") {
      // A bare MIL means one thousand, hence the 1 for an empty group. Multiplying inside the
      // group also reads thousands of millions: VEINTIÚN MIL MILLONES makes group 21,000 and then
      // total 21,000,000,000.
      group = (group == 0 ? 1 : group) * 1000;
    } else if (w == "MILLÓN" || w == "MILLONES") {
      total += group * 1'000'000;
      group = 0;
    } else if (w == "PESO" || w == "PESOS") {
      pesos = total + group;
      // Steps past the currency word by hand, because break skips the loop's own increment.
      ++i;
      break;
    } else {
      return -1;
    }
  }
  // Also guards the words[i] below: text that ends at PESOS has no word left to look at.
  if (pesos < 0 || i >= words.size()) return -1;
  if (words[i] == "CON") {
    ++i;
    if (i < words.size() && words[i].size() == 6 && words[i].substr(2) == "/100") {
      cents = std::stoi(words[i].substr(0, 2));
      ++i;
    } else {
      // Cents may be spelled out instead: CINCUENTA Y CUATRO CENTAVOS sums to 54. If no CENTAVO
      // word follows, i ends one past the word count, and the size test below rejects the text
      // before words[i] is read.
      for (; i < words.size() && words[i] != "CENTAVO" && words[i] != "CENTAVOS"; ++i) {
        auto it = numbers.find(words[i]);
        if (it == numbers.end() && words[i] != "Y") return -1;
        if (it != numbers.end()) cents += it->second;
      }
      ++i;
    }
  }
  // M/CTE must be the very last word, so stray text picked up after the wording fails the receipt
  // too.
  if (i + 1 != words.size() || words[i] != "M/CTE") return -1;
  return pesos * 100 + cents;
}

class AmountWords : public BackendTest {};

TEST_P(AmountWords, PrintedWordsStateTheAmountAtEveryMagnitude) {
  std::vector<int64_t> amounts = {1,
                                  50,
                                  100,
                                  2100,
                                  10000,
                                  10100,
                                  99999,
                                  100000,
                                  2100000,
                                  10130000,
                                  100000000,
                                  150000000,
                                  2100000000,
                                  45445445454,
                                  47447447474,
                                  77777777777,
                                  99999999999,
                                  100000000000,
                                  2100000000000,
                                  45445445445454,
                                  77777777777777,
                                  99999999999999};
  std::mt19937_64 random(20251224);
  // Three amounts below each power of ten from 10^3 to 10^14 cents: 36 that join the 22 fixed
  // ones. The constant seed and the plain remainder give the same amounts on every run.
  for (int64_t top = 1000; top <= 100'000'000'000'000; top *= 10) {
    for (int k = 0; k < 3; ++k) amounts.push_back(static_cast<int64_t>(random() % top));
  }
  addMasterData();
  std::vector<std::string> keys;
  for (size_t n = 0; n < amounts.size(); ++n) {
    keys.push_back("R" + std::to_string(1000 + n));
    addPostableReceipt(keys.back(), amounts[n], {{"GENERADO", "1"}});
  }
  const std::string pdf = path("v.pdf");
  std::vector<std::string> args = {"--dest",    "Disco", "--tmpfile", pdf,
                                   "--preview", "print", "--reprint"};
  args.insert(args.end(), keys.begin(), keys.end());
  RunResult r = run(args);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;

  // The words inside the boxes of the two lines (x from 1656, y from 1469 to 1844 in the band;
  // bands 10 below the body's top at 479 and 10 below the first one), line by line.
  std::vector<std::string> printed;
  const std::string html = path("v.html");
  ASSERT_EQ(std::system(("pdftotext -bbox " + pdf + " " + html).c_str()), 0);
  const std::string doc = readFile(html);
  const std::regex word(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  struct Placed {
    int page;
    double x, y;
    std::string text;
  };
  std::vector<Placed> words;
  int page = 0;
  for (size_t at = 0;;) {
    const size_t nextPage = doc.find("<page ", at), nextWord = doc.find("<word ", at);
    if (nextWord == std::string::npos) break;
    // Whichever tag comes first is taken, so each word gets the page it stands on. After the last
    // page nextPage is npos, the largest size_t, and the word branch runs.
    if (nextPage < nextWord) {
      ++page;
      at = nextPage + 1;
      continue;
    }
    std::smatch m;
    const std::string rest = doc.substr(nextWord, 400);
    if (std::regex_search(rest, m, word)) {
      words.push_back({page, std::stod(m[1]), (std::stod(m[2]) + std::stod(m[4])) / 2, m[5]});
    }
    at = nextWord + 1;
  }
  const double pt = 72.0 / 1000;
  for (size_t n = 0; n < amounts.size(); ++n) {
    const int onPage = static_cast<int>(n / 2) + 1;
    // Layout units are thousandths of an inch, and two vouchers share a page. For n = 3 this is
    // page 2, second band: (489 + 5135) * 0.072 = 404.928 points from the top.
    const double top = (479 + 10 + (n % 2) * (5125 + 10)) * pt;
    std::vector<Placed> lines[2];
    for (const Placed& w : words) {
      if (w.page != onPage || w.x < (271 + 10 + 1656) * pt - 1) continue;
      if (w.y > top + 1469 * pt && w.y < top + 1677 * pt) lines[0].push_back(w);
      if (w.y > top + 1677 * pt && w.y < top + 1844 * pt) lines[1].push_back(w);
    }
    std::string text;
    for (auto& line : lines) {
      // Reading order is rebuilt from the x positions, not taken from the order of the words in
      // the pdftotext output.
      std::stable_sort(line.begin(), line.end(),
                       [](const Placed& a, const Placed& b) { return a.x < b.x; });
      for (const Placed& w : line) text += w.text + " ";
    }
    printed.push_back(text);
  }
  ASSERT_EQ(printed.size(), amounts.size());
  for (size_t n = 0; n < amounts.size(); ++n) {
    EXPECT_EQ(centsOfWords(printed[n]), amounts[n]) << printed[n];
  }
}

ECH31_E2E_BACKENDS(AmountWords);

}  // namespace
}  // namespace ech31::e2e
