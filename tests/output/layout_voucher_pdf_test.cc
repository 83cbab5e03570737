// Three vouchers with known values through the stored layout, the engine and the PDF: the
// words pdftotext finds must stand where the layout puts them.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "data/date_time.h"
#include "output/layouts.h"
#include "platform/render/page.h"
#include "platform/render/png_renderer.h"
#include "platform/report/report.h"
#include "tests/support/recording_printer.h"

namespace ech31 {
namespace {

// Points per layout unit: the layout counts thousandths of an inch and the PDF 72 points to the
// inch, so 1000 units make 72 points.
constexpr double kPt = 72.0 / 1000.0;
// Paper position of the first band's corner, the body offset plus the band offset: 281 across and
// 489 down. Control positions are relative to it.
constexpr int kBandX = 271 + 10;
constexpr int kBandY = 479 + 10;

// A word as pdftotext reports it: its box in points, measured from the top left of the page, and a
// page number counting from 1.
struct Word {
  int page;
  double xMin, yMin, xMax, yMax;
  std::string text;
};

std::string unescape(std::string s) {
  const std::pair<const char*, const char*> map[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
  for (const auto& [from, to] : map) {
    for (size_t p; (p = s.find(from)) != std::string::npos;) s.replace(p, strlen(from), to);
  }
  return s;
}

// Runs pdftotext, which writes its result next to the PDF, and walks through the page and word
// tags in document order. A failed command is recorded as a test failure, and the function still
// returns whatever it could read.
std::vector<Word> wordsOf(const std::string& pdf) {
  std::string html = pdf + ".html";
  std::string cmd = "pdftotext -bbox '" + pdf + "' '" + html + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(html);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string doc = ss.str();
  std::vector<Word> words;
  std::regex pageRe("<page ");
  std::regex wordRe(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  int page = 0;
  size_t pos = 0;
  while (true) {
    size_t nextPage = doc.find("<page ", pos);
    size_t nextWord = doc.find("<word ", pos);
    if (nextWord == std::string::npos) break;
    // Whichever tag comes first decides the step. A page tag before the next word raises the page
    // number, so each word gets the page it stands on.
    if (nextPage != std::string::npos && nextPage < nextWord) {
      ++page;
      pos = nextPage + 1;
      continue;
    }
    std::smatch m;
    // The search is limited to a short stretch of the document, and the match must begin at its
    // first character. Otherwise a tag that does not match could pick up the word that follows it.
    std::string rest = doc.substr(nextWord, 400);
    if (std::regex_search(rest, m, wordRe) && m.position(0) == 0) {
      words.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]),
                       unescape(m[5])});
    }
    pos = nextWord + 1;
  }
  return words;
}

// Binds every field of the layout once to a lookup in values_. Calling voucher() then changes what
// the same bindings return, so one report can print several vouchers.
class VoucherPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    dir_ = std::filesystem::temp_directory_path() / ("voucher_pdf_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    for (const auto& c : voucherReportLayout().controls) {
      if (c.kind != "field") continue;
      std::string var = c.variable;
      // The name is captured by copy because the lambda outlives the loop, while values_ is read
      // through this at each call. A variable without a value gives an empty string.
      bindings_.push_back({var, [this, var] {
                             auto it = values_.find(var);
                             return it == values_.end() ? BoundValue(std::string()) : it->second;
                           }});
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void voucher(int n) {
    // Clearing first keeps a value of the previous voucher from showing up in this one.
    values_.clear();
    values_["EPR:RAZON"] = std::string("Compañía Andina de Prueba S.A.");
    values_["EPR:NIT"] = std::string("900123456-7");
    values_["LOC:N_CBTE"] = "RC-" + std::to_string(1000 + n);
    values_["RPT:ANOPAG"] = std::string("2024");
    values_["RPT:MESPAG"] = std::string("3");
    values_["RPT:DIAPAG"] = std::string("5");
    values_["VLRNET"] = std::string("****1,234,567.50");
    // 70 characters: the picture keeps 60, the box fewer.
    values_["PRO:RAZONSOCIAL"] =
        std::string("Pagador") + std::to_string(n) + " " + std::string(61, 'W') + "Z";
    values_["LOC:IMPUTACION[1]"] = std::string("11050501AB7777");  // 14: row 1 shows 12
    values_["LOC:IMPUTACION[2]"] = std::string("11050501CD8888");  // rows 2-7 show all 14
    values_["LOC:VR_CIGH[1]"] = 1234567.5;
    values_["LOC:VR_CIGH[2]"] = 25.0;
    values_["LOC:VR_CIGH[3]"] = 0.0;
    values_["LOC:VR_CIGH[7]"] = 999.99;
    values_["LOC:DETALLE[1]"] = std::string("Pago factura ") + std::to_string(77 + n);
    values_["LOC:OBSERVACIONES[1]"] = std::string("Observación única");
    // Voucher 2 gets day number 0, which prints no date; the count of dates near the end of the
    // test relies on it.
    values_["RPT:FCHCONSIGNA"] = DateValue{n == 2 ? 0 : *dayNumber(2024, 3, 5)};
    values_["GLO:USUARIO"] = std::string("demo");
  }

  std::filesystem::path dir_;
  std::map<std::string, BoundValue> values_;
  std::vector<Binding> bindings_;
};

