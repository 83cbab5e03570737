// Pictures of every window with demo data: out/screens/ for `make screenshots`
// (ECH31_SCREENS_DIR names the folder; without it they go to a temporary one and are checked
// there). Each picture must be its window's size and show more than a blank surface.
#include <sqlite3.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli/receipt_desk.h"
#include "output/layouts.h"
#include "platform/window/host_window.h"
#include "tests/desktop/desktop_fixture.h"

namespace ech31 {
namespace {

using testing::startTestDesktop;
using testing::whenShown;

class Screenshots : public ::testing::Test {
 protected:
  void SetUp() override {
    startTestDesktop();
    const char* env = std::getenv("ECH31_SCREENS_DIR");
    if (env && *env) {
      dir = env;
    } else {
      std::string p = (std::filesystem::temp_directory_path() / "ech31-screens-XXXXXX").string();
      dir = mkdtemp(p.data());
      temporary = true;
    }
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    if (temporary) std::filesystem::remove_all(dir);
  }

  // Saves the picture of `w` as NAME.png and checks it.
  void save(QWidget* w, const std::string& name) {
    QCoreApplication::processEvents();
    QImage img = w->grab().toImage();
    const std::string path = dir + "/" + name + ".png";
    ASSERT_TRUE(img.save(QString::fromStdString(path))) << path;
    QImage back(QString::fromStdString(path));
    EXPECT_EQ(back.size(), w->size() * w->devicePixelRatio()) << name;
    EXPECT_GE(testing::colours(back, 4), 4) << name << " se ve en blanco";
    saved.push_back(name);
  }

