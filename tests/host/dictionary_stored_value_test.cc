// Stored values a field cannot take: refused by name, never replaced, cut or written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/records.h"
#include "tests/host/dictionary_fixture.h"

namespace ech31 {
namespace {

using testing::DatabaseFixture;
using testing::receiptFiles;

class StoredValueTest : public DatabaseFixture {
 protected:
  bool pg() const { return GetParam() == "postgresql"; }

  // Reads the first row of `table` through a statement into the layout of `table`.
  template <typename Record>
  Status readFirst(FileId f, Record& rec) {
    Status st = db_->setSql(f, std::string("SELECT * FROM ") + fileLabel(f));
    if (!st.ok()) return st;
    return db_->next(f, rec.ref());
  }

  Status fetchReceipt(const std::string& key, CIGRecord& c) {
    c.CNSCIG = key;
    return db_->fetch(FileId::CIG, CIGRecord::layout().keys[0], c.ref());
  }

  std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    auto rows = raw("SELECT MENSAJE FROM RRU ORDER BY ID");
    for (size_t i = 1; i < rows.size(); ++i) lines.push_back(rows[i][0]);
    return lines;
  }
};

struct BadValueCase {
  std::string backend;  // "sqlite", "postgresql" or "" for both
  std::string insert;   // the receipt R1, as plain SQL
  std::string where;    // TABLE.FIELD named by the message
  std::string shown;    // the value as the message shows it
};

TEST_P(StoredValueTest, AValueItsFieldCannotTakeFailsTheReadNamingTableFieldValueAndRecord) {
  const std::string longPayer = "P-" + std::string(19, '7');
  const std::vector<BadValueCase> cases = {
      {"sqlite", "INSERT INTO CIG (CNSCIG, FCHCONSIGNA) VALUES ('R1', '2025-02-30')",
       "CIG.FCHCONSIGNA", "2025-02-30"},
      {"sqlite", "INSERT INTO CIG (CNSCIG, FCHCONSIGNA) VALUES ('R1', 'pronto')", "CIG.FCHCONSIGNA",
       "pronto"},
      {"sqlite", "INSERT INTO CIG (CNSCIG, FCHCONSIGNA) VALUES ('R1', '2025-1-5')",
       "CIG.FCHCONSIGNA", "2025-1-5"},
      {"sqlite", "INSERT INTO CIG (CNSCIG, FCHCONSIGNA) VALUES ('R1', '2025-01-05 10:30')",
       "CIG.FCHCONSIGNA", "2025-01-05 10:30"},
      {"sqlite", "INSERT INTO CIG (CNSCIG, FECHA) VALUES ('R1', '1800-12-31')", "CIG.FECHA",
       "1800-12-31"},
      {"sqlite", "INSERT INTO CIG (CNSCIG, FECHA) VALUES ('R1', 45000)", "CIG.FECHA", "45000"},
      {"postgresql", "INSERT INTO CIG (CNSCIG, FCHCONSIGNA) VALUES ('R1', 'infinity')",
       "CIG.FCHCONSIGNA", "infinity"},
      {"postgresql", "INSERT INTO CIG (CNSCIG, FCHCONSIGNA) VALUES ('R1', '-infinity')",
       "CIG.FCHCONSIGNA", "-infinity"},
      {"postgresql", "INSERT INTO CIG (CNSCIG, FECHA) VALUES ('R1', '4713-01-01 BC')", "CIG.FECHA",
       "4713-01-01 BC"},
      {"postgresql", "INSERT INTO CIG (CNSCIG, FECHA) VALUES ('R1', '58748-12-31')", "CIG.FECHA",
       "58748-12-31"},
      {"postgresql", "INSERT INTO CIG (CNSCIG, FECHA) VALUES ('R1', '1800-12-31')", "CIG.FECHA",
       "1800-12-31"},
      {"sqlite", "INSERT INTO CIG (CNSCIG, VALOR) VALUES ('R1', 'mucho')", "CIG.VALOR", "mucho"},
      {"sqlite", "INSERT INTO CIG (CNSCIG, VALOR) VALUES ('R1', '')", "CIG.VALOR", ""},
      {"", "INSERT INTO CIG (CNSCIG, IDTERCERO) VALUES ('R1', '" + longPayer + "')",
       "CIG.IDTERCERO", longPayer},
  };
  for (const BadValueCase& c : cases) {
    if (!c.backend.empty() && GetParam() != c.backend) continue;
    const std::string& insert = c.insert;
    const std::string& shown = c.shown;
    raw("DELETE FROM CIG");
    raw(insert);
    CIGRecord rec;
    const Status st = fetchReceipt("R1", rec);
    EXPECT_EQ(st.code, kBadValue) << insert.substr(0, 100);
    EXPECT_NE(st.message.find(" " + c.where + ": '" + shown + "'"), std::string::npos)
        << st.message.substr(0, 300);
    EXPECT_NE(st.message.find("CNSCIG = 'R1'"), std::string::npos) << st.message.substr(0, 300);
    EXPECT_EQ(db_->errorCode(), kBadValue);
    // The rest of the row is read.
    EXPECT_EQ(rec.CNSCIG.trimmed(), "R1");
  }
}

TEST_P(StoredValueTest, KeysAndCountersBeyondTheirFieldAreRefusedOnEveryRead) {
  // A detail row naming a 40-character invoice plus one character.
  const std::string invoice(40, 'F');
  raw("INSERT INTO CIGD (CNSCIG, CNSFCT, VALOR) VALUES ('R1', '" + invoice + "X', 10)");
  CIGDRecord d;
  Status st = readFirst(FileId::CIGD, d);
  EXPECT_EQ(st.code, kBadValue);
  EXPECT_NE(st.message.find("CIGD.CNSFCT: '" + invoice + "X'"), std::string::npos) << st.message;
  EXPECT_TRUE(d.CNSFCT.empty()) << "never cut to another invoice's key";

  // A SHORT and a LONG holding more than they can.
  raw("INSERT INTO MCH (MCPCNS, NROASIENTO, N_CUOTA) VALUES ('R1', '0001', 40000)");
  MCHRecord m;
  st = readFirst(FileId::MCH, m);
  EXPECT_EQ(st.code, kBadValue);
  EXPECT_NE(st.message.find("FUERA DEL RANGO DEL CAMPO EN MCH.N_CUOTA: '40000'"), std::string::npos)
      << st.message;
  if (!pg()) {
    raw("INSERT INTO CBTN (COMPANIA, COMPROBANTE, CONSECUTIVO) VALUES ('01', 'CI', 4294967297)");
    CBTNRecord n;
    n.COMPANIA = "01";
    n.COMPROBANTE = "CI";
    st = db_->fetch(FileId::CBTN, CBTNRecord::layout().keys[0], n.ref());
    EXPECT_EQ(st.code, kBadValue);
    EXPECT_NE(st.message.find("CBTN.CONSECUTIVO: '4294967297'"), std::string::npos) << st.message;
    EXPECT_EQ(n.CONSECUTIVO, 0) << "the numbering never starts again at 1";
  }
}

TEST_P(StoredValueTest, EmptyValuesAndShownOnlyTextsAreRead) {
  raw("INSERT INTO CIG (CNSCIG, VALOR, FECHA, FCHCONSIGNA) VALUES ('R1', 8959800.37, "
      "'2025-02-28', NULL)");
  if (!pg()) {
    raw("INSERT INTO CIG (CNSCIG, VALOR, FECHA, FCHCONSIGNA) VALUES ('R2', 12, '', '')");
  }
  CIGRecord c;
  ASSERT_TRUE(fetchReceipt("R1", c).ok()) << db_->errorText();
  EXPECT_EQ(c.VALOR, 8959800.37);
  EXPECT_EQ(c.FECHA, *parseIsoDate("2025-02-28"));
  EXPECT_EQ(c.FCHCONSIGNA.day, 0);
  if (!pg()) {
    CIGRecord c2;
    ASSERT_TRUE(fetchReceipt("R2", c2).ok()) << db_->errorText();
    EXPECT_EQ(c2.VALOR, 12.0);
    EXPECT_EQ(c2.FECHA.day, 0);
  }
  // A bank's name longer than its field is only shown: cut as an assignment cuts it.
  raw("INSERT INTO BCO (BANCO, DESCRIPCION) VALUES ('0001', '" + std::string(39, 'N') + "ÑÑÑ')");
  BCORecord b;
  b.BANCO = "0001";
  ASSERT_TRUE(db_->fetch(FileId::BCO, BCORecord::layout().keys[0], b.ref()).ok())
      << db_->errorText();
  EXPECT_EQ(b.DESCRIPCION.trimmed(), std::string(39, 'N') + "Ñ");
}

TEST_P(StoredValueTest, ObservationsLongerThanTheFieldAreReadCutAndStayWholeWhenWrittenBack) {
  const std::string notes = "Primera línea ñ\r\n" + std::string(20000, 'o') + " fin";
  raw("INSERT INTO CIG (CNSCIG, GENERADO, OBSERVACIONES) VALUES ('R1', '0', '" + notes + "')");
  raw("INSERT INTO CIG (CNSCIG, GENERADO, OBSERVACIONES) VALUES ('R2', '0', '" + notes + "')");
  CIGRecord c;
  ASSERT_TRUE(fetchReceipt("R1", c).ok()) << db_->errorText();
  EXPECT_EQ(charCount(c.OBSERVACIONES.view()), 10000u);
  c.GENERADO = "1";
  ASSERT_TRUE(db_->update(FileId::CIG, c.cref()).ok()) << db_->errorText();
  auto rows = raw("SELECT GENERADO, OBSERVACIONES FROM CIG WHERE CNSCIG = 'R1'");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0], "1");
  EXPECT_EQ(rows[1][1], notes);
  // Observations changed by the program are written as they are.
  CIGRecord d;
  ASSERT_TRUE(fetchReceipt("R2", d).ok());
  d.OBSERVACIONES = "Nueva";
  ASSERT_TRUE(db_->update(FileId::CIG, d.cref()).ok()) << db_->errorText();
  EXPECT_EQ(raw("SELECT OBSERVACIONES FROM CIG WHERE CNSCIG = 'R2'")[1][0], "Nueva");
}

