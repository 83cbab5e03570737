#include "platform/window/host_window.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>

#include "cli/receipt_desk.h"
#include "output/layouts.h"
#include "platform/desktop/desktop.h"
#include "tests/desktop/desktop_fixture.h"

namespace ech31 {
namespace {

using testing::startTestDesktop;
using testing::whenShown;

// A desk with receipts in memory: records the runs it is asked for and answers `outcome`.
class MemoryDesk : public ReceiptDesk {
 public:
  std::string company() const override { return "01"; }
  Status list(std::vector<ReceiptRow>& out) override {
    out = rows;
    return Status::Ok();
  }
  BatchOutcome run(const std::vector<std::string>& keys, bool reprint) override {
    if (!outcome.ran && runsOnlyWhenRan) return outcome;
    runs.push_back({keys, reprint});
    if (during) during();
    if (!outcome.ran) return outcome;
    for (ReceiptRow& r : rows) {
      if (std::find(keys.begin(), keys.end(), r.key) == keys.end()) continue;
      r.failed = false;
      for (const auto& f : outcome.failures) {
        if (f.key == r.key) {
          r.failed = true;
          r.reasons = f.reasons;
        }
      }
      if (!r.failed) r.generated = true;
    }
    return outcome;
  }
  static ReceiptRow row(const char* key, const char* date, const char* payer, const char* bank,
                        int64_t cents, bool generated) {
    ReceiptRow r;
    r.key = key;
    r.date = date;
    r.payer = payer;
    r.bank = bank;
    r.cents = cents;
    r.generated = generated;
    return r;
  }
  std::vector<ReceiptRow> rows = {
      row("R-001", "2024-01-05", "Cliente Norte", "Banco de Occidente", 150000, false),
      row("R-002", "2024-02-10", "Cliente Sur", "Banco Popular", 2500050, false),
      row("R-003", "2024-02-20", "Cliente Norte", "Banco Popular", 99, false),
      row("R-004", "2024-03-01", "Almacenes Éxito", "Banco de Occidente", 1000000000, true),
      row("R-005", "2024-03-15", "Ferretería Ñandú", "Banco Agrario", 895980000, false),
  };
  Status unprinted(std::vector<std::string>& keys, std::string& note) override {
    keys = unprintedKeys;
    note = unprintedNote;
    return Status::Ok();
  }
  std::vector<std::string> unprintedKeys;
  std::string unprintedNote;
  std::vector<std::pair<std::vector<std::string>, bool>> runs;
  BatchOutcome outcome;
  std::function<void()> during;  // called while a run goes on
  bool runsOnlyWhenRan = false;  // a run that did not happen is not recorded
};

class HostWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startTestDesktop();
    window = makeHostWindow(desk);
    window->show();
    table = window->findChild<QTableView*>("recibos");
    ASSERT_NE(table, nullptr);
  }
  void TearDown() override { delete window; }

  // The text of the cell in view at `row`, `column`.
  std::string cell(int row, int column) const {
    return table->model()->index(row, column).data().toString().toStdString();
  }
  std::vector<std::string> visibleKeys() const {
    std::vector<std::string> keys;
    for (int i = 0; i < table->model()->rowCount(); ++i) keys.push_back(cell(i, 0));
    return keys;
  }
  int rowOf(const std::string& key) const {
    for (int i = 0; i < table->model()->rowCount(); ++i) {
      if (cell(i, 0) == key) return i;
    }
    return -1;
  }
  QLineEdit* edit(const char* name) const { return window->findChild<QLineEdit*>(name); }
  QAbstractButton* button(const char* name) const {
    return window->findChild<QAbstractButton*>(name);
  }

  MemoryDesk desk;
  QWidget* window = nullptr;
  QTableView* table = nullptr;
};

TEST_F(HostWindowTest, ListsThePendingReceiptsWithTheirColumns) {
  EXPECT_EQ(window->windowTitle(), "Comprobantes de Ingreso: compañía 01");
  EXPECT_EQ(visibleKeys(), (std::vector<std::string>{"R-001", "R-002", "R-003", "R-005"}));
  const int row = rowOf("R-002");
  ASSERT_GE(row, 0);
  EXPECT_EQ(cell(row, 1), "2024-02-10");
  EXPECT_EQ(cell(row, 2), "Cliente Sur");
  EXPECT_EQ(cell(row, 3), "25.000,50");
  EXPECT_EQ(cell(row, 4), "Banco Popular");
  EXPECT_EQ(cell(row, 5), "Pendiente");
  window->findChild<QComboBox*>("estado")->setCurrentIndex(2);
  EXPECT_EQ(visibleKeys().size(), 5u);
}

