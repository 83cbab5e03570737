// Our PDF writer as outside readers see it: poppler (pdftotext, pdftoppm, pdfimages,
// pdffonts, pdfinfo) and qpdf. Pages are built here the way the engine builds them: texts
// shaped by the font metrics, with their glyphs.
#include <gtest/gtest.h>
#include <hb.h>
#include <jpeglib.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/fonts/font_faces.h"
#include "platform/fonts/font_metrics.h"
#include "platform/render/image_decoder.h"
#include "platform/render/pdf_document.h"

namespace ech31 {
namespace {

// Engine coordinates are thousandths of an inch and PDF points are 72 to the inch, so x = 500
// lands at 36 pt and a page 8500 wide measures 612 pt.
constexpr double kPt = 72.0 / 1000.0;

// Error output is merged into the returned text, so a failed check can print what the tool
// complained about. `status` gets the raw value of pclose, not the exit code: an exit code of 3
// arrives as 768 on Linux, and only 0 means success. If the shell cannot be started, `status` is
// left untouched, so callers must start it at a value that means failure.
std::string run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    int st = pclose(p);
    if (status) *status = st;
  }
  return out;
}

// A file that cannot be opened reads as an empty string, with no error of its own; the checks on
// the content are what fail then.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Face {
  const char* name;
  int weight;
};
// The count matters elsewhere: the font test expects eight distinct embedded names and the long
// document picks its face with `row % 8`. A face added or removed here must be changed there too.
const Face kFaces[] = {{"Garamond", 400},        {"Garamond", 700},   {"Times New Roman", 400},
                       {"Times New Roman", 700}, {"Arial", 400},      {"Arial", 700},
                       {"Draft 13cpi", 400},     {"Draft 13cpi", 700}};

// Nearly every word has letters of two bytes in UTF-8, so byte offsets and character positions
// drift apart from the first letter on. Code that mixes the two up fails with this text where
// plain ASCII would pass.
const char kSpanish[] = "Ñandú ¿Sí? ¡Año! pingüino ÁÉÍÓÚ áéíóú ñ";

// A run as the engine makes it: characters [from, to) of `text`, shaped by `m`.
TextRun shapedRun(FontMetrics& m, const ResolvedFont& font, const std::string& text, int x,
                  int baseline, TextAlign align, size_t from = 0, size_t to = std::string::npos) {
  const int id = m.fontId(font);
  const ShapedText& s = m.shape(id, text);
  // The default `to` is npos, which this brings down to the number of characters. `charOffsets` is
  // then read at that very position, so it needs one entry past the last character, holding the
  // end of the text.
  to = std::min(to, s.advances.size());
  TextRun r;
  r.font = font;
  // `from` and `to` count characters while substr wants bytes, hence the way through
  // `charOffsets`. In "Ñandú" the character 1 starts at byte 2.
  r.text = text.substr(s.charOffsets[from], s.charOffsets[to] - s.charOffsets[from]);
  r.advances.assign(s.advances.begin() + static_cast<std::ptrdiff_t>(from),
                    s.advances.begin() + static_cast<std::ptrdiff_t>(to));
  // Only the advances that were kept are added, so a cut run is as wide as what is left of it.
  // `leftOf` depends on this to place right-aligned and centred runs.
  for (int a : r.advances) r.width += a;
  m.runGlyphs(s, from, to, r.glyphs);
  r.x = x;
  r.baseline = baseline;
  r.align = align;
  // A box meant not to cut ordinary text: the full page width, from 500 above the baseline to 200
  // below it. With the baseline at 800 it covers 300 to 1000. The clipping test puts its own box
  // in place of this one.
  r.clip = {0, baseline - 500, 8500, 700};
  return r;
}

// A glyph's advance in points, from its font file.
double fontAdvance(const RunGlyph& g, double points) {
  const FontFace* face = fontFace(g.face);
  // An unknown face gives 0 rather than a crash, and the comparison in the calling test then
  // fails.
  if (!face) return 0;
  hb_blob_t* blob = hb_blob_create_from_file(face->path.c_str());
  hb_face_t* hface = hb_face_create(blob, face->index);
  hb_font_t* font = hb_font_create(hface);
  // A new HarfBuzz font is scaled to its units per em, so the advance comes in font units. An
  // advance of 1024 in a face of 2048 units is 5 pt at 10 pt.
  const double advance =
      hb_font_get_glyph_h_advance(font, g.index) * points / hb_face_get_upem(hface);
  hb_font_destroy(font);
  hb_face_destroy(hface);
  hb_blob_destroy(blob);
  return advance;
}

