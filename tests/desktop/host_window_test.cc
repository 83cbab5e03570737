#include "platform/window/host_window.h"

#include <sqlite3.h>

#include <QAbstractButton>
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
#include "tests/desktop/desktop_fixture.h"

namespace ech31 {
namespace {

using testing::startTestDesktop;
using testing::whenShown;

// A desk with receipts in memory: records the runs it is asked for and answers `outcome`.
class MemoryDesk : public ReceiptDesk {
 public:
  std::string company() const override { return "01"; }
  std::string list(std::vector<ReceiptRow>& out) override {
    out = rows;
    return {};
  }
  BatchOutcome run(const std::vector<std::string>& keys, bool reprint) override {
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
  std::vector<std::pair<std::vector<std::string>, bool>> runs;
  BatchOutcome outcome;
  std::function<void()> during;  // called while a run goes on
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
  EXPECT_FALSE(button("generar")->isEnabled());
  desk.outcome.ran = true;
  desk.outcome.summary = "1 recibo generado, 1 con error";
  desk.outcome.failures = {{"R-003", {"ERROR BANCO NO ENCONTRADO 99"}}};
  desk.outcome.otherProblems = {"ERROR EN LA SALIDA DE LOS COMPROBANTES: disco lleno"};
  edit("pagador")->setText("norte");
  button("todos")->click();
  EXPECT_TRUE(button("generar")->isEnabled());
  EXPECT_FALSE(button("reimprimir")->isEnabled());
  // While the run goes on the window takes no input and cannot be closed under it.
  desk.during = [this] {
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
  button("todos")->click();
  button("reimprimir")->click();
  ASSERT_EQ(desk.runs.size(), 1u);
  EXPECT_EQ(desk.runs[0].first, (std::vector<std::string>{"R-004"}));
  EXPECT_TRUE(desk.runs[0].second);
}

// The host side over a demo database: the list read from it, and a run whose failed receipt
// comes back with the error-log lines written for it.
TEST(DatabaseDeskTest, ListsAndRunsWithFailuresAndTheirReasons) {
  startTestDesktop();
  std::string pattern = (std::filesystem::temp_directory_path() / "ech31-desk-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  const std::string db = dir + "/demo.db";
  std::vector<std::string> keys;
  {
    FILE* p = popen(
        (std::string(ECH31_BINARY) + " demo --db " + db + " --receipts 3 2>/dev/null").c_str(),
        "r");
    ASSERT_NE(p, nullptr);
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
      std::string k(line);
      while (!k.empty() && (k.back() == '\n' || k.back() == '\r')) k.pop_back();
      if (!k.empty()) keys.push_back(k);
    }
    ASSERT_EQ(pclose(p), 0);
  }
  ASSERT_EQ(keys.size(), 3u);
  {
    sqlite3* s = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &s), SQLITE_OK);
    std::string sql = "UPDATE CIGD SET BANCO = '99' WHERE CNSCIG = '" + keys[1] + "'";
    EXPECT_EQ(sqlite3_exec(s, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(s);
  }
  cli::DatabaseDesk desk(db, "01", "demo");
  std::vector<ReceiptRow> rows;
  ASSERT_EQ(desk.list(rows), "");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].key, keys[0]);
  EXPECT_FALSE(rows[0].payer.empty());
  EXPECT_FALSE(rows[0].date.empty());
  EXPECT_GT(rows[0].cents, 0);
  EXPECT_FALSE(rows[0].generated);
  EXPECT_EQ(rows[1].bank, "99");  // a bank without a name keeps its code

  // The device dialog (confirmed as it comes, into the test's folder) and the preview
  // (closed) are answered in their windows.
  whenShown("deviceDialog", [&](QWidget* d) {
    d->findChild<QLineEdit*>("archivo")->setText(QString::fromStdString(dir + "/salida"));
    d->findChild<QAbstractButton*>("aceptar")->click();
    whenShown("preview", [](QWidget* p) { p->findChild<QAbstractButton*>("cerrar")->click(); });
  });
  BatchOutcome out = desk.run(keys, false);
  EXPECT_TRUE(out.ran);
  EXPECT_EQ(out.summary, "2 recibos generados, 1 con error");
  ASSERT_EQ(out.failures.size(), 1u);
  EXPECT_EQ(out.failures[0].key, keys[1]);
  // Every line the run wrote to the error log is the failed receipt's.
  std::vector<std::string> logged;
  {
    sqlite3* s = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &s), SQLITE_OK);
    sqlite3_exec(
        s, "SELECT RTRIM(MENSAJE) FROM RRU ORDER BY ID",
        [](void* to, int, char** v, char**) {
          static_cast<std::vector<std::string>*>(to)->push_back(v[0] ? v[0] : "");
          return 0;
        },
        &logged, nullptr);
    sqlite3_close(s);
  }
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(out.failures[0].reasons, logged);
  EXPECT_NE(logged[0].find("NO ENCONTRAD"), std::string::npos);
  ASSERT_EQ(desk.list(rows), "");
  EXPECT_TRUE(rows[0].generated);
  EXPECT_FALSE(rows[1].generated);
  EXPECT_TRUE(rows[2].generated);

  // A user without the right: nothing runs, and the window is told why.
  cli::DatabaseDesk stranger(db, "01", "nadie");
  out = stranger.run({keys[1]}, false);
  EXPECT_FALSE(out.ran);
  EXPECT_EQ(out.summary,
            "El usuario nadie no tiene acceso a ECH31 en TESORERIA: no se generó nada.");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ech31
