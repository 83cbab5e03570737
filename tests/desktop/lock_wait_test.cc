// A run from the window while another program holds the database's write lock: the run waits
// on its own thread, the window thread keeps its loop (timers fire, windows repaint) and the
// progress window says the run waits for the database.
#include <sqlite3.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <filesystem>

#include "cli/database.h"
#include "cli/receipt_desk.h"
#include "tests/desktop/desktop_fixture.h"

namespace ech31 {
namespace {

namespace fs = std::filesystem;
using testing::shownWindow;
using testing::startTestDesktop;
using testing::whenShown;

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST(LockWait, WindowsKeepPaintingWhileTheRunWaitsForTheDatabase) {
  startTestDesktop();
  std::string pattern = (fs::temp_directory_path() / "ech31-espera-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  const std::string db = dir + "/demo.db";
  ASSERT_EQ(
      std::system((std::string(ECH31_BINARY) + " demo --db " + db + " --receipts 2 >/dev/null 2>&1")
                      .c_str()),
      0);
  cli::DatabaseDesk desk(db, "01", cli::loginName());
  std::vector<ReceiptRow> rows;
  ASSERT_EQ(desk.list(rows), "");
  std::vector<std::string> keys;
  for (const ReceiptRow& r : rows) keys.push_back(r.key);

  // Another connection holds the write lock until the window thread lets it go.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  bool held = true;
  auto release = [&] {
    if (!held) return;
    held = false;
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  };

  QWidget other;  // a window of the desktop besides the run's
  other.resize(200, 100);
  other.show();
  PaintCounter counter;
  other.installEventFilter(&counter);
  int ticks = 0, ticksWaiting = 0, paintsWaiting = 0;
  bool offThread = false;
  QTimer ticker;
  ticker.setInterval(20);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++ticks;
    offThread |= QThread::currentThread() != qApp->thread();
    QWidget* progress = shownWindow("ProgressWindow");
    QLabel* line = progress ? progress->findChild<QLabel*>("?PROGRESS:USERSTRING") : nullptr;
    if (held && line && line->text() == "Esperando la base de datos ...") {
      ++ticksWaiting;
      const int before = counter.paints;
      other.repaint();
      paintsWaiting += counter.paints - before;
      if (ticksWaiting >= 10) release();
    }
    if (ticks > 1500) release();  // 30 s: the wait was never said
  });
  ticker.start();
  whenShown("deviceDialog", [&](QWidget* d) {
    d->findChild<QAbstractButton*>("destino.Disco")->click();
    d->findChild<QLineEdit*>("archivo")->setText(QString::fromStdString(dir + "/v.pdf"));
    d->findChild<QAbstractButton*>("aceptar")->click();
    whenShown("preview", [](QWidget* p) { p->findChild<QAbstractButton*>("imprimir")->click(); });
  });
  BatchOutcome out = desk.run(keys, false);
  ticker.stop();
  release();
  sqlite3_close(holder);

  EXPECT_FALSE(offThread);
  EXPECT_GE(ticksWaiting, 10) << "the progress window never said the run waits";
  EXPECT_GE(paintsWaiting, 10) << "the windows did not repaint during the wait";
  EXPECT_TRUE(out.ran);
  EXPECT_TRUE(out.failures.empty());
  EXPECT_EQ(out.summary, "2 recibos generados, 0 con error");
  EXPECT_TRUE(fs::exists(dir + "/v.pdf"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ech31
