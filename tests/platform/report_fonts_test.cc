#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/fonts/font_config.h"
#include "platform/fonts/font_faces.h"
#include "platform/fonts/font_metrics.h"

namespace ech31 {
namespace {

// Every face the layouts name, regular and bold, is a real face of its own (no faked bold,
// no fallback) that covers the Spanish letters.
TEST(ProgramFonts, EveryFaceCoversTheSpanishLetters) {
  initFonts();
  ASSERT_FALSE(fontDir().empty()) << "scripts/fonts.sh has not prepared the font folder";
  FcConfig* config = ownFontConfig();
  ASSERT_NE(config, nullptr);
  struct Face {
    const char* requested;
    const char* families;  // acceptable families, '|' separated
  };
  const Face faces[] = {{"Arial", "Liberation Sans"},
                        {"Times New Roman", "Liberation Serif"},
                        {"Garamond", "EB Garamond|Linux Libertine O"},
                        {"Draft 13cpi", "Liberation Mono"}};
  const char32_t letters[] = {U'á', U'é', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ü', U'¿', U'¡'};
  for (const auto& f : faces) {
    for (int weight : {FC_WEIGHT_REGULAR, FC_WEIGHT_BOLD}) {
      SCOPED_TRACE(std::string(f.requested) + (weight == FC_WEIGHT_BOLD ? " bold" : " regular"));
      FcPattern* p = FcPatternCreate();
      FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(f.requested));
      FcPatternAddInteger(p, FC_WEIGHT, weight);
      FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>(kFontLanguage));
      FcConfigSubstitute(config, p, FcMatchPattern);
      FcDefaultSubstitute(p);
      FcResult result;
      FcPattern* m = FcFontMatch(config, p, &result);
      ASSERT_NE(m, nullptr);
      FcChar8* family = nullptr;
      FcPatternGetString(m, FC_FAMILY, 0, &family);
      std::string fam = family ? reinterpret_cast<char*>(family) : "";
      EXPECT_NE((std::string("|") + f.families + "|").find("|" + fam + "|"), std::string::npos)
          << fam;
      int got = 0;
      FcPatternGetInteger(m, FC_WEIGHT, 0, &got);
      EXPECT_EQ(got, weight) << "the face itself must be " << weight;
      FcCharSet* cs = nullptr;
      ASSERT_EQ(FcPatternGetCharSet(m, FC_CHARSET, 0, &cs), FcResultMatch);
      for (char32_t c : letters) EXPECT_TRUE(FcCharSetHasChar(cs, c)) << std::hex << uint32_t(c);
      FcPatternDestroy(m);
      FcPatternDestroy(p);
    }
  }
}

TEST(FontMetricsTest, AdvancesComeFromTheFontFiles) {
  FontMetrics m;
  FontSpec defaults{"Draft 13cpi", 9, 400, false, -1};
  struct Case {
    FontSpec spec;
    const char* text;
    double expected;  // thousandths of an inch
  };
  // Arial digits are 1139/2048 em; Times New Roman bold digits 1/2 em; the printer face
  // "Draft 13cpi" is set at 18 characters an inch (docs/fonts.md), another "<N>cpi" at N.
  const Case cases[] = {
      {{"Arial", 8, 0, false, -1}, "0123456789", 10 * 1139.0 / 2048 * 8000 / 72},
      {{"Times New Roman", 11, 700, false, -1}, "2024", 4 * 0.5 * 11000 / 72},
      {{}, "ABCDEFGHIJKLMNOPQR", 1000},
      {{"Draft 13cpi", 8, 700, false, -1}, "ñÑ¿¡", 4000 / 18.0},
      {{"Draft 10cpi", 9, 400, false, -1}, "ABCDEFGHIJ", 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int id = m.fontId(resolveFont(c.spec, defaults));
    const ShapedText& s = m.shape(id, c.text);
    EXPECT_NEAR(s.width, c.expected, 1.0);
    int sum = 0;
    for (int a : s.advances) sum += a;
    EXPECT_EQ(sum, s.width);
    EXPECT_EQ(s.advances.size() + 1, s.charOffsets.size());
    EXPECT_FALSE(s.glyphs.empty());
  }
}

// A Latin text is measured from its characters shaped one by one; a text with any other
// character goes through the shaper whole. Both must agree on the characters they share, in
// every face of the vouchers, so the measure does not depend on which road a text took.
TEST(FontMetricsTest, LatinTextsMeasureAsTheWholeTextShaped) {
  FontMetrics m;
  FontSpec defaults{"Draft 13cpi", 9, 400, false, -1};
  const FontSpec faces[] = {{"Garamond", 12, 700, false, -1},
                            {"Garamond", 9, 400, false, -1},
                            {"Times New Roman", 9, 400, false, -1},
                            {"Arial", 8, 700, false, -1},
                            {"Draft 13cpi", 9, 400, false, -1}};
  const char* texts[] = {"AVENIDA WAVE To. Ty. fi ffl", "Ñandú, ¿cuánto? ¡Sí! Pingüino",
                         "$ 1.234.567.890,05", "CANCELA FAC 00012345", "  dos  blancos "};
  for (const FontSpec& face : faces) {
    const int id = m.fontId(resolveFont(face, defaults));
    for (const char* text : texts) {
      SCOPED_TRACE(face.face + " / " + text);
      const ShapedText latin = m.shape(id, text);
      const ShapedText whole = m.shape(id, std::string(text) + "\u20AC");  // the euro sign
      ASSERT_EQ(latin.advances.size() + 1, whole.advances.size());
      for (size_t i = 0; i < latin.advances.size(); ++i) {
        EXPECT_EQ(latin.advances[i], whole.advances[i]) << "character " << i;
      }
      ASSERT_LE(latin.glyphs.size(), whole.glyphs.size());
      for (size_t i = 0; i < latin.glyphs.size(); ++i) {
        EXPECT_EQ(latin.glyphs[i].index, whole.glyphs[i].index);
        EXPECT_NEAR(latin.glyphs[i].x, whole.glyphs[i].x, 1e-6);
      }
    }
  }
}

TEST(FontMetricsTest, ResolutionTakesWhatTheControlLeavesOut) {
  FontSpec defaults{"Draft 13cpi", 9, 400, false, -1};
  struct Case {
    FontSpec spec;
    const char* face;
    double points;
    int weight;
    bool fixed;
  };
  const Case cases[] = {{{}, "Draft 13cpi", 9, 400, true},
                        {{"Garamond", 0, 700, false, -1}, "Garamond", 9, 700, false},
                        {{"", 12, 0, false, -1}, "Draft 13cpi", 12, 400, true},
                        {{"Arial", 8, 0, false, 0x123456}, "Arial", 8, 400, false}};
  for (const auto& c : cases) {
    ResolvedFont f = resolveFont(c.spec, defaults);
    EXPECT_EQ(f.requested, c.face);
    EXPECT_EQ(f.points, c.points);
    EXPECT_EQ(f.weight, c.weight);
    EXPECT_EQ(f.fixedPitch, c.fixed);
  }
  FontMetrics m;
  int id = m.fontId(resolveFont({"Times New Roman", 11, 700, false, -1}, defaults));
  EXPECT_EQ(m.font(id).family, "Liberation Serif");
  EXPECT_GT(m.info(id).ascent, 0);
  EXPECT_EQ(m.info(id).lineHeight, m.info(id).ascent + m.info(id).descent);
}

}  // namespace
}  // namespace ech31