// A run's `x` means its left edge, its right edge or its middle, depending on the alignment. A
// right-aligned run at 8000 that is 900 wide starts at 7100. The halving is done in double so an
// odd width keeps its half unit.
double leftOf(const TextRun& r) {
  if (r.align == TextAlign::Right) return r.x - r.width;
  if (r.align == TextAlign::Center) return r.x - r.width / 2.0;
  return r.x;
}

// The entry in `order` refers to the text by its index, so it must be made after the push. A test
// that assigns `order` as a whole has to do so before calling this, or the text's entry is lost.
void addText(Page& p, TextRun r) {
  p.texts.push_back(std::move(r));
  p.order.emplace_back(DrawKind::Text, static_cast<uint32_t>(p.texts.size() - 1));
}

// Coordinates are in points with y growing downwards from the top of the page, so they compare
// directly with engine units times `kPt`.
struct Word {
  int page;
  double xMin, yMin, xMax, yMax;
  std::string text;
};

// Reads poppler's word boxes by walking the tags in file order, taking whichever of the next page
// or word comes first. The page counter goes up before the page's words are read, so pages count
// from 1, and words come back in the order poppler lists them.
std::vector<Word> wordsOf(const std::string& pdf) {
  const std::string html = pdf + ".html";
  // The HTML is written next to the PDF, inside the test's own folder, and goes away with it.
  run("pdftotext -bbox '" + pdf + "' '" + html + "'");
  const std::string doc = slurp(html);
  std::vector<Word> words;
  const std::regex wordRe(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  int page = 0;
  size_t pos = 0;
  while (true) {
    const size_t nextPage = doc.find("<page ", pos), nextWord = doc.find("<word ", pos);
    if (nextWord == std::string::npos) break;
    if (nextPage != std::string::npos && nextPage < nextWord) {
      ++page;
      // One step past the tag's start is enough to keep the next search from finding the same tag
      // again.
      pos = nextPage + 1;
      continue;
    }
    std::smatch m;
    // The regex sees a short window instead of the whole rest of the document. The window can
    // reach into the following words, so a match counts only at position 0; otherwise a tag that
    // does not parse would be reported with its neighbour's box and text.
    const std::string rest = doc.substr(nextWord, 400);
    if (std::regex_search(rest, m, wordRe) && m.position(0) == 0) {
      std::string t = m[5];
      for (size_t at; (at = t.find("&amp;")) != std::string::npos;) t.replace(at, 5, "&");
      words.push_back(
          {page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), t});
    }
    pos = nextWord + 1;
  }
  return words;
}

// A grey page image (pdftoppm at `dpi`), row by row.
struct Gray {
  // A colour render uses the same struct with three bytes per pixel. `at` is for grey images only;
  // the colour tests compute their own index, times 3. Nothing here checks the range, so callers
  // stay within `width` and `height`.
  int width = 0, height = 0;
  std::vector<uint8_t> px;
  int at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
};

Gray render(const std::string& pdf, int page, int dpi, bool color = false) {
  const std::string stem = pdf + ".p" + std::to_string(page);
  // `page` counts from 1. With -singlefile the output is named after the stem without a page
  // number, which is why the stem carries it and two renders of one PDF do not overwrite each
  // other.
  run("pdftoppm -r " + std::to_string(dpi) + (color ? "" : " -gray") + " -f " +
      std::to_string(page) + " -l " + std::to_string(page) + " -singlefile '" + pdf + "' '" + stem +
      "'");
  std::string data = slurp(stem + (color ? ".ppm" : ".pgm"));
  Gray g;
  std::istringstream in(data);
  std::string magic;
  int maxv = 0;
  in >> magic >> g.width >> g.height >> maxv;
  // Exactly one whitespace byte separates the header from the pixels. Left unread, it would shift
  // every pixel by one byte.
  in.get();
  const size_t n = static_cast<size_t>(g.width) * g.height * (color ? 3 : 1);
  const size_t start = static_cast<size_t>(in.tellg());
  // When the file is missing or shorter than its header promises, `px` stays empty. Tests assert
  // that it is not empty before they index it.
  if (start + n <= data.size()) g.px.assign(data.begin() + start, data.begin() + start + n);
  return g;
}

