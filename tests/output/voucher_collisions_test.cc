// A voucher with every field filled to its width, through the stored layout and the engine:
// every text is drawn inside its control's box and no two texts touch, on the page the engine
// composes, in the PDF and in the page images (WMF) it writes from it.
#include <gtest/gtest.h>
#include <hb.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "data/date_time.h"
#include "data/text.h"
#include "output/layouts.h"
#include "platform/fonts/font_faces.h"
#include "platform/render/page.h"
#include "platform/render/wmf_reader.h"
#include "platform/report/report.h"

namespace ech31 {
namespace {

struct Ink {
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  bool empty() const { return right < left; }
};

bool overlap(const Ink& a, const Ink& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The ink of a run's glyphs on the page, in thousandths of an inch.
Ink inkOf(const TextRun& run) {
  double start = run.x;
  if (run.align == TextAlign::Right) start = run.x - run.width;
  if (run.align == TextAlign::Center) start = run.x - run.width / 2.0;
  Ink ink;
  for (const RunGlyph& g : run.glyphs) {
    const FontFace* face = fontFace(g.face);
    if (!face) continue;
    hb_blob_t* blob = hb_blob_create_from_file(face->path.c_str());
    hb_face_t* hf = hb_face_create(blob, face->index);
    hb_font_t* font = hb_font_create(hf);
    hb_glyph_extents_t e{};
    const bool known = hb_font_get_glyph_extents(font, g.index, &e);
    hb_font_destroy(font);
    hb_face_destroy(hf);
    hb_blob_destroy(blob);
    if (!known || e.width == 0) continue;
    const double scale = run.font.points * 1000.0 / 72.0 / face->unitsPerEm;
    const double x = start + g.x, y = run.baseline + g.dy;
    ink.left = std::min(ink.left, x + e.x_bearing * scale);
    ink.right = std::max(ink.right, x + (e.x_bearing + e.width) * scale);
    ink.top = std::min(ink.top, y - e.y_bearing * scale);
    ink.bottom = std::max(ink.bottom, y - (e.y_bearing + e.height) * scale);
  }
  return ink;
}

// `n` characters of `sample`, repeated as needed.
std::string filled(std::string_view sample, size_t n) {
  std::string out;
  while (charCount(out) < n) out += sample;
  return std::string(cutChars(out, n));
}

// What each field shows at its fullest: as many characters as its picture and its variable
// hold, of the kind of text the variable holds.
BoundValue fullest(const ReportControl& c) {
  const std::string& v = c.variable;
  if (v.rfind("LOC:VR_CIGH", 0) == 0) return 999999999999.99;
  if (v == "RPT:FCHCONSIGNA") return DateValue{*dayNumber(2025, 12, 28)};
  if (v == "RPT:ANOPAG") return std::string("2025");
  if (v == "RPT:MESPAG") return std::string("12");
  if (v == "RPT:DIAPAG") return std::string("28");
  if (v == "VLRNET") return std::string("999,999,999,999.99");
  if (v == "LOC:X") return std::string(" ");
  if (v.rfind("LOC:DB_CR", 0) == 0) return std::string("DB");
  // The longest wording there is: 777,777,777,777.77.
  const std::string words =
      "SETECIENTOS SETENTA Y SIETE MIL SETECIENTOS SETENTA Y SIETE MILLONES SETECIENTOS SETENTA "
      "Y SIETE MIL SETECIENTOS SETENTA Y SIETE PESOS CON 77/100 M/CTE";
  if (v == "LINMNT1") return std::string(cutChars(words, 60));
  if (v == "LINMNT2") return std::string(substrChars(words, 60, 60));
  if (v == "VLRLETRAS") return words;
  size_t n = c.picture.size() > 1 ? std::stoul(c.picture.substr(1)) : 20;
  // The widths of the variables where they are narrower than the picture.
  const std::map<std::string, size_t> field = {
      {"LOC:N_CBTE", 16}, {"LOC:BCO_DSC", 30}, {"LOC:BCO_DSCT", 30}, {"CIGD:N_CHEQUE", 16},
      {"EPR:NIT", 12},    {"EPR:RAZON", 60},   {"EPR:DIRECCION", 40}};
  if (auto it = field.find(v); it != field.end()) n = std::min(n, it->second);
  if (v.rfind("LOC:IMPUTACION", 0) == 0) return filled("11050501020304", n);
  for (const char* digits : {"NIT", "N_CBTE", "TELEFONO", "CTA_BCO", "N_CHEQUE", "CBTE_CNT"}) {
    if (v.find(digits) != std::string::npos) return filled("900-123456-78 ", n);
  }
  return filled("Compañía Andina de Crédito Ñandú ", n);
}

class VoucherCollisions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("collisions_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    for (const auto& c : voucherReportLayout().controls) {
      if (c.kind != "field") continue;
      bindings_.push_back({c.variable, [&c] { return fullest(c); }});
      if (!c.flowVariable.empty()) {
        ReportControl flow = c;
        flow.variable = c.flowVariable;
        bindings_.push_back({c.flowVariable, [flow] { return fullest(flow); }});
      }
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::vector<Binding> bindings_;
};

struct PdfWord {
  double xMin, yMin, xMax, yMax;
  std::string text;
};

std::vector<PdfWord> pdfWords(const std::string& pdf) {
  const std::string html = pdf + ".html";
  const std::string cmd = "pdftotext -bbox '" + pdf + "' '" + html + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(html);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string doc = ss.str();
  std::vector<PdfWord> out;
  const std::regex word(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), word); it != std::sregex_iterator();
       ++it) {
    std::string text = (*it)[5];
    for (size_t p; (p = text.find("&amp;")) != std::string::npos;) text.replace(p, 5, "&");
    out.push_back(
        {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), text});
  }
  return out;
}