// Returns the nth equal word on a page, counting from 0, or null. The counter goes down only on a
// match, because the comparisons before it short-circuit. The pointer refers into the vector
// passed in.
const Word* find(const std::vector<Word>& ws, int page, const std::string& text, int nth = 0) {
  for (const auto& w : ws) {
    if (w.page == page && w.text == text && nth-- == 0) return &w;
  }
  return nullptr;
}

TEST_F(VoucherPdf, BoundValuesStandWhereTheLayoutPutsThem) {
  std::vector<Page> pages;
  auto factory = makeReportFactory([&](const Page& p) { pages.push_back(p); });
  auto report = factory->create(voucherReportLayout(), bindings_, dir_.string());
  // A logo (PNG made here) fills its box.
  std::string logo = (dir_ / "logo.png").string();
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 30);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.1, 0.3, 0.7);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, logo.c_str());
    cairo_surface_destroy(s);
  }
  EXPECT_TRUE(report->setImage("?LOGO", logo).ok());
  EXPECT_EQ(report->highestControl(), 96);
  report->open();
  for (int n = 1; n <= 3; ++n) {
    // The values must be set before the detail is printed, and the engine has to read them before
    // the next turn replaces them.
    voucher(n);
    report->printDetail(std::to_string(n));
  }
  report->endPage();
  // Two bands fit on a page, so three vouchers need two pages, and the first page carries two
  // logos.
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_EQ(pages[0].images.size(), 2u);
  EXPECT_EQ(pages[0].images[0].box.x, kBandX + 646);
  EXPECT_EQ(pages[0].images[0].box.width, 1073);
  EXPECT_EQ(pages[0].images[0].box.height, 792);

  std::string pdf = (dir_ / "vouchers.pdf").string();
  // The PDF is read after endPage() and before close(). Working on a copy also puts the pdftotext
  // output beside it in the test's own directory.
  std::filesystem::copy_file(report->documentPath(), pdf);
  // Setting this environment variable to a path keeps an image of page 1 after the test directory
  // is removed.
  if (const char* keep = std::getenv("ECH31_KEEP_PAGE_PNG")) {
    EXPECT_EQ(renderPng(pages[0], keep, 100), "");
  }
  std::string png = (dir_ / "page1.png").string();
  EXPECT_EQ(renderPng(pages[0], png, 50), "");
  EXPECT_GT(std::filesystem::file_size(png), 1000u);

  auto words = wordsOf(pdf);
  ASSERT_FALSE(words.empty());
  const double tol = 2.0;
  // Band tops on page 1 and page 2 (in points), and the second voucher of page 1.
  const double band[3][2] = {{1, kBandY * kPt}, {1, (kBandY + 5125 + 10) * kPt}, {2, kBandY * kPt}};
  for (int v = 0; v < 3; ++v) {
    int page = static_cast<int>(band[v][0]);
    // Voucher 2 shares page 1 with voucher 1, so wording that both print is its second occurrence
    // there. Its band starts at 489 + 5125 + 10 = 5624 units, about 404.9 points.
    int nth = v == 1 ? 1 : 0;
    SCOPED_TRACE("voucher " + std::to_string(v + 1));
    double top = band[v][1];
    // Left-justified texts: their left edge is the box's (plus the offset).
    struct Left {
      std::string word;
      int x, y;
    };
    const Left lefts[] = {
        {"Compañía", 1844, 63},
        {"RC-" + std::to_string(1001 + v), 5438, 708},
        {"Comprobante", 4917, 458},
        {"Recibido", 635, 1260},
        {"Pagador" + std::to_string(v + 1), 1646 + 4, 1281},
        {"Observación", 698, 3417},
        {"demo", 917, 4802},
        {"Descripción", 1458, 1917},
    };
    for (const auto& l : lefts) {
      // Words carrying the voucher number, such as RC-1002, occur once and are looked up as the
      // first match; the repeated ones need nth.
      const Word* w =
          find(words, page, l.word,
               l.word == "Compañía" || l.word == "Comprobante" || l.word == "Recibido" ||
                       l.word == "demo" || l.word == "Descripción" || l.word == "Observación"
                   ? nth
                   : 0);
      ASSERT_NE(w, nullptr) << l.word;
      EXPECT_NEAR(w->xMin, (kBandX + l.x) * kPt, tol) << l.word;
      EXPECT_NEAR(w->yMin, top + l.y * kPt, 4.0) << l.word;
    }
    // The seven amounts end at the same edge: box end minus 60.
    const Word* a1 = find(words, page, "1,234,567.50", nth);
    const Word* a2 = find(words, page, "25.00", nth);
    const Word* a7 = find(words, page, "999.99", nth);
    ASSERT_TRUE(a1 && a2 && a7);
    EXPECT_NEAR(a1->xMax, a2->xMax, 0.5);
    EXPECT_NEAR(a1->xMax, a7->xMax, 0.5);
    EXPECT_GT(a1->xMax, (kBandX + 3031) * kPt);
    EXPECT_NEAR(a1->yMin, top + 2125 * kPt, 4.0);
    EXPECT_NEAR(a7->yMin, top + 3188 * kPt, 4.0);
    // Year, month and day end 20 inside their boxes.
    const Word* month = find(words, page, "3", nth);
    ASSERT_NE(month, nullptr);
    // The right edge is 281 + 1865 + 229 - 20 = 2355 units, or 169.56 points.
    EXPECT_NEAR(month->xMax, (kBandX + 1865 + 229 - 20) * kPt, tol);
    const Word* day = find(words, page, "5", nth);
    ASSERT_NE(day, nullptr);
    EXPECT_NEAR(day->xMax, (kBandX + 2219 + 229 - 20) * kPt, tol);
    // The year's control has no width of its own to compute an edge from, so its presence is all
    // that is checked.
    ASSERT_NE(find(words, page, "2024", nth), nullptr);
  }
  // Cut texts: the payer name never passes its 3813-wide box; codes 12 / 14 characters.
  for (const auto& w : words) {
    if (w.text.rfind("WWW", 0) == 0) {
      EXPECT_LE(w.xMax, (kBandX + 1646 + 3813) * kPt + 0.5);
    }
    // The Z stands behind 70 other characters of the payer name, beyond the 60 the picture keeps,
    // so finding one would mean the name was not cut.
    EXPECT_EQ(w.text.find('Z'), std::string::npos) << w.text;
  }
  // Row 1 has picture s12: of 11050501AB7777 the first 12 characters remain, and the whole code
  // must not appear.
  EXPECT_NE(find(words, 1, "11050501AB77"), nullptr);
  EXPECT_EQ(find(words, 1, "11050501AB7777"), nullptr);
  // Rows 2 to 7 print a code of 14 characters whole: wider than the 667-wide box in the
  // layout's Garamond 8, it is drawn smaller to fit rather than cut.
  const Word* row2 = find(words, 1, "11050501CD8888");
  ASSERT_NE(row2, nullptr);
  // The limit is (281 + 698 + 667) * 0.072 = 118.5 points, plus half a point of tolerance.
  EXPECT_LE(row2->xMax, (kBandX + 698 + 667) * kPt + 0.5);
  // No deposit date on voucher 2: one "5.03.2024"-style date on page 1, one on page 2.
  int dates = 0;
  for (const auto& w : words)
    dates += w.text.find("2024") != std::string::npos && w.text.size() > 4;
  // The length condition in the count leaves out the bare year 2024, which every voucher prints as
  // a word of its own.
  EXPECT_EQ(dates, 2);

  RecordingPrinter printer;
  EXPECT_EQ(report->printPages(printer).message, "");
  // Both pages must reach the printer as a single job.
  ASSERT_EQ(printer.jobs().size(), 1u);
  report->close();
}

}  // namespace
}  // namespace ech31