// `pixel` holds the components of a single pixel, repeated over the whole image. Their number must
// suit `space`: one for grey, three for RGB, four for CMYK.
std::string makeJpeg(int w, int h, J_COLOR_SPACE space, const std::vector<uint8_t>& pixel) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The error manager has to be in place before the compressor is created, since creating it can
  // already report an error. The standard one ends the process on a fatal error, so no failure is
  // returned to the caller.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = static_cast<int>(pixel.size());
  cinfo.in_color_space = space;
  // The defaults are derived from the input colour space, so they come after it is set; the
  // quality comes after the defaults, which would otherwise overwrite it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row;
  for (int x = 0; x < w; ++x) row.insert(row.end(), pixel.begin(), pixel.end());
  // jpeg_write_scanlines advances `next_scanline`, which ends the loop. The same row is handed
  // over every time because all rows are equal.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // `buf` and `size` are final only after jpeg_finish_compress. The library allocated the buffer
  // with malloc and leaves it to the caller, so it is copied first and then freed.
  std::string out(reinterpret_cast<char*>(buf), size);
  std::free(buf);
  return out;
}

// The RGB rows are filled in even when a JPEG is given, and nothing makes the two agree. A test
// can therefore give them different colours to see which one was written.
std::shared_ptr<const Image> solidImage(int w, int h, uint8_t r, uint8_t g, uint8_t b,
                                        std::string jpeg = {}) {
  auto im = std::make_shared<Image>();
  im->width = w;
  im->height = h;
  for (int i = 0; i < w * h; ++i) im->rgb.insert(im->rgb.end(), {r, g, b});
  im->jpeg = std::move(jpeg);
  return im;
}

// Gives each test a folder of its own, a way to write pages to a finished PDF in it, and a
// structural check by qpdf. The tests then read the file back through outside tools.
class PdfWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("pdf_writer_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder may remain from an earlier process with the same id, or from a run that kept its
    // files.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // Setting the variable to anything, even an empty value, keeps the PDFs for a look by hand.
    if (!std::getenv("ECH31_KEEP_PDF_TESTS")) std::filesystem::remove_all(dir_);
  }

  // The file is complete only after `finish`, so the path is returned after it. Errors are
  // recorded with EXPECT and do not stop the test: a page that is refused shows up here first, and
  // the later checks may fail because of it.
  std::string write(const std::string& name, const std::vector<Page>& pages, int copies = 1) {
    const std::string path = (dir_ / name).string();
    PdfDocument doc(path);
    doc.setCopies(copies);
    for (const Page& p : pages) EXPECT_EQ(doc.addPage(p).message, "");
    EXPECT_EQ(doc.finish().message, "");
    return path;
  }

  // qpdf's full check passes without a warning.
  void expectClean(const std::string& pdf) {
    // Starting at -1 makes the check fail when the command could not be run at all.
    int status = -1;
    const std::string out = run("qpdf --check '" + pdf + "'", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("No syntax or stream encoding errors"), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
  }

  std::filesystem::path dir_;
  FontMetrics metrics_;
};