namespace ech31 {
namespace {

// The face of the first glyph of `text` in font `face`, as the metrics find it.
std::string faceFileOf(const std::string& face, const char* text, int weight = 400) {
  FontMetrics m;
  const int id =
      m.fontId(resolveFont({face, 8, weight, false, -1}, {"Draft 13cpi", 9, 400, false, -1}));
  const ShapedText& s = m.shape(id, text);
  if (s.glyphs.empty()) return {};
  const FontFace* f = fontFace(m.faceOf(s.glyphs[0].font));
  return f ? std::filesystem::path(f->path).filename().string() : std::string();
}

// A font override names any face: the one the system has (DejaVu Serif comes with the test
// set-up, fonts-dejavu-core), else one of the program's of the same kind, never silently.
TEST(FontOverride, UsesTheSystemsFaceOrOneOfItsKindWithAWarning) {
  struct Case {
    const char* asked;
    const char* used;
    const char* file;  // of the face drawn
    bool warned;
  };
  const Case cases[] = {
      {"DejaVu Serif", "DejaVu Serif", "DejaVuSerif.ttf", false},
      {"dejavu sans mono", "dejavu sans mono", "DejaVuSansMono.ttf", false},
      {"Garamond", "Garamond", "", false},
      {"Nada Serif", "Liberation Serif", "LiberationSerif-Regular.ttf", true},
      {"Courier Nada", "Liberation Mono", "LiberationMono-Regular.ttf", true},
      {"Nadita", "Liberation Sans", "LiberationSans-Regular.ttf", true},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(overrideFace(c.asked, &problem), c.used) << c.asked;
    EXPECT_EQ(!problem.empty(), c.warned) << c.asked;
    if (c.warned) {
      EXPECT_NE(problem.find(c.asked), std::string::npos) << problem;
    }
    if (*c.file) {
      EXPECT_EQ(faceFileOf(c.used, "Ab"), c.file) << c.asked;
    }
  }
}

// The layout's faces are drawn from the program's own files, in regular and bold, whatever
// else the system has (its own EB Garamond, a DejaVu for every name) and whatever the locale.
TEST(ProgramFonts, LayoutFacesDrawFromTheProgramsFiles) {
  struct Case {
    const char* face;
    int weight;
    const char* files;  // acceptable, '|' separated
  };
  const Case cases[] = {
      {"Garamond", 400, "EBGaramond-Regular.ttf|LinLibertine_R.otf"},
      {"Garamond", 700, "EBGaramond-Bold.ttf|LinLibertine_RB.otf"},
      {"Arial", 700, "LiberationSans-Bold.ttf"},
      {"Times New Roman", 400, "LiberationSerif-Regular.ttf"},
      {"Draft 13cpi", 400, "LiberationMono-Regular.ttf"},
  };
  for (const Case& c : cases) {
    const std::string file = faceFileOf(c.face, "Ñandú 0123", c.weight);
    EXPECT_NE((std::string("|") + c.files + "|").find("|" + file + "|"), std::string::npos)
        << c.face << " " << c.weight << ": " << file;
  }
}

}  // namespace
}  // namespace ech31
