/*
 * Hand-made pages go through PdfDocument to a real file, which the pdfinfo and pdftotext commands
 * read back to confirm the page count, paper sizes and accented text. The same page builder then
 * feeds renderPng, and a document in a folder that does not exist, where an error message is
 * expected. One FontMetrics serves all the pages.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fonts/font_metrics.h"
#include "platform/render/pdf_document.h"
#include "platform/render/png_renderer.h"

namespace ech31 {
namespace {

// Collects standard output only. A command that cannot start or that fails yields an empty or
// short string rather than an error, so callers have to search the text for what they expect.
std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

Page pageWith(int number, int width, int height, const std::string& text, FontMetrics& m) {
  Page p;
  p.number = number;
  p.width = width;
  p.height = height;
  TextRun t;
  t.font = resolveFont({"Garamond", 10, 700, false, -1}, {});
  int id = m.fontId(t.font);
  const ShapedText& s = m.shape(id, text);
  t.text = text;
  t.x = 1000;
  t.baseline = 1200;
  t.advances = s.advances;
  t.width = s.width;
  m.runGlyphs(s, 0, s.advances.size(), t.glyphs);
  t.clip = {1000, 1000, 4000, 300};
  p.texts.push_back(t);
  p.lines.push_back({1000, 1500, 5000, 1500, 7, 0});
  return p;
}

TEST(PdfDocumentTest, PagesOfBothOrientationsKeepTheirSizeAndText) {
  auto dir = std::filesystem::temp_directory_path() / ("render_pdf_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "doc.pdf").string();
  FontMetrics m;
  {
    PdfDocument doc(path);
    EXPECT_EQ(doc.addPage(pageWith(1, 8500, 11000, "Señal única", m)).message, "");
    EXPECT_EQ(doc.addPage(pageWith(2, 11000, 8500, "Año ¿sí?", m)).message, "");
    EXPECT_EQ(doc.finish().message, "");
    EXPECT_EQ(doc.pages(), 2);
    EXPECT_NE(doc.addPage(pageWith(3, 8500, 11000, "x", m)).message, "");  // finished
  }
  std::string info = run("pdfinfo -f 1 -l 2 '" + path + "'");
  size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  EXPECT_EQ(std::stoi(info.substr(pages + 6)), 2) << info;
  // Page sizes are in thousandths of an inch and PDF points are 72 to the inch: 8500 * 72 / 1000 =
  // 612 and 11000 * 72 / 1000 = 792.
  EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("792 x 612 pts"), std::string::npos) << info;
  std::string text = run("pdftotext '" + path + "' -");
  EXPECT_NE(text.find("Señal única"), std::string::npos) << text;
  EXPECT_NE(text.find("Año ¿sí?"), std::string::npos) << text;

  EXPECT_EQ(renderPng(pageWith(1, 8500, 11000, "Vista", m), (dir / "p.png").string(), 30), "");
  EXPECT_NE(renderPng(pageWith(1, 8500, 11000, "Vista", m), (dir / "no/such/p.png").string(), 30),
            "");
  EXPECT_NE(renderPng(Page{}, (dir / "q.png").string(), 0), "");

  // The constructor returns no status, so the missing folder shows up in the message of the first
  // addPage.
  PdfDocument nowhere((dir / "missing" / "doc.pdf").string());
  EXPECT_NE(nowhere.addPage(pageWith(1, 8500, 11000, "x", m)).message, "");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ech31