TEST_F(PdfWriter, EveryFaceReadsBackAndLandsWhereTheEnginePlacedIt) {
  Page p;
  int y = 800;
  // Runs are kept in the order they go down the page, 400 apart, from 800 to 10000 for the last of
  // the 24. The checks below walk the runs and poppler's words in step and rely on that order.
  std::vector<TextRun> runs;
  for (const Face& f : kFaces) {
    const ResolvedFont font = resolveFont({f.name, 10, f.weight, false, -1}, {});
    runs.push_back(shapedRun(metrics_, font, kSpanish, 500, y, TextAlign::Left));
    y += 400;
    // A right-aligned amount cut at its start, as a narrow box cuts it, and a centred one.
    runs.push_back(shapedRun(metrics_, font, "$ 12.345.678,90", 8000, y, TextAlign::Right, 3));
    y += 400;
    runs.push_back(shapedRun(metrics_, font, "Peñalisa Ltda. Café", 4250, y, TextAlign::Center));
    y += 400;
  }
  for (const TextRun& r : runs) addText(p, r);
  const std::string pdf = write("faces.pdf", {p});
  expectClean(pdf);

  const std::string text = run("pdftotext -raw '" + pdf + "' -");
  // The line break is part of what is searched, so the run must end its line: characters added
  // behind it would be noticed.
  for (const TextRun& r : runs) EXPECT_NE(text.find(r.text + "\n"), std::string::npos) << r.text;
  // Starting at character 3, the amount loses "$ 1" and is left as "2.345.678,90".
  EXPECT_NE(text.find("345.678,90"), std::string::npos);
  EXPECT_EQ(text.find("$ 1"), std::string::npos) << "the cut characters are not drawn";

  // Each word starts at its first glyph's place; a right-aligned run ends at its x.
  const std::vector<Word> words = wordsOf(pdf);
  size_t w = 0;
  for (const TextRun& r : runs) {
    SCOPED_TRACE(r.font.requested + " " + std::to_string(r.font.weight) + ": " + r.text);
    size_t start = 0;
    while (start < r.text.size()) {
      size_t end = r.text.find(' ', start);
      if (end == std::string::npos) end = r.text.size();
      const std::string word = r.text.substr(start, end - start);
      const RunGlyph* first = nullptr;
      // `start` is a byte offset into the run's own text, also for the cut run, so the glyph
      // offsets must be counted from the cut and not from the full amount.
      for (const RunGlyph& g : r.glyphs) {
        if (g.byteOffset == start) first = &g;
      }
      ASSERT_NE(first, nullptr);
      ASSERT_LT(w, words.size());
      EXPECT_EQ(words[w].text, word);
      EXPECT_NEAR(words[w].xMin, (leftOf(r) + first->x) * kPt, 0.1) << word;
      // Poppler's word box is the font's line around the baseline.
      EXPECT_LT(words[w].yMin, r.baseline * kPt);
      EXPECT_GT(words[w].yMax, r.baseline * kPt);
      // `w` goes on across runs. One word too many or too few shifts all later comparisons, and
      // the count after the loop catches extra words at the end.
      ++w;
      start = end + 1;
    }
    if (r.align == TextAlign::Right) {
      // Poppler ends a word at its last glyph's own advance (without the fixed pitch's
      // spacing): the last glyph starts its engine advance before the run's x.
      const RunGlyph& last = r.glyphs.back();
      // The left edge is `x` minus the width, so this holds only if the last glyph's place and the
      // sum of the advances agree. With x = 8000, width 900 and a last advance of 60, both sides
      // give 7940 before the conversion to points.
      EXPECT_NEAR((leftOf(r) + last.x) * kPt, (r.x - r.advances.back()) * kPt, 0.1);
      // `w` has already moved past this run, so its last word is at `w - 1`.
      EXPECT_NEAR(words[w - 1].xMax, (leftOf(r) + last.x) * kPt + fontAdvance(last, r.font.points),
                  0.1);
    }
  }
  EXPECT_EQ(w, words.size());
}

TEST_F(PdfWriter, FontsAreEmbeddedCutDownWithTheirTexts) {
  Page p;
  int y = 800;
  for (const Face& f : kFaces) {
    addText(p, shapedRun(metrics_, resolveFont({f.name, 9, f.weight, false, -1}, {}), kSpanish, 500,
                         y, TextAlign::Left));
    y += 300;
  }
  const std::string pdf = write("fonts.pdf", {p});
  const std::string fonts = run("pdffonts '" + pdf + "'");
  std::istringstream lines(fonts);
  std::string line;
  std::set<std::string> names;
  while (std::getline(lines, line)) {
    // Skips the table's heading and any font of another type; the count of names below would then
    // come out short.
    if (line.find("CID TrueType") == std::string::npos) continue;
    // The three columns say embedded, subset and with a Unicode map. The last is what lets the
    // text be searched and copied. The spaces are those of pdffonts' column widths.
    EXPECT_NE(line.find("Identity-H       yes yes yes"), std::string::npos) << line;
    const std::string name = line.substr(0, line.find(' '));
    // A subset's name is six letters, a plus sign and the font's name, as in "ABCDEF+Name". The
    // name proper therefore starts at position 7, and the size is asserted before position 6 is
    // read.
    ASSERT_GT(name.size(), 7u);
    EXPECT_EQ(name[6], '+') << name;  // a subset's tag
    names.insert(name.substr(7));
  }
  EXPECT_EQ(names.size(), 8u) << fonts;  // each face its own font, regular and bold
  // Eight whole font files weigh well over a megabyte; their used glyphs a few kilobytes.
  EXPECT_LT(std::filesystem::file_size(pdf), 120'000u);
}

TEST_F(PdfWriter, InkPastItsBoxIsClippedAndOnlyThen) {
  const ResolvedFont big = resolveFont({"Times New Roman", 40, 400, false, -1}, {});
  // The box is lower than the letters and ends inside the last one.
  TextRun cut = shapedRun(metrics_, big, "ÑgÁ", 1000, 2000, TextAlign::Left);
  // The box runs from 1700 to 2050 around a baseline of 2000, too low for accented capitals of 40
  // pt, and stops 150 short of the text's right end. Ink is thus cut at the top and at the right.
  cut.clip = {1000, 1700, cut.width - 150, 350};
  TextRun whole = cut;
  // The second page is the control: same glyphs at the same place, with a box far larger than they
  // are. It shows where the ink would go without the cut.
  whole.clip = {0, 1000, 8500, 2000};
  Page clipped, free;
  addText(clipped, cut);
  addText(free, whole);
  const std::string pdf = write("clip.pdf", {clipped, free});
  expectClean(pdf);
  const Gray a = render(pdf, 1, 100), b = render(pdf, 2, 100);
  ASSERT_EQ(a.px.size(), b.px.size());
  ASSERT_FALSE(a.px.empty());
  auto inside = [&](int x, int y) {  // pixel centre within the box, one pixel of slack
    // At 100 dpi a pixel is 10 units wide, so the centre of pixel 100 is at 1005.
    const double tx = (x + 0.5) * 10, ty = (y + 0.5) * 10;
    return tx >= cut.clip.x - 10 && tx <= cut.clip.x + cut.clip.width + 10 &&
           ty >= cut.clip.y - 10 && ty <= cut.clip.y + cut.clip.height + 10;
  };
  int darkIn = 0, darkOut = 0, freeOut = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (inside(x, y)) {
        darkIn += a.at(x, y) < 128;
      } else {
        // Outside the box even a faint grey counts as ink, hence 250 here against 128 for the
        // solid strokes.
        darkOut += a.at(x, y) < 250;
        freeOut += b.at(x, y) < 128;
      }
    }
  }
  EXPECT_GT(darkIn, 100);
  EXPECT_EQ(darkOut, 0);
  EXPECT_GT(freeOut, 100);  // the letters do pass the box: the clip is what kept them in
}

