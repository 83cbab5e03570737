// A run from the window while another program holds what the run must lock (SQLite's write
// lock; on PostgreSQL the first receipt's row): the run waits on its own thread, the window
// thread keeps its loop (timers fire, windows repaint) and the progress window says the run
// waits for the database.
#include <libpq-fe.h>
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
#include "tests/host/dictionary_fixture.h"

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
  // Returning false passes the event on, so the widget still paints; the filter sees only events
  // of the object it is installed on.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Another connection that holds the lock the run's first receipt needs, until released.
class LockHolder {
 public:
  virtual ~LockHolder() = default;
  // True means the lock is really held. The key matters only to the PostgreSQL holder, which locks
  // a row; the SQLite one ignores it.
  virtual bool hold(const std::string& key) = 0;
  virtual void release() = 0;
};

class SqliteHolder : public LockHolder {
 public:
  explicit SqliteHolder(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
  ~SqliteHolder() override {
    release();
    sqlite3_close(db_);
  }
  bool hold(const std::string&) override {
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until the first write,
    // and the run would have nothing to wait for.
    held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    return held_;
  }
  void release() override {
    if (held_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    // Clearing the flag makes a second release, such as the destructor's, do nothing.
    held_ = false;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

class PostgresHolder : public LockHolder {
 public:
  explicit PostgresHolder(const std::string& url) : c_(PQconnectdb(url.c_str())) {}
  ~PostgresHolder() override {
    release();
    PQfinish(c_);
  }
  bool hold(const std::string& key) override {
    if (PQstatus(c_) != CONNECTION_OK || !command("BEGIN")) return false;
    const char* values[] = {key.c_str()};
    PGresult* r = PQexecParams(c_, "SELECT 1 FROM CIG WHERE CNSCIG = $1 FOR UPDATE", 1, nullptr,
                               values, nullptr, nullptr, 0);
    // The row count matters: with an unknown key the SELECT succeeds with zero rows and locks
    // nothing.
    held_ = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
    PQclear(r);
    return held_;
  }
  void release() override {
    if (held_) command("COMMIT");
    held_ = false;
  }

 private:
  bool command(const char* sql) {
    PGresult* r = PQexec(c_, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
  }
  PGconn* c_;
  bool held_ = false;
};

class LockWait : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so it needs this mutable buffer.
    std::string pattern = (fs::temp_directory_path() / "ech31-espera-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    if (GetParam() == "sqlite") {
      url = dir + "/demo.db";
      return;
    }
    const char* base = std::getenv("ECH31_TEST_PG_URL");
    if (!base || !*base) GTEST_SKIP() << "ECH31_TEST_PG_URL no está definida: se omite PostgreSQL";
    admin = base;
    // The process id keeps simultaneous test processes apart: process 4711 uses ech31_espera_4711.
    // The name stays empty for SQLite and for a skipped test, which tells TearDown there is
    // nothing to drop.
    database = "ech31_espera_" + std::to_string(getpid());
    ASSERT_TRUE(adminCommand("CREATE DATABASE " + database));
    url = testing::pgUrlWithDatabase(base, database);
  }
  void TearDown() override {
    // FORCE ends sessions still connected to the database, which would otherwise make the drop
    // fail.
    if (!database.empty()) adminCommand("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    fs::remove_all(dir);
  }
  bool adminCommand(const std::string& sql) {
    PGconn* c = PQconnectdb(admin.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(c);
    return ok;
  }
  std::unique_ptr<LockHolder> holder() {
    if (GetParam() == "sqlite") return std::make_unique<SqliteHolder>(url);
    return std::make_unique<PostgresHolder>(url);
  }

  std::string dir, url, admin, database;
};

TEST_P(LockWait, WindowsKeepPaintingWhileTheRunWaitsForTheDatabase) {
  startTestDesktop();
  ASSERT_EQ(std::system((std::string(ECH31_BINARY) + " demo --db '" + url +
                         "' --receipts 2 >/dev/null 2>&1")
                            .c_str()),
            0);
  cli::DatabaseDesk desk(url, "01", cli::loginName());
  std::vector<ReceiptRow> rows;
  ASSERT_EQ(desk.list(rows).message, "");
  std::vector<std::string> keys;
  for (const ReceiptRow& r : rows) keys.push_back(r.key);
  // Also guards keys[0] below.
  ASSERT_EQ(keys.size(), 2u);

  // Another connection holds the lock until the window thread lets it go.
  std::unique_ptr<LockHolder> lock = holder();
  // The run gets the keys in this same order, so on PostgreSQL the locked row belongs to its first
  // receipt.
  ASSERT_TRUE(lock->hold(keys[0]));
  bool held = true;
  // Called from the timer and again after the run; the flag lets only the first call through and
  // also stops the counting of waiting ticks.
  auto release = [&] {
    if (!held) return;
    held = false;
    lock->release();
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
  // While desk.run is in progress the lock is let go only from this handler, so the run can get
  // past it only if the window thread still serves its timers.
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++ticks;
    offThread |= QThread::currentThread() != qApp->thread();
    QWidget* progress = shownWindow("ProgressWindow");
    QLabel* line = progress ? progress->findChild<QLabel*>("?PROGRESS:USERSTRING") : nullptr;
    if (held && line && line->text() == "Esperando la base de datos ...") {
      ++ticksWaiting;
      // repaint() paints before it returns, unlike update(), so the difference counts this tick's
      // paint alone.
      const int before = counter.paints;
      other.repaint();
      paintsWaiting += counter.paints - before;
      // Ten ticks at 20 ms keep the run waiting for roughly 200 ms or more after the message is
      // first seen.
      if (ticksWaiting >= 10) release();
    }
    if (ticks > 1500) release();  // 30 s: the wait was never said
  });
  ticker.start();
  // Set up before desk.run, because the dialogs are answered while that call is still on the
  // stack.
  whenShown("deviceDialog", [&](QWidget* d) {
    d->findChild<QAbstractButton*>("destino.Disco")->click();
    d->findChild<QLineEdit*>("archivo")->setText(QString::fromStdString(dir + "/v.pdf"));
    d->findChild<QAbstractButton*>("aceptar")->click();
    whenShown("preview", [](QWidget* p) { p->findChild<QAbstractButton*>("imprimir")->click(); });
  });
  BatchOutcome out = desk.run(keys, false);
  ticker.stop();
  // Needed when the run ends before ten waiting ticks; otherwise it does nothing.
  release();

  EXPECT_FALSE(offThread);
  EXPECT_GE(ticksWaiting, 10) << "the progress window never said the run waits";
  EXPECT_GE(paintsWaiting, 10) << "the windows did not repaint during the wait";
  EXPECT_TRUE(out.ran);
  EXPECT_TRUE(out.failures.empty());
  // Both receipts must come out, including the one that was locked: the wait delays the run
  // without costing it a receipt.
  EXPECT_EQ(out.summary, "2 recibos generados, 0 con error");
  EXPECT_TRUE(fs::exists(dir + "/v.pdf"));
}

// The parameter doubles as the test name's suffix, so a new value may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, LockWait, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace ech31