  std::string dir;
  bool temporary = false;
  std::vector<std::string> saved;
};

TEST_F(Screenshots, EveryWindowWithDemoData) {
  std::string work = (std::filesystem::temp_directory_path() / "ech31-demo-XXXXXX").string();
  work = mkdtemp(work.data());
  const std::string db = work + "/demo.db";
  std::vector<std::string> keys;
  FILE* p = popen(
      (std::string(ECH31_BINARY) + " demo --db " + db + " --receipts 6 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256];
  while (std::fgets(line, sizeof line, p)) keys.emplace_back(line);
  ASSERT_EQ(pclose(p), 0);
  ASSERT_EQ(keys.size(), 6u);

  // The progress window half way through a batch.
  uint8_t thermometer = 50;
  auto progress = makeWindowProgress()->create(progressWindowLayout(), &thermometer);
  progress->open();
  progress->setCaption("Generando   Reporte");
  progress->setText("?PROGRESS:USERSTRING", "Generando Recibo 50");
  progress->setText("?PROGRESS:PCTTEXT", " 50% Procesado");
  progress->redraw();
  save(testing::shownWindow("ProgressWindow"), "progreso");
  // As it reads while another program holds the database (voucher/batch.cc).
  progress->setText("?PROGRESS:USERSTRING", "Esperando la base de datos ...");
  progress->redraw();
  save(testing::shownWindow("ProgressWindow"), "progreso-espera");
  progress->release();

  whenShown("messageBox", [&](QWidget* w) {
    save(w, "mensaje");
    static_cast<QMessageBox*>(w)->buttons()[0]->click();
  });
  makeWindowMessageBox()->show("No existen Comprobantes para Generar", "Revise", kIconQuestion);

  // The host window: Generar on every pending receipt (one of them with a bank that does not
  // exist), the dialog and the preview on the way, the window again with the outcome, and
  // the window opened afterwards with the failed receipt and its reasons.
  {
    sqlite3* s = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &s), SQLITE_OK);
    std::string key = keys[2];
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
    const std::string sql = "UPDATE CIGD SET BANCO = '99' WHERE CNSCIG = '" + key + "'";
    EXPECT_EQ(sqlite3_exec(s, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(s);
  }
  cli::DatabaseDesk desk(db, "01", "demo");
  QWidget* host = makeHostWindow(desk);
  host->show();
  save(host, "recibos");
  whenShown("deviceDialog", [&](QWidget* d) {
    d->findChild<QLineEdit*>("archivo")->setText(QString::fromStdString(work + "/ech31"));
    save(d, "salida");
    d->findChild<QAbstractButton*>("aceptar")->click();
    whenShown("preview", [&](QWidget* pv) {
      save(pv, "vista-previa");
      pv->findChild<QAbstractButton*>("cerrar")->click();
    });
  });
  host->findChild<QAbstractButton*>("todos")->click();
  host->findChild<QAbstractButton*>("generar")->click();
  host->findChild<QComboBox*>("estado")->setCurrentIndex(2);
  save(host, "recibos-despues");
  delete host;
  host = makeHostWindow(desk);
  host->show();
  host->findChild<QComboBox*>("estado")->setCurrentIndex(2);
  save(host, "recibos-con-error");
  delete host;
  std::filesystem::remove_all(work);
  EXPECT_EQ(saved.size(), 8u);
}

// The preview of the demo batch alone, saved as ECH31_SCREEN_NAME: run in a process of its
// own by the next test, on a screen scaled twice or on a small one.
TEST_F(Screenshots, DISABLED_PreviewOnItsScreen) {
  const char* name = std::getenv("ECH31_SCREEN_NAME");
  ASSERT_TRUE(name && *name);
  std::string work = (std::filesystem::temp_directory_path() / "ech31-demo-XXXXXX").string();
  work = mkdtemp(work.data());
  const std::string db = work + "/demo.db";
  ASSERT_EQ(
      std::system((std::string(ECH31_BINARY) + " demo --db " + db + " --receipts 6 >/dev/null 2>&1")
                      .c_str()),
      0);
  cli::DatabaseDesk desk(db, "01", "demo");
  std::vector<ReceiptRow> rows;
  ASSERT_EQ(desk.list(rows).message, "");
  std::vector<std::string> keys;
  for (const ReceiptRow& r : rows) keys.push_back(r.key);
  whenShown("deviceDialog", [&](QWidget* d) {
    d->findChild<QLineEdit*>("archivo")->setText(QString::fromStdString(work + "/ech31"));
    d->findChild<QAbstractButton*>("aceptar")->click();
    whenShown("preview", [&](QWidget* pv) {
      save(pv, name);
      pv->findChild<QAbstractButton*>("cerrar")->click();
    });
  });
  desk.run(keys, false);
  std::filesystem::remove_all(work);
  EXPECT_EQ(saved.size(), 1u);
}

TEST_F(Screenshots, PreviewScaledTwiceAndOnASmallScreen) {
  // Screens for the offscreen platform: a small one, and one of twice its pixels that is
  // scaled twice (the same room for windows, drawn with four pixels for each).
  auto screen = [&](const std::string& name, int width, int height) {
    const std::string path = dir + "/" + name + ".json";
    std::ofstream(path) << R"({"screens": [{"name": ")" << name << R"(", "x": 0, "y": 0, "width": )"
                        << width << R"(, "height": )" << height
                        << R"(, "logicalDpi": 96, "dpr": 1}]})";
    return path;
  };
  const std::string small = screen("pantalla-1024x768", 1024, 768);
  const std::string large = screen("pantalla-2048x1536", 2048, 1536);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  struct Case {
    const char* name;
    std::string env;
  };
  const Case cases[] = {
      {"vista-previa-escala-2", "QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=offscreen:configfile=" + large},
      {"vista-previa-1024x768", "QT_QPA_PLATFORM=offscreen:configfile=" + small},
  };
  for (const Case& c : cases) {
    const std::string cmd = "env ECH31_SCREENS_DIR=" + dir + " ECH31_SCREEN_NAME=" + c.name + " " +
                            c.env + " " + self +
                            " --gtest_also_run_disabled_tests"
                            " --gtest_filter=Screenshots.DISABLED_PreviewOnItsScreen >" +
                            dir + "/" + c.name + ".log 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    QImage shot(QString::fromStdString(dir + "/" + c.name + ".png"));
    EXPECT_FALSE(shot.isNull()) << c.name;
    // Both screens give 1024x768 to the windows; the scaled one has twice the pixels.
    const int ratio = std::string(c.name) == "vista-previa-escala-2" ? 2 : 1;
    EXPECT_LE(shot.width(), 1024 * ratio) << c.name;
    EXPECT_LE(shot.height(), 768 * ratio) << c.name;
    EXPECT_GT(shot.width(), 900 * ratio) << c.name;
    std::filesystem::remove(dir + "/" + c.name + ".log");
  }
  std::filesystem::remove(small);
  std::filesystem::remove(large);
}

}  // namespace
}  // namespace ech31