TEST_F(PdfWriter, PicturesAreWrittenOnceAndSharedByThePages) {
  auto logo = solidImage(48, 32, 20, 60, 160);  // no JPEG: RGB rows
  // The RGB rows are black and the JPEG is red, so red on the rendered page shows that the JPEG
  // itself went in.
  auto photo = solidImage(40, 20, 0, 0, 0, makeJpeg(40, 20, JCS_RGB, {200, 30, 30}));
  std::vector<Page> pages(6);
  for (size_t k = 0; k < pages.size(); ++k) {
    Page& p = pages[k];
    p.number = static_cast<int>(k + 1);
    // The odd indexes are swapped, so pages 2, 4 and 6 are landscape. The sizes checked below are
    // those of pages 1 and 2.
    if (k % 2) std::swap(p.width, p.height);  // landscape pages too
    p.images.push_back({logo, {500, 500, 1000, 700}});
    p.images.push_back({photo, {2000, 500, 2000, 1000}});
    p.lines.push_back({500, 1400, 4000, 1400, 7, 0x808080});
    p.order = {{DrawKind::Image, 0}, {DrawKind::Image, 1}, {DrawKind::Line, 0}};
    addText(p, shapedRun(metrics_, resolveFont({"Arial", 9, 400, false, -1}, {}),
                         "Página " + std::to_string(k + 1), 500, 1800, TextAlign::Left));
  }
  const std::string pdf = write("images.pdf", pages);
  expectClean(pdf);
  const std::string info = run("pdfinfo -f 1 -l 6 '" + pdf + "'");
  EXPECT_NE(info.find("Pages:           6"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    1 size:  612 x 792 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 size:  792 x 612 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           Comprobantes de Ingreso"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         ech31"), std::string::npos) << info;

  // page num type width height color comp bpc enc interp object ID ...
  std::istringstream list(run("pdfimages -list '" + pdf + "'"));
  std::string line;
  std::map<std::string, std::set<std::string>> objectsByEncoding;
  std::set<int> pagesSeen;
  int rows = 0;
  while (std::getline(list, line)) {
    std::istringstream f(line);
    int page = 0;
    std::string num, type, width, height, color, comp, bpc, enc, interp, object;
    // The heading and its rule do not start with a number, so reading `page` fails and they are
    // passed over.
    if (!(f >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >>
          object)) {
      continue;
    }
    ++rows;
    pagesSeen.insert(page);
    EXPECT_EQ(color, "rgb") << line;
    objectsByEncoding[enc].insert(object);
  }
  // Six pages with two pictures each give twelve rows, since poppler lists a shared picture on
  // every page that uses it. The object ids tell whether it was written again.
  EXPECT_EQ(rows, 12);
  EXPECT_EQ(pagesSeen.size(), 6u);
  ASSERT_EQ(objectsByEncoding.size(), 2u);
  EXPECT_EQ(objectsByEncoding["jpeg"].size(), 1u);   // the JPEG as is, once
  EXPECT_EQ(objectsByEncoding["image"].size(), 1u);  // the RGB rows, once
  // The picture fills its box: the JPEG's red from edge to edge of it, white around.
  const Gray c = render(pdf, 1, 72, true);
  ASSERT_FALSE(c.px.empty());
  auto rgb = [&](int x, int y) {
    const size_t at = (static_cast<size_t>(y) * c.width + x) * 3;
    return std::array<int, 3>{c.px[at], c.px[at + 1], c.px[at + 2]};
  };
  // At 72 dpi, 3000 thousandths are 216 pixels and 1000 are 72: the middle of the photo's box,
  // which spans 2000 to 4000 by 500 to 1500.
  const auto mid = rgb(216, 72);  // (3000, 1000) thousandths
  EXPECT_GT(mid[0], 170);
  EXPECT_LT(mid[1], 70);
  // Pixel 126 is at 1750, past the logo's right edge at 1500 and before the photo at 2000.
  const auto between = rgb(126, 72);  // between the logo and the photo
  EXPECT_EQ(between[0] + between[1] + between[2], 3 * 255);
}