TEST_F(VoucherCollisions, EveryTextInsideItsBoxAndNoTwoTouchOnThePagePdfAndWmf) {
  std::vector<Page> pages;
  auto factory = makeReportFactory([&](const Page& p) { pages.push_back(p); });
  auto report = factory->create(voucherReportLayout(), bindings_, dir_.string());
  Queue<QPREVIEWEntry> queue;
  report->attachPageQueue(&queue);
  report->open();
  report->printDetail("1");
  report->printDetail("2");
  report->endPage();
  ASSERT_EQ(pages.size(), 1u);
  const Page& page = pages[0];

  // The page: every run's ink inside its box, and apart from every other run's.
  std::vector<Ink> inks;
  for (const TextRun& run : page.texts) {
    const Ink ink = inkOf(run);
    ASSERT_FALSE(ink.empty()) << run.text;
    EXPECT_GE(ink.left, run.clip.x - 2) << run.text;
    EXPECT_LE(ink.right, run.clip.x + run.clip.width + 2) << run.text;
    EXPECT_GE(ink.top, run.clip.y - 0.5) << run.text;
    EXPECT_LE(ink.bottom, run.clip.y + run.clip.height + 0.5) << run.text;
    inks.push_back(ink);
  }
  for (size_t i = 0; i < inks.size(); ++i) {
    for (size_t j = i + 1; j < inks.size(); ++j) {
      EXPECT_FALSE(overlap(inks[i], inks[j]))
          << "\"" << page.texts[i].text << "\" y \"" << page.texts[j].text << "\"";
    }
  }
  // The fixed texts print whole.
  for (const ReportControl& c : voucherReportLayout().controls) {
    if (c.kind != "text") continue;
    const std::string shown(trimRight(c.text));
    const auto whole = std::count_if(page.texts.begin(), page.texts.end(),
                                     [&](const TextRun& r) { return r.text == shown; });
    EXPECT_EQ(whole, 2) << shown;
  }

  // The PDF: each word pdftotext finds is part of one text of the page (two texts that
  // touch would read as one word) and lies within that text's box.
  const std::string pdf = (dir_ / "v.pdf").string();
  std::filesystem::copy_file(report->documentPath(), pdf);
  const double pt = 72.0 / 1000.0;
  for (const PdfWord& w : pdfWords(pdf)) {
    const TextRun* home = nullptr;
    for (const TextRun& run : page.texts) {
      const double cx = (w.xMin + w.xMax) / 2 / pt, cy = (w.yMin + w.yMax) / 2 / pt;
      if (run.text.find(w.text) != std::string::npos && cx >= run.clip.x &&
          cx <= run.clip.x + run.clip.width && cy >= run.clip.y - 60 &&
          cy <= run.clip.y + run.clip.height + 60) {
        home = &run;
      }
    }
    ASSERT_NE(home, nullptr) << "\"" << w.text << "\" no es parte de ningún texto de la página";
    EXPECT_GE(w.xMin, home->clip.x * pt - 0.5) << w.text;
    EXPECT_LE(w.xMax, (home->clip.x + home->clip.width) * pt + 0.5) << w.text;
  }

  // The page image: the same texts at the same places, so the same boxes and no collision.
  ASSERT_EQ(queue.count(), 1u);
  std::ifstream in(queue.get(1)->FILENAME.trimmed(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WmfFile wmf;
  ASSERT_EQ(readWmf(bytes, wmf), "");
  ASSERT_EQ(wmf.texts.size(), page.texts.size());
  const double unit = wmf.unitsPerInch > 0 ? 1000.0 / wmf.unitsPerInch : 1.0;
  for (size_t i = 0; i < wmf.texts.size(); ++i) {
    const WmfText& t = wmf.texts[i];
    const TextRun& run = page.texts[i];
    EXPECT_EQ(t.text, run.text);
    int width = 0;
    for (int a : t.advances) width += a;
    double left = t.x;
    if (run.align == TextAlign::Right) left -= width;
    if (run.align == TextAlign::Center) left -= width / 2.0;
    const double start = run.align == TextAlign::Left    ? run.x
                         : run.align == TextAlign::Right ? run.x - run.width
                                                         : run.x - run.width / 2.0;
    EXPECT_NEAR(left * unit, start, 2.0) << t.text;
    EXPECT_NEAR(width * unit, run.width, 2.0) << t.text;
    EXPECT_NEAR(t.y * unit, run.baseline, 2.0) << t.text;
  }
  report->close();
}

}  // namespace
}  // namespace ech31