TEST_F(HostWindowTest, FiltersByDatePayerAndText) {
  struct Case {
    const char *from, *to, *payer, *text;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"2024-02-01", "", "", "", {"R-002", "R-003", "R-005"}},
      {"", "2024-02-10", "", "", {"R-001", "R-002"}},
      {"", "2024-01", "", "", {"R-001"}},  // a month as the end takes all of it
      {"", "", "norte", "", {"R-001", "R-003"}},
      {"", "", "", "popular", {"R-002", "R-003"}},
      {"", "", "", "r-001", {"R-001"}},
      {"2024-02-01", "", "norte", "", {"R-003"}},
      {"", "", "nadie", "", {}},
      // Neither letter case nor accents count, in the payer and in the text.
      {"", "", "ferreteria nandu", "", {"R-005"}},
      {"", "", "FERRETERÍA", "", {"R-005"}},
      {"", "", "", "ferreteria", {"R-005"}},
      {"", "", "", "agrário", {"R-005"}},
      // An amount as typed, with or without its separators.
      {"", "", "", "8959800", {"R-005"}},
      {"", "", "", "8.959.800,00", {"R-005"}},
      {"", "", "", "8959800.00", {"R-005"}},
      {"", "", "", "8.959.800", {"R-005"}},
      {"", "", "", "25.000,50", {"R-002"}},
      {"", "", "", "25000.5", {"R-002"}},
  };
  for (const Case& c : cases) {
    edit("desde")->setText(c.from);
    edit("hasta")->setText(c.to);
    edit("pagador")->setText(c.payer);
    edit("buscar")->setText(c.text);
    EXPECT_EQ(visibleKeys(), c.keys) << c.from << "|" << c.to << "|" << c.payer << "|" << c.text;
  }
}

TEST_F(HostWindowTest, SortsByColumnAmountsAsNumbers) {
  table->sortByColumn(3, Qt::AscendingOrder);
  EXPECT_EQ(visibleKeys(), (std::vector<std::string>{"R-003", "R-001", "R-002", "R-005"}));
  table->sortByColumn(2, Qt::DescendingOrder);
  EXPECT_EQ(visibleKeys().front(), "R-005");
}