TEST_F(PdfWriter, GreyAndCmykJpegsKeepTheirColours) {
  // CMYK JPEGs hold their inks inverted (as Adobe writes them and our decoder reads them):
  // red is no cyan, full magenta and yellow, no black. Taken as they are, it would be black.
  std::string error;
  auto cmyk = decodeImageBytes(makeJpeg(16, 16, JCS_CMYK, {255, 0, 0, 255}), "cmyk", error);
  ASSERT_TRUE(cmyk) << error;
  ASSERT_EQ(cmyk->rgb[0], 255);  // what the preview shows
  auto gray = decodeImageBytes(makeJpeg(16, 16, JCS_GRAYSCALE, {60}), "gray", error);
  ASSERT_TRUE(gray) << error;
  Page p;
  // `order` stays empty on this page, and both pictures are still expected to be drawn.
  p.images.push_back({cmyk, {1000, 1000, 2000, 2000}});
  p.images.push_back({gray, {4000, 1000, 2000, 2000}});
  const std::string pdf = write("cmyk.pdf", {p});
  expectClean(pdf);
  const Gray c = render(pdf, 1, 72, true);
  ASSERT_FALSE(c.px.empty());
  auto at = [&](int x, int y, int k) {
    return static_cast<int>(c.px[(static_cast<size_t>(y) * c.width + x) * 3 + k]);
  };
  // The boxes are 2000 wide from 1000 and from 4000, so their centres are at 2000 and 5000: pixels
  // 144 and 360 at 72 dpi.
  const int rx = 144, gx = 360, y = 144;  // the centres of the two boxes, in pixels
  EXPECT_GT(at(rx, y, 0), 150);
  EXPECT_LT(at(rx, y, 1), 100);
  EXPECT_LT(at(rx, y, 2), 100);
  // All three channels must be near 60, so a colour cast fails as well as a wrong brightness. The
  // margin leaves room for JPEG loss and conversion.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(at(gx, y, k), 60, 12);
}

TEST_F(PdfWriter, LongDocumentsGrowByTheirPagesAlone) {
  // A voucher-like page: many short texts in several faces, lines and the logo.
  auto logo = solidImage(120, 60, 10, 80, 140);
  Page p;
  p.images.push_back({logo, {300, 300, 1000, 600}});
  p.order.emplace_back(DrawKind::Image, 0);
  for (int row = 0; row < 40; ++row) {
    const Face& f = kFaces[row % 8];
    addText(p, shapedRun(metrics_, resolveFont({f.name, 9, f.weight, false, -1}, {}),
                         "Fila " + std::to_string(row) + " consignación 1.234.567,89", 500,
                         1000 + row * 240, TextAlign::Left));
    p.lines.push_back({500, 1050 + row * 240, 8000, 1050 + row * 240, 7, 0});
    p.order.emplace_back(DrawKind::Line, static_cast<uint32_t>(p.lines.size() - 1));
  }
  // Both documents repeat one page, so they differ only in length. The short one's size per page
  // includes a share of fonts and logo; if those were written again as the document grows, the
  // added pages would cost more than that.
  const std::string shortPdf = write("short.pdf", std::vector<Page>(200, p));
  const std::string longPdf = write("long.pdf", std::vector<Page>(2000, p));
  expectClean(longPdf);
  const double shortSize = static_cast<double>(std::filesystem::file_size(shortPdf));
  const double longSize = static_cast<double>(std::filesystem::file_size(longPdf));
  // The 1,800 more pages cost no more each than the first 200 with the fonts and the logo.
  EXPECT_LE((longSize - shortSize) / 1800, shortSize / 200);
  const std::string info = run("pdfinfo '" + longPdf + "'");
  EXPECT_NE(info.find("Pages:           2000"), std::string::npos) << info;
}

