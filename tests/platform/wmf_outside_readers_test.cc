// Other programs must open the metafiles we write: the drawing tools of the system are the
// readers a user of the page images will meet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/render/wmf_writer.h"
#include "tests/platform/wmf_test_page.h"

namespace ech31 {
namespace {

// The shell's own lookup exits with 0 when the tool is found; its output is discarded because the
// status is enough.
bool have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string withoutBlanks(std::string s) {
  // std::isspace() is undefined for negative values, so the bytes of accented letters must arrive
  // as unsigned char.
  std::erase_if(s, [](unsigned char c) { return std::isspace(c); });
  return s;
}

// Writes the shared test page anew for each test and keeps what the tools produce in the same
// folder, so TearDown() removes that too. A test whose tools are not installed is skipped, not
// failed.
class WmfOutsideReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/wmf_readers_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    wmf_ = dir_ + "/pagina.wmf";
    ASSERT_EQ(writeWmfFile(testing::wmfTestPage(), wmf_).message, "");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, wmf_;
};

TEST_F(WmfOutsideReaders, VectorConverterFindsTextsLineAndPicture) {
  if (!have("wmf2svg")) GTEST_SKIP() << "wmf2svg no está instalado (paquete libwmf-bin)";
  const std::string svg = dir_ + "/p.svg";
  ASSERT_EQ(std::system(("wmf2svg -o " + svg + " " + wmf_ + " >/dev/null 2>&1").c_str()), 0);
  const std::string out = slurp(svg);
  // It writes one element per character and drops letters outside ASCII.
  std::string letters;
  // Captures what stands just before a closing text tag. Joined in file order, the single letters
  // form words again and whole phrases can be searched.
  const std::regex text(">([^<]*)</text>");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), text); it != std::sregex_iterator();
       ++it) {
    letters += (*it)[1].str();
  }
  EXPECT_NE(letters.find("COMPROBANTE DE INGRESO"), std::string::npos) << letters;
  EXPECT_NE(letters.find("1.500"), std::string::npos) << letters;
  EXPECT_NE(out.find("<line"), std::string::npos);
  EXPECT_NE(out.find("<image"), std::string::npos);
  EXPECT_NE(out.find("font-family:Times"), std::string::npos);  // the face we asked for, mapped
}

TEST_F(WmfOutsideReaders, OfficeSuiteShowsTheSpanishTextInItsPdf) {
  if (!have("soffice") || !have("pdftotext")) {
    GTEST_SKIP()
        << "soffice o pdftotext no están instalados (libreoffice-draw-nogui, poppler-utils)";
  }
  // LibreOffice keeps a profile under the home folder; a private one keeps the run away from the
  // user's settings and is removed with dir_.
  const std::string home = dir_ + "/home";
  std::filesystem::create_directory(home);
  const std::string cmd = "HOME=" + home +
                          " timeout 180 soffice --headless --convert-to pdf --outdir " + dir_ +
                          " " + wmf_ + " >/dev/null 2>&1";
  // A conversion that hangs is ended after 180 seconds with a nonzero status, which fails here.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_TRUE(std::filesystem::exists(dir_ + "/pagina.pdf"));
  ASSERT_EQ(std::system(("pdftotext " + dir_ + "/pagina.pdf " + dir_ + "/t.txt").c_str()), 0);
  // Text taken from a PDF may be spaced or broken differently, so blanks are dropped here and the
  // expected strings are written without them.
  const std::string text = withoutBlanks(slurp(dir_ + "/t.txt"));
  EXPECT_NE(text.find("COMPROBANTEDEINGRESO"), std::string::npos) << text;
  EXPECT_NE(text.find("Año:señorMuñozpagó1.500€"), std::string::npos) << text;
  ASSERT_EQ(std::system(("pdfimages -list " + dir_ + "/pagina.pdf > " + dir_ + "/i.txt").c_str()),
            0);
  const std::string images = slurp(dir_ + "/i.txt");
  // Width, height and colour are neighbouring columns of this list, so the pattern finds a picture
  // that is still 2x2 in the PDF.
  EXPECT_TRUE(std::regex_search(images, std::regex(" 2 +2 +(rgb|index)"))) << images;
}

}  // namespace
}  // namespace ech31