TEST_F(HostWindowTest, GenerarRunsTheSelectionInViewAndShowsTheFailures) {
  // With nothing selected there is nothing to generate.
  EXPECT_FALSE(button("generar")->isEnabled());
  desk.outcome.ran = true;
  desk.outcome.summary = "1 recibo generado, 1 con error";
  desk.outcome.failures = {{"R-003", {"ERROR BANCO NO ENCONTRADO 99"}}};
  desk.outcome.otherProblems = {"ERROR EN LA SALIDA DE LOS COMPROBANTES: disco lleno"};
  edit("pagador")->setText("norte");
  // The button selects the rows in view, so the payer filter leaves out R-002. Both selected
  // receipts are pending, which enables generar and keeps reimprimir disabled.
  button("todos")->click();
  EXPECT_TRUE(button("generar")->isEnabled());
  EXPECT_FALSE(button("reimprimir")->isEnabled());
  // While the run goes on the window takes no input and cannot be closed under it.
  desk.during = [this] {
    // These checks run inside the click on generar below, while the desk is still in run.
    EXPECT_FALSE(window->isEnabled());
    EXPECT_FALSE(window->close());
  };
  button("generar")->click();
  EXPECT_TRUE(window->isEnabled());
  ASSERT_EQ(desk.runs.size(), 1u);
  EXPECT_EQ(desk.runs[0].first, (std::vector<std::string>{"R-001", "R-003"}));
  EXPECT_FALSE(desk.runs[0].second);

  EXPECT_EQ(window->findChild<QLabel*>("resumen")->text(), "1 recibo generado, 1 con error");
  auto* failures = window->findChild<QTreeWidget*>("fallas");
  // One entry is for the failed receipt and one for the problems that belong to no receipt, with
  // the messages as children.
  ASSERT_EQ(failures->topLevelItemCount(), 2);
  EXPECT_EQ(failures->topLevelItem(0)->text(0), "Recibo R-003");
  ASSERT_EQ(failures->topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(failures->topLevelItem(0)->child(0)->text(0), "ERROR BANCO NO ENCONTRADO 99");
  EXPECT_EQ(failures->topLevelItem(1)->child(0)->text(0),
            "ERROR EN LA SALIDA DE LOS COMPROBANTES: disco lleno");
  // The list is read again: the generated receipt left the pending ones.
  EXPECT_EQ(visibleKeys(), (std::vector<std::string>{"R-003"}));
}

TEST_F(HostWindowTest, ReimprimirTakesOnlyGeneratedReceipts) {
  window->findChild<QComboBox*>("estado")->setCurrentIndex(2);
  // All four receipts are selected, yet the run must receive just R-004, the one already
  // generated, with the reprint flag set.
  button("todos")->click();
  button("reimprimir")->click();
  ASSERT_EQ(desk.runs.size(), 1u);
  EXPECT_EQ(desk.runs[0].first, (std::vector<std::string>{"R-004"}));
  EXPECT_TRUE(desk.runs[0].second);
}

// "Reimprimir no impresos" reprints what never came out, whatever is selected, and tells the
// run's own summary (with what it left out for runs still alive); with none, it says so.
TEST_F(HostWindowTest, ReimprimirNoImpresosReprintsWhatNeverCameOut) {
  button("noImpresos")->click();
  EXPECT_TRUE(desk.runs.empty());
  auto* summary = window->findChild<QLabel*>("resumen");
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->text().toStdString(), "No hay comprobantes sin imprimir.");

  desk.unprintedKeys = {"R-004"};
  desk.unprintedNote = "1 recibo omitido: su corrida X sigue en curso";
  desk.outcome.ran = true;
  desk.outcome.summary = "1 recibo reimpreso, 0 con error";
  button("todos")->click();
  button("noImpresos")->click();
  ASSERT_EQ(desk.runs.size(), 1u);
  EXPECT_EQ(desk.runs[0].first, (std::vector<std::string>{"R-004"}));
  EXPECT_TRUE(desk.runs[0].second);  // a reprint: nothing is posted
  EXPECT_EQ(summary->text().toStdString(),
            "1 recibo omitido: su corrida X sigue en curso\n1 recibo reimpreso, 0 con error");
}

TEST_F(HostWindowTest, ShowsTheCountAndTotalOfTheSelection) {
  auto* count = window->findChild<QLabel*>("cuenta");
  EXPECT_NE(count->text().indexOf("0 seleccionados"), -1) << count->text().toStdString();
  button("todos")->click();
  // 1.500,00 + 25.000,50 + 0,99 + 8.959.800,00, added in cents.
  EXPECT_EQ(count->text().toStdString(),
            "4 recibos en la lista; 4 seleccionados (4 pendientes, 0 generados), total "
            "8.986.301,49");
  edit("pagador")->setText("sur");  // what leaves the view leaves the selection
  EXPECT_NE(count->text().indexOf("1 seleccionados (1 pendientes, 0 generados), total 25.000,50"),
            -1)
      << count->text().toStdString();
}

// A failed receipt stays "Con error" with its reasons, also in a window opened afterwards,
// and has a filter of its own; generated later, it is no longer one.
TEST_F(HostWindowTest, FailuresStayVisibleAfterTheWindowIsReopened) {
  desk.outcome.ran = true;
  desk.outcome.summary = "2 recibos generados, 1 con error";
  desk.outcome.failures = {{"R-002", {"ERROR BANCO NO ENCONTRADO 99"}}};
  edit("pagador")->setText("cliente");
  button("todos")->click();
  button("generar")->click();
  delete window;
  window = makeHostWindow(desk);
  window->show();
  table = window->findChild<QTableView*>("recibos");
  ASSERT_GE(rowOf("R-002"), 0);
  EXPECT_EQ(cell(rowOf("R-002"), 5), "Con error");
  EXPECT_EQ(table->model()->index(rowOf("R-002"), 5).data(Qt::ToolTipRole).toString(),
            "ERROR BANCO NO ENCONTRADO 99");
  auto* failures = window->findChild<QTreeWidget*>("fallas");
  ASSERT_EQ(failures->topLevelItemCount(), 1);
  EXPECT_EQ(failures->topLevelItem(0)->text(0), "Recibo R-002");
  EXPECT_EQ(failures->topLevelItem(0)->child(0)->text(0), "ERROR BANCO NO ENCONTRADO 99");
  window->findChild<QComboBox*>("estado")->setCurrentText("Con error");
  EXPECT_EQ(visibleKeys(), (std::vector<std::string>{"R-002"}));

  desk.outcome.failures.clear();
  button("todos")->click();
  button("generar")->click();
  EXPECT_TRUE(visibleKeys().empty());
  window->findChild<QComboBox*>("estado")->setCurrentText("Todos");
  EXPECT_EQ(cell(rowOf("R-002"), 5), "Generado");
}

