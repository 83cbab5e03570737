/*
 * Builds pages in memory, turns them into metafile bytes with wmfBytes() and decodes those with
 * readWmf(), so the checks compare fields of the decoded file with values worked out from the
 * page. parse() is the usual way through both steps, and count() looks at the raw record list
 * where the number of object records matters. The last tests go through writeWmfFile() instead and
 * examine the folder it wrote to and the messages it gives on failure.
 */
#include "platform/render/wmf_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/render/cp1252.h"
#include "platform/render/wmf_format.h"
#include "platform/render/wmf_reader.h"
#include "tests/platform/wmf_test_page.h"

namespace ech31 {
namespace {

using testing::wmfTestPage;
using testing::wmfTestText;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a read error
// the caller still gets whatever was decoded, so tests check the sizes with ASSERT before they
// index.
WmfFile parse(const Page& page) {
  WmfFile f;
  const std::string error = readWmf(wmfBytes(page), f);
  EXPECT_EQ(error, "");
  return f;
}

int count(const WmfFile& f, uint16_t function) {
  int n = 0;
  for (const auto& r : f.records) n += r.function == function;
  return n;
}

TEST(Cp1252, ConvertsSpanishAndMarksWhatHasNoByte) {
  struct Case {
    std::string utf8, bytes;
  } cases[] = {
      {"abc 123", "abc 123"},
      {"ñÑáéíóúÁÉÍÓÚüÜ¿¡º", "\xF1\xD1\xE1\xE9\xED\xF3\xFA\xC1\xC9\xCD\xD3\xDA\xFC\xDC\xBF\xA1\xBA"},
      {"€ “x” – …", "\x80 \x93x\x94 \x96 \x85"},
      {"日本", "??"},           // no Windows-1252 byte
      {"a\xC3", "a?"},          // cut sequence
      {"\xE0\x80\x80", "???"},  // overlong form: each byte invalid
  };
  // What has no byte costs one question mark per character when the sequence is valid, so two
  // Japanese letters of three bytes give two, while invalid input is marked as the cases above
  // show.
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToCp1252(c.utf8), c.bytes) << c.utf8;
  }
  EXPECT_EQ(cp1252ToUtf8("\xF1\x80\x93"), "ñ€“");
  // This byte has no character in Windows-1252 and comes back as U+FFFD, the replacement
  // character, in UTF-8.
  EXPECT_EQ(cp1252ToUtf8("\x81"), "\xEF\xBF\xBD");
}

TEST(WmfWriter, HeaderAndFrameDescribeThePage) {
  Page page = wmfTestPage();
  const std::string bytes = wmfBytes(page);
  WmfFile f;
  ASSERT_EQ(readWmf(bytes, f), "");
  EXPECT_EQ(f.left, 0);
  EXPECT_EQ(f.top, 0);
  // The test page sets no size, so these are the defaults of Page: 8.5 by 11 inches at 1000 units
  // per inch.
  EXPECT_EQ(f.right, 8500);
  EXPECT_EQ(f.bottom, 11000);
  EXPECT_EQ(f.unitsPerInch, 1000);
  // The size in the standard header is counted in 16-bit words and leaves out the 22 bytes of the
  // placeable header in front of it.
  EXPECT_EQ(f.sizeWords * 2 + 22, bytes.size());
  uint32_t largest = 0;
  for (const auto& r : f.records) largest = std::max(largest, r.sizeWords);
  EXPECT_EQ(f.maxRecord, largest);
  // Slots are numbered from 0, so a highest slot of 2 needs room for 3 objects.
  EXPECT_GE(f.objects, f.highestSlot + 1);
  EXPECT_EQ(f.mapMode, wmf::kMapAnisotropic);
  EXPECT_EQ(f.bkMode, wmf::kTransparent);
  EXPECT_EQ(f.windowExtX, 8500);
  EXPECT_EQ(f.windowExtY, 11000);
  EXPECT_EQ(f.records.back().function, wmf::kEof);

  page.width = 11000;
  page.height = 8500;
  const WmfFile landscape = parse(page);
  EXPECT_EQ(landscape.right, 11000);
  EXPECT_EQ(landscape.windowExtY, 8500);
}

