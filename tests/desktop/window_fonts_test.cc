// The windows keep the desktop's own fonts when the report's are set up before the desktop
// starts, as `run --ui qt` does (the fonts are checked before anything is posted): the
// window font, its measures and the families the desktop offers are those of a process that
// never touched the report's fonts.
#include <stdlib.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/fonts/font_check.h"
#include "platform/fonts/font_metrics.h"
#include "tests/desktop/desktop_fixture.h"

namespace ech31 {
namespace {

namespace fs = std::filesystem;

// In a process of its own: the report's fonts first when ECH31_REPORT_FIRST is set, then the
// desktop; what the desktop's font is goes to ECH31_WINDOW_FONT.
TEST(WindowFonts, DISABLED_DesktopFontOfThisProcess) {
  const char* out = std::getenv("ECH31_WINDOW_FONT");
  ASSERT_TRUE(out && *out);
  if (std::getenv("ECH31_REPORT_FIRST")) {
    ASSERT_TRUE(checkFonts().ok());
    FontMetrics metrics;
    const int id = metrics.fontId(
        resolveFont({"Garamond", 12, 700, false, -1}, {"Draft 13cpi", 9, 400, false, -1}));
    ASSERT_GT(metrics.shape(id, "Comprobante de Ingreso").width, 0);
  }
  testing::startTestDesktop();
  const QFont font = QApplication::font();
  const QFontMetrics fm(font);
  std::ofstream(out) << QFontInfo(font).family().toStdString() << "\n"
                     << fm.horizontalAdvance("Generando   Reporte") << "\n"
                     << QFontDatabase::families().size() << "\n";
}

TEST(WindowFonts, TheReportsFontsDoNotReachTheWindows) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string pattern = (fs::temp_directory_path() / "ech31-letras-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  auto desktopFont = [&](bool reportFirst) {
    const std::string file = dir + (reportFirst ? "/despues.txt" : "/solo.txt");
    const std::string cmd = std::string("env ECH31_WINDOW_FONT=") + file +
                            (reportFirst ? " ECH31_REPORT_FIRST=1 " : " ") + self +
                            " --gtest_also_run_disabled_tests"
                            " --gtest_filter=WindowFonts.DISABLED_DesktopFontOfThisProcess"
                            " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string alone = desktopFont(false);
  ASSERT_FALSE(alone.empty());
  EXPECT_EQ(desktopFont(true), alone);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ech31