// A run that did not happen (the device dialog abandoned) leaves the selection as it was;
// while it goes on, its dialogs belong to the window.
TEST_F(HostWindowTest, AnAbandonedDialogKeepsTheSelectionAndDialogsBelongToTheWindow) {
  desk.outcome.ran = false;
  desk.outcome.summary = "Selección de salida abandonada: no se generó nada.";
  QWidget* owner = nullptr;
  desk.during = [&] { owner = dialogOwner(); };
  edit("pagador")->setText("norte");
  button("todos")->click();
  edit("pagador")->clear();
  button("generar")->click();
  EXPECT_EQ(owner, window);
  EXPECT_EQ(dialogOwner(), nullptr);
  std::vector<std::string> selected;
  for (const QModelIndex& i : table->selectionModel()->selectedRows()) {
    selected.push_back(i.data().toString().toStdString());
  }
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<std::string>{"R-001", "R-003"}));
  EXPECT_TRUE(button("generar")->isEnabled());
}

// A desk whose runs ask the device dialog in its window, as the real one does.
class DialogDesk : public MemoryDesk {
 public:
  DialogDesk() { runsOnlyWhenRan = true; }
  BatchOutcome run(const std::vector<std::string>& keys, bool reprint) override {
    DeviceChoice c;
    c.tmpfile = folder + "/lote";
    asked = askDeviceInWindow(c, nullptr);
    chosen = c;
    outcome.ran = asked;
    return MemoryDesk::run(keys, reprint);
  }
  std::string folder;
  bool asked = false;
  DeviceChoice chosen;
};

QString focused() {
  QWidget* w = QApplication::focusWidget();
  return w ? w->objectName() : QString("(nada)");
}