TEST(WmfWriter, TextsComeBackWithTheirLettersPlaceAndAdvances) {
  const WmfFile f = parse(wmfTestPage());
  ASSERT_EQ(f.texts.size(), 2u);
  const WmfText& t = f.texts[1];
  EXPECT_EQ(t.text, "Año: señor Muñoz pagó 1.500 €");
  // The UTF-8 text has 35 bytes: the three ñ and the ó take one extra each and the euro sign two.
  // In Windows-1252 they shrink to 29, the number of advances.
  EXPECT_EQ(t.bytes.size(), 29u);  // one byte per character
  EXPECT_EQ(t.x, 1000);
  EXPECT_EQ(t.y, 1500);
  EXPECT_EQ(t.options, wmf::kEtoClipped);
  // The clip box is stored as edges, not as a size: 1000 - 10 = 990, 1500 - 200 = 1300, 990 + 4000
  // = 4990 and 1300 + 260 = 1560.
  EXPECT_EQ(t.left, 990);
  EXPECT_EQ(t.top, 1300);
  EXPECT_EQ(t.right, 4990);
  EXPECT_EQ(t.bottom, 1560);
  EXPECT_EQ(t.advances, std::vector<int>(29, 90));
  // The requested name is written, not the family that stands in for it on this system.
  EXPECT_EQ(t.font.face, "Times New Roman");
  // A point is 1/72 inch, so 12 * 1000 / 72 = 166.7, rounded to 167. The minus sign asks for the
  // height of the characters instead of that of the line cell.
  EXPECT_EQ(t.font.height, -167);  // 12 points
  EXPECT_EQ(t.font.weight, 400);
  EXPECT_EQ(t.font.charset, 0);
}

TEST(WmfWriter, AlignmentIsOnTheBaselineAndFollowsTheRun) {
  struct Case {
    TextAlign align;
    uint16_t expected;
  } cases[] = {{TextAlign::Left, 24}, {TextAlign::Right, 26}, {TextAlign::Center, 30}};
  // 24 is the baseline flag; right adds 2 to it and centre adds 6. The pages here leave order
  // empty, and their text is drawn all the same.
  for (const auto& c : cases) {
    Page p;
    p.texts.push_back(wmfTestText("1.234,00", 5000, 800, c.align));
    const WmfFile f = parse(p);
    ASSERT_EQ(f.texts.size(), 1u);
    EXPECT_EQ(f.texts[0].align, c.expected);
    // x is the point the text is aligned to, so it stays the same for the three alignments and no
    // width is subtracted from it.
    EXPECT_EQ(f.texts[0].x, 5000);
  }
}

TEST(WmfWriter, FontFieldsFollowTheRun) {
  struct Case {
    std::string family, requested;
    double points;
    int weight;
    bool italic, fixed;
    std::string face;
    int height;
    uint8_t pitch;
  } cases[] = {
      {"Liberation Serif", "Times New Roman", 9, 400, false, false, "Times New Roman", -125, 0},
      {"Liberation Sans", "Arial", 10, 700, true, false, "Arial", -139, 0},
      {"Liberation Mono", "", 8, 400, false, true, "Liberation Mono", -111, 0x31},
      {"X", "Un nombre de letra muy largo que no cabe en el campo", 9, 400, false, false,
       "Un nombre de letra muy largo qu", -125, 0},
  };
  // Heights are points * 1000 / 72, rounded: 9 gives 125, 10 gives 139 and 8 gives 111. An empty
  // requested name falls back to the family. The long name is cut to 31 characters, since the
  // field has 32 bytes and the last one ends the string.
  for (const auto& c : cases) {
    Page p;
    TextRun t = wmfTestText("x", 100, 100);
    t.font.family = c.family;
    t.font.requested = c.requested;
    t.font.points = c.points;
    t.font.weight = c.weight;
    t.font.italic = c.italic;
    t.font.fixedPitch = c.fixed;
    p.texts.push_back(t);
    const WmfFile f = parse(p);
    ASSERT_EQ(f.texts.size(), 1u);
    EXPECT_EQ(f.texts[0].font.face, c.face);
    EXPECT_EQ(f.texts[0].font.height, c.height) << c.face;
    EXPECT_EQ(f.texts[0].font.weight, c.weight);
    EXPECT_EQ(f.texts[0].font.italic, c.italic);
    EXPECT_EQ(f.texts[0].font.pitchAndFamily, c.pitch);
  }
}

TEST(WmfWriter, FontObjectsAreReusedAndReplacedSafely) {
  Page p;
  TextRun a = wmfTestText("a", 100, 100);
  TextRun b = a;
  b.font.weight = 700;
  p.texts = {a, a, b, b, a};
  const WmfFile f = parse(p);
  // One font is kept at a time: repeats reuse it, but coming back to a after b creates it again.
  EXPECT_EQ(count(f, wmf::kCreateFontIndirect), 3);  // a, b, a
  EXPECT_EQ(count(f, wmf::kDeleteObject), 2);
  // Two slots are needed because the new font is created while the old one still holds its own;
  // the next font can then take the freed slot.
  EXPECT_EQ(f.objects, 2);  // the replaced font frees its slot
  ASSERT_EQ(f.texts.size(), 5u);
  EXPECT_EQ(f.texts[2].font.weight, 700);
  EXPECT_EQ(f.texts[4].font.weight, 400);
  // The replacement is selected before the old font is deleted.
  for (size_t i = 0; i + 1 < f.records.size(); ++i) {
    if (f.records[i].function == wmf::kDeleteObject) {
      EXPECT_EQ(f.records[i - 1].function, wmf::kSelectObject);
    }
  }
}