TEST_P(StoredValueTest, ATransactionThatReadABadValueLogsItAndWritesNothing) {
  const std::string bad = pg() ? "infinity" : "pronto";
  raw("INSERT INTO CIG (CNSCIG, GENERADO, FCHCONSIGNA) VALUES ('R1', '0', '" + bad + "')");
  raw("INSERT INTO CIG (CNSCIG, GENERADO) VALUES ('R2', '0')");
  ASSERT_TRUE(db_->begin(receiptFiles(), std::chrono::milliseconds(1000)).ok());
  CIGRecord c;
  EXPECT_EQ(fetchReceipt("R1", c).code, kBadValue);
  // Read again: logged once.
  EXPECT_EQ(fetchReceipt("R1", c).code, kBadValue);
  c.GENERADO = "1";
  EXPECT_EQ(db_->update(FileId::CIG, c.cref()).code, kBadValue);
  MCPRecord mcp;
  mcp.MCPCNS = "R1";
  EXPECT_EQ(db_->add(FileId::MCP, mcp.cref()).code, kBadValue);
  const Status committed = db_->commit();
  EXPECT_EQ(committed.code, kBadValue);
  EXPECT_NE(committed.message.find("CIG.FCHCONSIGNA: '" + bad + "'"), std::string::npos);
  EXPECT_FALSE(db_->inTransaction());

  auto rows = raw("SELECT GENERADO, FCHCONSIGNA FROM CIG WHERE CNSCIG = 'R1'");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0], "0");
  EXPECT_EQ(rows[1][1], bad);
  EXPECT_EQ(rawCount("MCP"), 0u);
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ERROR VALOR QUE NO ES UNA FECHA EN CIG.FCHCONSIGNA: '" + bad +
                          "' (REGISTRO CNSCIG = 'R1')");

  // The next transaction starts clean.
  ASSERT_TRUE(db_->begin(receiptFiles(), std::chrono::milliseconds(1000)).ok());
  CIGRecord ok;
  ASSERT_TRUE(fetchReceipt("R2", ok).ok());
  ok.GENERADO = "1";
  EXPECT_TRUE(db_->update(FileId::CIG, ok.cref()).ok());
  EXPECT_TRUE(db_->commit().ok()) << db_->errorText();
  EXPECT_EQ(raw("SELECT GENERADO FROM CIG WHERE CNSCIG = 'R2'")[1][0], "1");
}

INSTANTIATE_TEST_SUITE_P(Backends, StoredValueTest, ::testing::Values("sqlite", "postgresql"),
                         testing::backendName);

}  // namespace
}  // namespace ech31