// From opening the window to a generated batch with the keyboard only: Tab leaves the list
// and follows the screen, and the dialog is answered by its mnemonics and default button.
TEST(HostWindowKeyboard, AWholeBatchWithTheKeyboardOnly) {
  startTestDesktop();
  DialogDesk desk;
  std::string dir = (std::filesystem::temp_directory_path() / "ech31-keys-XXXXXX").string();
  desk.folder = mkdtemp(dir.data());
  QWidget* window = makeHostWindow(desk);
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  EXPECT_EQ(focused(), "desde");
  QStringList order;
  for (int i = 0; i < 10; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order << focused();
  }
  // Generar and Reimprimir take no focus while nothing is selected.
  EXPECT_EQ(order.join(" "),
            "hasta estado pagador buscar recibos fallas todos ninguno actualizar noImpresos");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), "actualizar");  // Shift+Tab goes back the same way

  // Into the list by its label's mnemonic; everything selected; Tab leaves it whole.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
  EXPECT_EQ(focused(), "recibos");
  auto* table = window->findChild<QTableView*>("recibos");
  QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(table->selectionModel()->selectedRows().size(), 4);
  QTest::keyClick(table, Qt::Key_Tab);
  EXPECT_EQ(focused(), "fallas");
  EXPECT_EQ(table->selectionModel()->selectedRows().size(), 4);
  for (int i = 0; i < 5 && focused() != "generar"; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  ASSERT_EQ(focused(), "generar");

  testing::whenShown("deviceDialog", [](QWidget* d) {
    d->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(d));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(focused(), "destino.Disco");
    auto* disk = d->findChild<QAbstractButton*>("destino.Disco");
    EXPECT_TRUE(QTest::qWaitFor([disk] { return disk->isChecked(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // the default: Aceptar
  });
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(desk.asked);
  EXPECT_EQ(desk.chosen.destino, "Disco");
  ASSERT_EQ(desk.runs.size(), 1u);
  EXPECT_EQ(desk.runs[0].first, (std::vector<std::string>{"R-001", "R-002", "R-003", "R-005"}));

  // Enter in the list is Generar too; Escape leaves a dialog abandoned, the selection kept.
  window->findChild<QComboBox*>("estado")->setCurrentText("Todos");
  table->setFocus();
  QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
  testing::whenShown("deviceDialog", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
  QTest::keyClick(table, Qt::Key_Return);
  EXPECT_FALSE(desk.asked);
  EXPECT_EQ(desk.runs.size(), 1u);
  EXPECT_EQ(table->selectionModel()->selectedRows().size(), 5);
  delete window;
  std::filesystem::remove_all(desk.folder);
}

// Every control that takes the keyboard's focus, in each window, says what it is.
TEST(HostWindowKeyboard, EveryInteractiveControlHasAnAccessibleName) {
  startTestDesktop();
  auto unnamed = [](QWidget* top) {
    QStringList out;
    QList<QWidget*> all = top->findChildren<QWidget*>();
    all.prepend(top);
    for (QWidget* w : all) {
      if (w->focusPolicy() == Qt::NoFocus || w->focusProxy() || w->window() != top) continue;
      // Parts of a control (the line of an editable box, a list's viewport) take its name.
      QWidget* p = w->parentWidget();
      if (p && p != top && p->focusPolicy() != Qt::NoFocus && !p->accessibleName().isEmpty()) {
        continue;
      }
      if (w->accessibleName().isEmpty()) {
        out << w->metaObject()->className() + QString(":") + w->objectName();
      }
    }
    return out.join(", ").toStdString();
  };
  MemoryDesk desk;
  QWidget* window = makeHostWindow(desk);
  window->show();
  EXPECT_EQ(unnamed(window), "");
  delete window;

  DeviceChoice c;
  testing::whenShown("deviceDialog", [&](QWidget* d) {
    EXPECT_EQ(unnamed(d), "");
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(askDeviceInWindow(c, nullptr));

  testing::whenShown("messageBox", [&](QWidget* b) {
    EXPECT_EQ(unnamed(b), "");
    QTest::keyClick(b, Qt::Key_Escape);  // Escape closes it
  });
  makeWindowMessageBox()->show("No existen Comprobantes para Generar", "Revise", kIconQuestion);
  EXPECT_EQ(testing::shownWindow("messageBox"), nullptr);

  uint8_t thermometer = 0;
  auto progress = makeWindowProgress()->create(progressWindowLayout(), &thermometer);
  progress->open();
  QWidget* p = testing::shownWindow("ProgressWindow");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(unnamed(p), "");
  progress->release();
}

// A demo database on each backend: SQLite in a temporary folder, PostgreSQL in a database of
// its own on the server of ECH31_TEST_PG_URL (skipped without it), with SQL run on it
// directly as a clerk's tools would.
class DatabaseDeskTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    startTestDesktop();
    std::string pattern = (std::filesystem::temp_directory_path() / "ech31-desk-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    if (GetParam() == "sqlite") {
      db = dir + "/demo.db";
    } else {
      const char* base = std::getenv("ECH31_TEST_PG_URL");
      if (!base || !*base)
        GTEST_SKIP() << "ECH31_TEST_PG_URL no está definida: se omite PostgreSQL";
      admin = base;
      pgName = "ech31_desk_" + std::to_string(getpid());
      ASSERT_TRUE(pg(admin, "DROP DATABASE IF EXISTS " + pgName + " WITH (FORCE)"));
      ASSERT_TRUE(pg(admin, "CREATE DATABASE " + pgName));
      const size_t scheme = admin.find("://"), slash = admin.find('/', scheme + 3),
                   query = admin.find('?', scheme + 3);
      db = admin.substr(0, std::min(slash, query)) + "/" + pgName +
           (query == std::string::npos ? "" : admin.substr(query));
    }
    FILE* p = popen(
        (std::string(ECH31_BINARY) + " demo --db '" + db + "' --receipts 3 2>/dev/null").c_str(),
        "r");
    ASSERT_NE(p, nullptr);
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
      std::string k(line);
      while (!k.empty() && (k.back() == '\n' || k.back() == '\r')) k.pop_back();
      if (!k.empty()) keys.push_back(k);
    }
    ASSERT_EQ(pclose(p), 0);
    ASSERT_EQ(keys.size(), 3u);
  }
  void TearDown() override {
    if (!pgName.empty()) pg(admin, "DROP DATABASE IF EXISTS " + pgName + " WITH (FORCE)");
    std::filesystem::remove_all(dir);
  }

  // Runs `sql` on the database; the first column of each row it gives.
  std::vector<std::string> sql(const std::string& statement) {
    std::vector<std::string> out;
    if (GetParam() == "sqlite") {
      sqlite3* s = nullptr;
      EXPECT_EQ(sqlite3_open(db.c_str(), &s), SQLITE_OK);
      char* error = nullptr;
      sqlite3_exec(
          s, statement.c_str(),
          [](void* to, int, char** v, char**) {
            static_cast<std::vector<std::string>*>(to)->push_back(v[0] ? v[0] : "");
            return 0;
          },
          &out, &error);
      EXPECT_EQ(error, nullptr) << error;
      sqlite3_free(error);
      sqlite3_close(s);
    } else {
      EXPECT_TRUE(pg(db, statement, &out)) << statement;
    }
    return out;
  }
  static bool pg(const std::string& url, const std::string& statement,
                 std::vector<std::string>* rows = nullptr) {
    PGconn* c = PQconnectdb(url.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
      PGresult* r = PQexec(c, statement.c_str());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
      for (int i = 0; rows && ok && i < PQntuples(r); ++i) rows->push_back(PQgetvalue(r, i, 0));
      PQclear(r);
    }
    PQfinish(c);
    return ok;
  }
  // Runs the desk on `run`, answering the device dialog (confirmed into the test's folder)
  // and the preview (closed) in their windows.
  BatchOutcome generate(cli::DatabaseDesk& desk, const std::vector<std::string>& run) {
    whenShown("deviceDialog", [&](QWidget* d) {
      d->findChild<QLineEdit*>("archivo")->setText(QString::fromStdString(dir + "/salida"));
      d->findChild<QAbstractButton*>("aceptar")->click();
      whenShown("preview", [](QWidget* p) { p->findChild<QAbstractButton*>("cerrar")->click(); });
    });
    return desk.run(run, false);
  }

  std::string dir, db, admin, pgName;
  std::vector<std::string> keys;
};

// The host side over a demo database: the list read from it in one statement, a run whose
// failed receipt comes back with the error-log lines written for it, and that failure read
// back with the list afterwards until the receipt is generated.
TEST_P(DatabaseDeskTest, ListsAndRunsWithFailuresAndTheirReasons) {
  const std::string where = " WHERE CNSCIG = '" + keys[1] + "'";
  std::vector<std::pair<std::string, std::string>> banks;  // each detail row's, to mend it
  for (const std::string& f : sql("SELECT CNSFCT FROM CIGD" + where)) {
    banks.emplace_back(
        f, sql("SELECT RTRIM(BANCO) FROM CIGD" + where + " AND CNSFCT = '" + f + "'")[0]);
  }
  sql("UPDATE CIGD SET BANCO = '99'" + where);  // a bank that does not exist
  cli::DatabaseDesk desk(db, "01", "demo");
  std::vector<ReceiptRow> rows;
  ASSERT_EQ(desk.list(rows).message, "");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].key, keys[0]);
  EXPECT_FALSE(rows[0].payer.empty());
  EXPECT_FALSE(rows[0].date.empty());
  EXPECT_GT(rows[0].cents, 0);
  EXPECT_FALSE(rows[0].generated);
  EXPECT_FALSE(rows[0].failed);
  EXPECT_EQ(rows[1].bank, "99");  // a bank without a name keeps its code
  EXPECT_NE(rows[0].bank, "");
  EXPECT_NE(rows[0].bank, sql("SELECT BANCO FROM CIGD WHERE CNSCIG = '" + keys[0] + "'")[0]);

  BatchOutcome out = generate(desk, keys);
  EXPECT_TRUE(out.ran);
  // The command line's summary: the counts, where the reasons are, and the vouchers the
  // closed preview left unprinted with the command that prints them.
  EXPECT_EQ(out.summary.rfind("2 recibos generados, 1 con error (ver RRU: ", 0), 0u) << out.summary;
  EXPECT_NE(out.summary.find("los comprobantes no se imprimieron (vista previa cerrada): los "
                             "recibos " +
                             keys[0] + " y " + keys[2] + "; imprímalos con: "),
            std::string::npos)
      << out.summary;
  ASSERT_EQ(out.failures.size(), 1u);
  EXPECT_EQ(out.failures[0].key, keys[1]);
  // Every line the run wrote to the error log is the failed receipt's, and says so.
  std::vector<std::string> logged = sql("SELECT RTRIM(MENSAJE) FROM RRU ORDER BY ID");
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(out.failures[0].reasons, logged);
  EXPECT_NE(logged[0].find("NO ENCONTRAD"), std::string::npos);
  EXPECT_EQ(sql("SELECT DISTINCT RTRIM(CLAVE) FROM RRU"), std::vector<std::string>{keys[1]});

  // Read again, as a window opened later does: the failure and its reasons are there.
  cli::DatabaseDesk later(db, "01", "demo");
  ASSERT_EQ(later.list(rows).message, "");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].generated);
  EXPECT_FALSE(rows[0].failed);
  EXPECT_FALSE(rows[1].generated);
  EXPECT_TRUE(rows[1].failed);
  EXPECT_EQ(rows[1].reasons, logged);
  EXPECT_TRUE(rows[2].generated);

  // A user without the right: nothing runs, and the window is told why.
  cli::DatabaseDesk stranger(db, "01", "nadie");
  out = stranger.run({keys[1]}, false);
  EXPECT_FALSE(out.ran);
  EXPECT_EQ(out.summary,
            "El usuario nadie no tiene acceso a ECH31 en TESORERIA: no se generó nada.");

  // Mended and generated: no longer a failure.
  for (const auto& [f, b] : banks) {
    sql("UPDATE CIGD SET BANCO = '" + b + "'" + where + " AND CNSFCT = '" + f + "'");
  }
  out = generate(later, {keys[1]});
  EXPECT_EQ(
      out.summary.rfind("1 recibo generado, 0 con error; los comprobantes no se imprimieron", 0),
      0u)
      << out.summary;
  ASSERT_EQ(later.list(rows).message, "");
  EXPECT_TRUE(rows[1].generated);
  EXPECT_FALSE(rows[1].failed);
  EXPECT_TRUE(rows[1].reasons.empty());
}