TEST(WmfWriter, ColoursLinesAndOrderAreKept) {
  Page p;
  TextRun t = wmfTestText("rojo", 100, 100);
  // Red is in the high byte. If the writer and the format disagreed on the byte order, this would
  // come back as 0x0000C0.
  t.font.color = 0xC00000;
  p.texts.push_back(t);
  p.lines.push_back({100, 200, 3000, 200, 7, 0x000000});
  p.lines.push_back({100, 300, 100, 900, 14, 0x0000FF});
  p.order = {{DrawKind::Line, 1},
             {DrawKind::Text, 0},
             {DrawKind::Line, 0},
             {DrawKind::Text, 9}};  // an index past the end is ignored
  const WmfFile f = parse(p);
  ASSERT_EQ(f.texts.size(), 1u);
  EXPECT_EQ(f.texts[0].color, 0xC00000u);
  ASSERT_EQ(f.lines.size(), 2u);
  EXPECT_EQ(f.lines[0].x1, 100);
  EXPECT_EQ(f.lines[0].y1, 300);
  EXPECT_EQ(f.lines[0].y2, 900);
  EXPECT_EQ(f.lines[0].width, 14);
  EXPECT_EQ(f.lines[0].color, 0x0000FFu);
  EXPECT_EQ(f.lines[1].x2, 3000);
  EXPECT_EQ(f.lines[1].width, 7);
  EXPECT_EQ(f.lines[1].color, 0u);
}

TEST(WmfWriter, AlternatingFontsAndPensNeverHoldMoreThanThreeSlots) {
  Page p;
  for (int i = 0; i < 20; ++i) {
    TextRun t = wmfTestText("x", 100, 100 + i);
    // Sizes go round 8, 9, 10 and pen widths alternate between 7 and 8, so each text and each line
    // needs a different object from the one before it.
    t.font.points = 8 + i % 3;
    p.texts.push_back(t);
    p.lines.push_back({0, i, 100, i, 7 + i % 2, 0});
    p.order.emplace_back(DrawKind::Text, i);
    p.order.emplace_back(DrawKind::Line, i);
  }
  const WmfFile f = parse(p);
  EXPECT_EQ(f.texts.size(), 20u);
  EXPECT_EQ(f.lines.size(), 20u);
  // One font, one pen and the replacement that exists briefly beside the one it replaces.
  EXPECT_EQ(f.objects, 3);
  EXPECT_EQ(f.highestSlot, 2);
  // For i = 19, 19 % 3 = 1 gives 9 points and 19 % 2 = 1 gives a pen of 7 + 1 = 8.
  EXPECT_EQ(f.texts[19].font.height, -125);  // 9 points
  EXPECT_EQ(f.lines[19].width, 8);
}

TEST(WmfWriter, PictureIsABottomUpBitmapStretchedToItsBox) {
  const WmfFile f = parse(wmfTestPage());
  ASSERT_EQ(f.bitmaps.size(), 1u);
  const WmfBitmap& b = f.bitmaps[0];
  EXPECT_EQ(b.x, 646);
  EXPECT_EQ(b.y, 83);
  EXPECT_EQ(b.width, 1073);
  EXPECT_EQ(b.height, 792);
  EXPECT_EQ(b.bitCount, 8);  // four colours: a palette
  EXPECT_EQ(b.sourceWidth, 2);
  EXPECT_EQ(b.sourceHeight, 2);
  // Equality also checks the row order: the four pixels differ, so a picture turned upside down
  // would not match.
  EXPECT_EQ(b.rgb, testing::wmfTestImage()->rgb);
}

