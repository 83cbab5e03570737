// The vouchers printed from the window are the vouchers printed from the command line: the
// same receipts, through `ech31 run` and through the host window's run (the desktop started
// first, its fonts loaded, as `ech31 gui` does), under the C locale, a Spanish and a Turkish
// one, and with a user's own FONTCONFIG_FILE that maps the layouts' names elsewhere, give the
// same page content and the same embedded faces.
#include <stdlib.h>

#include <QAbstractButton>
#include <QFontDatabase>
#include <QLineEdit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/database.h"
#include "cli/receipt_desk.h"
#include "tests/desktop/desktop_fixture.h"

namespace ech31 {
namespace {

namespace fs = std::filesystem;
using testing::startTestDesktop;
using testing::whenShown;

std::string output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The pages as drawn: every content stream of the PDF, uncompressed, in page order.
std::string pageContent(const std::string& pdf) {
  return output("qpdf --qdf --object-streams=disable --no-original-object-ids '" + pdf +
                "' - 2>/dev/null | grep -av '^%\\|/ID \\|/CreationDate\\|/ModDate'");
}

// `pdffonts` without its object numbers.
std::string fontsOf(const std::string& pdf) {
  return output("pdffonts '" + pdf + "' 2>&1 | awk 'NR>2 {print $1, $2, $3, $4, $5, $6}'");
}

// The window's side, in a process of its own started under the locale asked for (below):
// ECH31_FACES_DB names the database, ECH31_FACES_STEM the vouchers' file stem.
TEST(VoucherFaces, DISABLED_FromTheWindow) {
  const char* db = std::getenv("ECH31_FACES_DB");
  const char* stem = std::getenv("ECH31_FACES_STEM");
  ASSERT_TRUE(db && stem);
  startTestDesktop();
  // As `gui` does: the desktop's own fonts are loaded before the report draws anything.
  ASSERT_FALSE(QFontDatabase::families().isEmpty());
  QWidget shown;
  shown.show();
  QApplication::processEvents();
  cli::DatabaseDesk desk(db, "01", cli::loginName());
  std::vector<ReceiptRow> rows;
  ASSERT_EQ(desk.list(rows).message, "");
  std::vector<std::string> keys;
  for (const ReceiptRow& r : rows) keys.push_back(r.key);
  whenShown("deviceDialog", [&](QWidget* d) {
    d->findChild<QAbstractButton*>("destino.Disco")->click();
    d->findChild<QLineEdit*>("archivo")->setText(stem);
    d->findChild<QAbstractButton*>("aceptar")->click();
    whenShown("preview", [](QWidget* p) { p->findChild<QAbstractButton*>("imprimir")->click(); });
  });
  BatchOutcome out = desk.run(keys, false);
  EXPECT_TRUE(out.ran);
  EXPECT_TRUE(out.failures.empty());
}

TEST(VoucherFaces, WindowAndCommandLinePrintTheSameFacesInEveryLocale) {
  std::string pattern = (fs::temp_directory_path() / "ech31-faces-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  // Private locales, so the test needs none installed.
  const std::string locales = dir + "/locales";
  fs::create_directories(locales);
  for (const char* name : {"es_CO", "tr_TR"}) {
    const std::string cmd = "localedef -i " + std::string(name) + " -f UTF-8 " + locales + "/" +
                            name + ".UTF-8 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // A user's own configuration that sends the layouts' serif to another face.
  const std::string userConf = dir + "/user-fonts.conf";
  std::ofstream(userConf) << "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">"
                             "<fontconfig><include ignore_missing=\"yes\">/etc/fonts/fonts.conf"
                             "</include><alias binding=\"strong\"><family>Garamond</family>"
                             "<prefer><family>DejaVu Serif</family></prefer></alias>"
                             "<alias binding=\"strong\"><family>EB Garamond</family>"
                             "<prefer><family>DejaVu Serif</family></prefer></alias>"
                             "</fontconfig>\n";
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  struct Case {
    const char* name;
    std::string env;
  };
  const Case cases[] = {
      {"C", "LC_ALL=C"},
      {"es_CO", "LC_ALL=es_CO.UTF-8 LANG=es_CO.UTF-8"},
      {"tr_TR", "LC_ALL=tr_TR.UTF-8 LANG=tr_TR.UTF-8"},
      {"tr_TR, FONTCONFIG_FILE", "LC_ALL=tr_TR.UTF-8 LANG=tr_TR.UTF-8 FONTCONFIG_FILE=" + userConf},
  };
  std::string firstContent, firstFonts;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // glibc keeps the folder list of LOCPATH it split, which the leak check would report.
    const std::string env =
        "env ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 LOCPATH=" + locales + " " +
        c.env + " ";
    const std::string base = dir + "/" + std::to_string(n++);
    for (const char* side : {"-run.db", "-gui.db"}) {
      ASSERT_EQ(std::system((std::string(ECH31_BINARY) + " demo --db " + base + side +
                             " --receipts 3 >/dev/null 2>&1")
                                .c_str()),
                0);
    }
    ASSERT_EQ(std::system((env + ECH31_BINARY + " run --db " + base +
                           "-run.db --pending --ui none --dest Disco --tmpfile " + base +
                           "-run.pdf --preview print >" + base + "-run.log 2>&1")
                              .c_str()),
              0)
        << fileText(base + "-run.log");
    ASSERT_EQ(std::system((env + "ECH31_FACES_DB=" + base + "-gui.db ECH31_FACES_STEM=" + base +
                           "-gui.pdf" + " " + self +
                           " --gtest_also_run_disabled_tests"
                           " --gtest_filter=VoucherFaces.DISABLED_FromTheWindow >" +
                           base + "-gui.log 2>&1")
                              .c_str()),
              0)
        << fileText(base + "-gui.log");
    const std::string runContent = pageContent(base + "-run.pdf");
    const std::string guiContent = pageContent(base + "-gui.pdf");
    ASSERT_FALSE(runContent.empty());
    EXPECT_TRUE(runContent == guiContent) << "the window's pages differ from the command line's";
    const std::string runFonts = fontsOf(base + "-run.pdf");
    EXPECT_EQ(runFonts, fontsOf(base + "-gui.pdf"));
    EXPECT_TRUE(runFonts.find("Garamond") != std::string::npos ||
                runFonts.find("Libertine") != std::string::npos)
        << runFonts;
    EXPECT_NE(runFonts.find("LiberationMono"), std::string::npos) << runFonts;
    EXPECT_EQ(runFonts.find("DejaVu"), std::string::npos) << runFonts;
    if (firstContent.empty()) {
      firstContent = runContent;
      firstFonts = runFonts;
    } else {
      EXPECT_TRUE(runContent == firstContent) << "the pages depend on the locale";
      EXPECT_EQ(runFonts, firstFonts);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ech31