// An error log that refuses every line (here a rule of the database; a full disk in life): the
// window still gets the failed receipt with its reasons, as the command line tells them.
TEST_P(DatabaseDeskTest, AFailureIsShownWithItsReasonsWhenTheLogRefusesThem) {
  if (GetParam() == "sqlite") {
    sql("CREATE TRIGGER rru_lleno BEFORE INSERT ON RRU BEGIN SELECT RAISE(ABORT, 'lleno'); END");
  } else {
    sql("CREATE FUNCTION rru_lleno() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'lleno'; END $$ "
        "LANGUAGE plpgsql");
    sql("CREATE TRIGGER rru_lleno BEFORE INSERT ON RRU FOR EACH ROW EXECUTE FUNCTION rru_lleno()");
  }
  sql("UPDATE CIGD SET BANCO = '99' WHERE CNSCIG = '" + keys[1] + "'");
  cli::DatabaseDesk desk(db, "01", "demo");
  BatchOutcome out = generate(desk, {keys[1]});
  EXPECT_TRUE(out.ran);
  ASSERT_EQ(out.failures.size(), 1u);
  EXPECT_EQ(out.failures[0].key, keys[1]);
  ASSERT_FALSE(out.failures[0].reasons.empty());
  EXPECT_NE(out.failures[0].reasons[0].find("NO ENCONTRAD"), std::string::npos);
  EXPECT_TRUE(sql("SELECT MENSAJE FROM RRU").empty());  // the log took none of them
}

// A log made before its column CLAVE: the list is still read, without failures.
TEST_P(DatabaseDeskTest, AnOlderLogStillGivesTheList) {
  sql("ALTER TABLE RRU DROP COLUMN CLAVE");
  cli::DatabaseDesk desk(db, "01", "demo");
  std::vector<ReceiptRow> rows;
  ASSERT_EQ(desk.list(rows).message, "");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_FALSE(rows[0].failed);
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseDeskTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
}  // namespace ech31