// The bitmap has a palette whatever the picture: up to 256 colours every pixel keeps its
// exact colour, beyond them it takes a near one; rows are padded whatever the width.
TEST(WmfWriter, PicturesAreBitmapsWithAPaletteExactUpTo256Colours) {
  for (const int colours : {1, 255, 256, 257, 5000}) {
    SCOPED_TRACE(colours);
    auto img = std::make_shared<Image>();
    // At one byte per pixel, 101 bytes are padded to 104, the next multiple of 4. In a box one
    // inch wide this is 101 pixels per inch, below the 120 at which pictures are reduced, so the
    // size must stay.
    img->width = 101;  // rows need padding
    img->height = 50;
    img->rgb.resize(101u * 50u * 3u);
    for (size_t i = 0; i < 101u * 50u; ++i) {
      // The first two channels hold c itself, low and high byte, so different values give
      // different colours. The 5050 pixels are enough for all 5000 to appear.
      const size_t c = i % static_cast<size_t>(colours);
      img->rgb[i * 3] = static_cast<uint8_t>(c & 0xFF);
      img->rgb[i * 3 + 1] = static_cast<uint8_t>(c >> 8);
      img->rgb[i * 3 + 2] = static_cast<uint8_t>(c * 7);
    }
    Page p;
    p.images.push_back({img, {0, 0, 1000, 500}});
    const WmfFile f = parse(p);
    ASSERT_EQ(f.bitmaps.size(), 1u);
    EXPECT_EQ(f.bitmaps[0].bitCount, 8);
    ASSERT_EQ(f.bitmaps[0].rgb.size(), img->rgb.size());
    if (colours <= 256) {
      EXPECT_EQ(f.bitmaps[0].rgb, img->rgb);
      continue;
    }
    // With more colours than palette entries the pixels cannot all match, so the mean difference
    // per channel is bounded instead.
    double error = 0;
    for (size_t k = 0; k < img->rgb.size(); ++k) {
      error += std::abs(int(f.bitmaps[0].rgb[k]) - int(img->rgb[k]));
    }
    EXPECT_LT(error / static_cast<double>(img->rgb.size()), 8.0);
  }
}

TEST(WmfWriter, PictureFinerThanNeededIsReduced) {
  auto img = std::make_shared<Image>();
  img->width = 2000;
  img->height = 1000;
  img->rgb.assign(2000u * 1000u * 3u, 200);
  Page p;
  p.images.push_back({img, {0, 0, 1000, 500}});  // 120 pixels per inch: 120 x 60
  const WmfFile f = parse(p);
  ASSERT_EQ(f.bitmaps.size(), 1u);
  EXPECT_EQ(f.bitmaps[0].sourceWidth, 120);
  EXPECT_EQ(f.bitmaps[0].sourceHeight, 60);
  // A picture of one colour must keep it, however the pixels are combined.
  EXPECT_EQ(f.bitmaps[0].rgb[0], 200);
}

TEST(WmfWriter, NothingDrawableGivesAnEmptyButSoundFile) {
  Page p;
  p.texts.push_back(wmfTestText("", 0, 0));
  p.images.push_back({nullptr, {0, 0, 10, 10}});
  // Declares 5x5 pixels, which would need 75 bytes, but holds none; it is skipped like the null
  // picture and the empty text.
  auto bad = std::make_shared<Image>();
  bad->width = 5;
  bad->height = 5;  // no pixels
  p.images.push_back({bad, {0, 0, 10, 10}});
  const WmfFile f = parse(p);
  EXPECT_TRUE(f.texts.empty());
  EXPECT_TRUE(f.bitmaps.empty());
}

TEST(WmfWriter, AdvancesThatDoNotMatchTheLettersAreSpreadOverTheWidth) {
  Page p;
  TextRun t = wmfTestText("abc", 100, 100);
  t.advances = {100, 100};  // one short
  p.texts.push_back(t);
  const WmfFile f = parse(p);
  ASSERT_EQ(f.texts.size(), 1u);
  // The letters share 200, the sum of the two advances given, not the 270 in the run's width
  // field. Ends at 66.7, 133.3 and 200 round to 67, 133 and 200, so rounding does not build up.
  EXPECT_EQ(f.texts[0].advances, (std::vector<int>{67, 66, 67}));
}

class WmfFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/wmf_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // A test may leave the folder without write permission, and then its entries could not be
    // removed.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(WmfFileTest, WritesTheWholeFileAndLeavesNoTemporary) {
  const std::string path = dir_ + "/p.wmf";
  { std::ofstream(path) << "old"; }
  ASSERT_EQ(writeWmfFile(wmfTestPage(), path).message, "");
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // The page is converted a second time here, so this also relies on equal pages giving equal
  // bytes.
  EXPECT_EQ(s.str(), wmfBytes(wmfTestPage()));
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

TEST_F(WmfFileTest, UnwritablePlacesGiveASpanishMessage) {
  EXPECT_NE(writeWmfFile(wmfTestPage(), dir_ + "/falta/p.wmf").message.find("no existe"),
            std::string::npos);
  // Permission bits do not stop root, so the case makes sense for other users alone.
  if (geteuid() != 0) {
    chmod(dir_.c_str(), 0500);
    EXPECT_NE(writeWmfFile(wmfTestPage(), dir_ + "/p.wmf").message.find("permiso"),
              std::string::npos);
  }
  // The folder may still be read-only here, and the message must nevertheless be about the target
  // being a folder, not about permission.
  EXPECT_NE(writeWmfFile(wmfTestPage(), dir_).message.find("carpeta"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(dir_));
}

}  // namespace
}  // namespace ech31