TEST_F(PdfWriter, APageTreeLongerThanTheWritersBufferReadsBackWhole) {
  // 100,000 page objects (one page in as many copies): their list in the page tree takes
  // more than the megabyte the writer buffers, so it reaches the file in parts.
  Page p;
  addText(p, shapedRun(metrics_, resolveFont({"Arial", 10, 400, false, -1}, {}), "Recibo", 500,
                       1000, TextAlign::Left));
  const std::string pdf = write("arbol.pdf", {p}, 100000);
  expectClean(pdf);
  const std::string info = run("pdfinfo '" + pdf + "'");
  EXPECT_NE(info.find("Pages:           100000"), std::string::npos) << info;
  // The last two pages are read as well as counted, which shows that the end of the list can be
  // reached and leads to real content.
  EXPECT_NE(run("pdftotext -f 99999 -l 100000 '" + pdf + "' -").find("Recibo"), std::string::npos);
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(PdfWriter, TheSameContentGivesTheSameBytesAndItsOwnIdentifier) {
  Page p;
  addText(p, shapedRun(metrics_, resolveFont({"Arial", 10, 400, false, -1}, {}), "Recibo RC-000001",
                       500, 1000, TextAlign::Left));
  Page other = p;
  addText(other, shapedRun(metrics_, resolveFont({"Arial", 10, 400, false, -1}, {}), "RC-000002",
                           500, 2000, TextAlign::Left));
  // Written at other times and under other names.
  const std::string a = fileBytes(write("a.pdf", {p, p}));
  const std::string b = fileBytes(write("otro-nombre.pdf", {p, p}));
  const std::string c = fileBytes(write("c.pdf", {p, other}));
  EXPECT_EQ(a, b);
  auto idOf = [](const std::string& pdf) {
    const size_t at = pdf.find("/ID[<");
    // The mark is 5 characters long and the identifier follows as 32 hexadecimal digits.
    return at == std::string::npos ? std::string() : pdf.substr(at + 5, 32);
  };
  // Also rules out that the two files compared equal because both were empty.
  ASSERT_EQ(idOf(a).size(), 32u);
  EXPECT_NE(idOf(a), idOf(c));
}

TEST_F(PdfWriter, CopiesRepeatEachPageInARow) {
  Page first, second;
  addText(first, shapedRun(metrics_, resolveFont({"Arial", 10, 400, false, -1}, {}), "Primera", 500,
                           1000, TextAlign::Left));
  addText(second, shapedRun(metrics_, resolveFont({"Arial", 10, 400, false, -1}, {}), "Segunda",
                            500, 1000, TextAlign::Left));
  const std::string pdf = write("copias.pdf", {first, second}, 3);
  expectClean(pdf);
  EXPECT_NE(run("pdfinfo '" + pdf + "'").find("Pages:           6"), std::string::npos);
  std::string order;
  for (int page = 1; page <= 6; ++page) {
    const std::string text = run("pdftotext -f " + std::to_string(page) + " -l " +
                                 std::to_string(page) + " '" + pdf + "' -");
    // Any page without "Primera" counts as 2, even a blank one. Copies of the whole document one
    // after another would give "121212" instead.
    order += text.find("Primera") != std::string::npos ? "1" : "2";
  }
  EXPECT_EQ(order, "111222");
  // One copy is the document as it always was.
  EXPECT_EQ(fileBytes(write("una.pdf", {first, second}, 1)),
            fileBytes(write("sin-copias.pdf", {first, second})));
}

TEST_F(PdfWriter, FailuresAreToldAndLeaveNoDocument) {
  Page p;
  addText(p, shapedRun(metrics_, resolveFont({"Arial", 9, 400, false, -1}, {}), "Texto", 500, 800,
                       TextAlign::Left));
  {
    const std::string path = (dir_ / "missing" / "doc.pdf").string();
    PdfDocument doc(path);
    // The constructor has no way to report the missing folder, so the failure appears with the
    // first page.
    const std::string e = doc.addPage(p).message;
    EXPECT_NE(e.find("No se pudo crear el documento PDF " + path), std::string::npos) << e;
    EXPECT_EQ(doc.addPage(p).message, e);  // the same answer, nothing half done
    EXPECT_EQ(doc.finish().message, e);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  {
    const std::string path = (dir_ / "empty.pdf").string();
    PdfDocument doc(path);
    EXPECT_EQ(doc.finish().message, "");
    EXPECT_FALSE(std::filesystem::exists(path));  // no page, no file
    EXPECT_NE(doc.addPage(p).message, "");        // finished
  }
  {
    // A glyph of a face the table does not have: the page cannot be drawn right.
    const std::string path = (dir_ / "noface.pdf").string();
    PdfDocument doc(path);
    // A good page goes in first, so the failure comes in the middle of a document already begun.
    EXPECT_EQ(doc.addPage(p).message, "");
    Page bad = p;
    // `bad` is a copy, and only its first glyph is changed. The message must quote the run's text,
    // so the user can find the place.
    bad.texts[0].glyphs[0].face = 1 << 20;
    const std::string e = doc.addPage(bad).message;
    EXPECT_NE(e.find("No se pudo leer la fuente"), std::string::npos) << e;
    EXPECT_NE(e.find("«Texto»"), std::string::npos) << e;
    // The refused page is not counted, yet the error sticks: `finish` repeats it and no file with
    // just the good page is left behind.
    EXPECT_EQ(doc.pages(), 1);
    EXPECT_EQ(doc.finish().message, e);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(PdfWriter, PostScriptOutlinedFacesGoInAsOpenType) {
  const std::string file = "/usr/share/fonts/opentype/linux-libertine/LinLibertine_R.otf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not installed";
  const int face = fontFaceId(file, 0);
  ASSERT_GE(face, 0);
  ASSERT_TRUE(fontFace(face)->cff);
  // Glyphs and advances straight from the font file (the face is not in our font folder).
  hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
  hb_face_t* hface = hb_face_create(blob, 0);
  hb_font_t* hfont = hb_font_create(hface);
  const std::u32string chars = U"Señal única: ¿Año? ¡Sí! Ñandú pingüino";
  const std::string utf8 = "Señal única: ¿Año? ¡Sí! Ñandú pingüino";
  TextRun r;
  r.text = utf8;
  // Only the size is set in the run's font; the face comes from each glyph's own `face`.
  r.font.points = 12;
  r.x = 1000;
  r.baseline = 1500;
  r.clip = {0, 1000, 8500, 800};
  double x = 0;
  // Turns font units into thousandths of an inch: 12 pt are about 166.7 of them per em, so half an
  // em is about 83.3.
  const double scale = 12 * (1000.0 / 72.0) / hb_face_get_upem(hface);
  uint32_t byte = 0;
  for (char32_t c : chars) {
    hb_codepoint_t g = 0;
    ASSERT_TRUE(hb_font_get_nominal_glyph(hfont, c, &g));
    r.glyphs.push_back({g, x, 0, byte, face});
    x += hb_font_get_glyph_h_advance(hfont, g) * scale;
    // Steps by the character's length in UTF-8, so each glyph points to its first byte in `utf8`;
    // "ñ" takes two. `chars` and `utf8` must stay the same text, with no character above U+FFFF.
    byte += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
  }
  // Positions add up unrounded and only the total is rounded, so the error does not grow with the
  // length of the text.
  r.width = static_cast<int>(std::lround(x));
  hb_font_destroy(hfont);
  hb_face_destroy(hface);
  hb_blob_destroy(blob);
  Page p;
  addText(p, r);
  const std::string pdf = write("otf.pdf", {p});
  expectClean(pdf);
  // OpenType font files came with PDF 1.6: the document's catalog says so.
  const std::string trailer = run("qpdf --show-object=trailer '" + pdf + "'");
  std::smatch root;
  // The catalog's object number is not fixed, so it is taken from the trailer's /Root entry.
  ASSERT_TRUE(std::regex_search(trailer, root, std::regex(R"(/Root (\d+) 0 R)"))) << trailer;
  const std::string catalog = run("qpdf --show-object=" + root[1].str() + " '" + pdf + "'");
  EXPECT_NE(catalog.find("/Version /1.6"), std::string::npos) << catalog;
  EXPECT_NE(run("pdffonts '" + pdf + "'").find("CID Type 0C (OT)"), std::string::npos);
  EXPECT_NE(run("pdftotext '" + pdf + "' -").find(utf8), std::string::npos);
  const Gray g = render(pdf, 1, 72);
  ASSERT_FALSE(g.px.empty());
  int dark = 0;
  // One pixel is one point here. The baseline at 1500 is row 108, so the rows from 90 to 111 hold
  // the letters, from x = 72 to the run's end.
  for (int yy = 90; yy < 112; ++yy) {
    for (int xx = 72; xx < 72 + static_cast<int>(x * kPt); ++xx) dark += g.at(xx, yy) < 128;
  }
  EXPECT_GT(dark, 100);
}

}  // namespace
}  // namespace ech31
