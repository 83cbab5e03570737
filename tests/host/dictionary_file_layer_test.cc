/*
 * Checks what callers may expect of a FileLayer, running the same tests on SQLite and on
 * PostgreSQL. Most tests write through db_ and then look from outside, with raw statements or a
 * second connection, so that what counts is the state of the database and not what the layer
 * remembers. Single calls come first: keyed reads and writes, and setSql() followed by next().
 * Transactions follow, then several connections at once, and last a process killed after a
 * rollback. Where the backends lock differently, the test branches on GetParam().
 */
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

#include "data/records.h"
#include "host/dictionary/dictionary.h"
#include "host/dictionary/sql/schema.h"
#include "tests/host/dictionary_fixture.h"

namespace ech31 {
namespace {

using testing::DatabaseFixture;
using testing::receiptFiles;

// The helpers check with ASSERT, which on failure leaves the helper and not the test that called
// it: the test is marked as failed but goes on to its next line.
class FileLayerTest : public DatabaseFixture {
 protected:
  // Sets both CNSCIG and CNSFCT, the pair by which the tests tell detail rows apart. Fields not
  // set here are stored as the record's defaults.
  void addDetail(std::string_view cig, std::string_view fct, double valor = 1.5) {
    CIGDRecord d;
    d.CNSCIG = cig;
    d.CNSFCT = fct;
    d.N_FACTURA = "F-" + std::string(fct);
    d.VALOR = valor;
    Status st = db_->add(FileId::CIGD, d.cref());
    ASSERT_TRUE(st.ok()) << st.message;
  }
  void addReceipt(std::string_view key, std::string_view generado = "0") {
    CIGRecord c;
    c.COMPANIA = "01";
    c.CNSCIG = key;
    c.GENERADO = generado;
    c.VALOR = 1234.56;
    // parseIsoDate() gives an optional, dereferenced without a check, so the literal has to be a
    // real date: 29 February exists in 2024, a leap year.
    c.FECHA = *parseIsoDate("2024-02-29");
    Status st = db_->add(FileId::CIG, c.cref());
    ASSERT_TRUE(st.ok()) << st.message;
  }
  // Reads into a CIGD buffer whatever f is, which works because next() fills by column name. A
  // refused statement gives -1, so it cannot be mistaken for a selection of no rows, which gives
  // 0.
  int countRows(FileId f, std::string_view sql) {
    CIGDRecord buf;
    if (!db_->setSql(f, sql).ok()) return -1;
    int n = 0;
    while (db_->next(f, buf.ref()).ok()) ++n;
    return n;
  }
};

TEST_P(FileLayerTest, SchemaFollowsTheLayoutsAndInitIsIdempotent) {
  for (int i = 0; i < kAllFiles; ++i) {
    const RecordLayout& l = fileLayout(static_cast<FileId>(i));
    // The first row that raw() returns holds the column names, so a table without data still gives
    // one row and data starts at rows[1].
    auto rows = raw(std::string("SELECT * FROM ") + l.label);
    ASSERT_FALSE(rows.empty()) << l.label;
    std::vector<std::string> expected;
    for (const FieldDesc& f : l.fields) expected.push_back(f.name);
    // The log table has columns of its own that its record layout does not know; they come after
    // those of the layout, in the order of kLogOwnColumns.
    if (static_cast<FileId>(i) == FileId::RRU) {
      for (const char* c : kLogOwnColumns) expected.push_back(c);
    }
    ASSERT_EQ(rows[0].size(), expected.size()) << l.label;
    for (size_t c = 0; c < expected.size(); ++c) {
      // PostgreSQL folds unquoted names to lower case, so the names are compared without regard to
      // case.
      EXPECT_TRUE(strcasecmp(rows[0][c].c_str(), expected[c].c_str()) == 0)
          << l.label << ": " << rows[0][c] << " != " << expected[c];
    }
  }
  // Starts as true so that the second initDatabase() has to set it to false itself; the database
  // already exists and nothing is to be created.
  bool created = true;
  Status st = initDatabase(url_, created);
  ASSERT_TRUE(st.ok()) << st.message;
  EXPECT_FALSE(created);
}

TEST_P(FileLayerTest, RowWithSomeColumnsOnlyReadsAsEmptyFields) {
  // Names one column only. Whatever the table holds in the others must reach the record as empty
  // text, a zero number and a date whose day is 0.
  raw("INSERT INTO CIG (CNSCIG) VALUES ('R1')");
  CIGRecord c;
  c.CNSCIG = "R1";
  ASSERT_TRUE(db_->fetch(FileId::CIG, CIGRecord::layout().keys[0], c.ref()).ok());
  EXPECT_TRUE(c.COMPANIA.empty());
  EXPECT_EQ(c.FECHA.day, 0);
  EXPECT_EQ(c.VALOR, 0.0);
}

TEST_P(FileLayerTest, OperationsOnAFileNotOpenedFail) {
  // Connects without opening a file. Each operation gets its own layer, so the error read back
  // cannot be left over from the one before.
  auto fresh = [&] {
    Status st;
    return connectFileLayer(url_, st);
  };
  CIGRecord c;
  std::vector<std::pair<const char*, std::function<Status(FileLayer&)>>> ops = {
      {"fetch", [&](FileLayer& l) { return l.fetch(FileId::CIG, c.layout().keys[0], c.ref()); }},
      {"setSql", [&](FileLayer& l) { return l.setSql(FileId::CIG, "SELECT * FROM CIG"); }},
      {"next", [&](FileLayer& l) { return l.next(FileId::CIG, c.ref()); }},
      {"update", [&](FileLayer& l) { return l.update(FileId::CIG, c.cref()); }},
      {"add", [&](FileLayer& l) { return l.add(FileId::CIG, c.cref()); }},
      {"close", [&](FileLayer& l) { return l.close(FileId::CIG); }},
      {"begin",
       [&](FileLayer& l) {
         // begin() takes a run of ids, here one. A transaction is refused when a file in its list
         // has not been opened, just like a read or a write.
         FileId f = FileId::CIG;
         return l.begin({&f, 1}, std::chrono::milliseconds(100));
       }},
  };
  for (auto& [name, op] : ops) {
    auto l = fresh();
    ASSERT_NE(l, nullptr);
    Status st = op(*l);
    EXPECT_EQ(st.code, kFileNotOpen) << name;
    EXPECT_EQ(l->errorCode(), kFileNotOpen) << name;
    EXPECT_NE(l->errorText().find("ARCHIVO NO ABIERTO"), std::string::npos) << name;
  }
  auto l = fresh();
  // use() is enough to open the file: the close() after it succeeds, where a close of a file not
  // opened fails. Once closed, the file refuses writes again.
  ASSERT_TRUE(l->use(FileId::CIG).ok());
  ASSERT_TRUE(l->close(FileId::CIG).ok());
  EXPECT_EQ(l->add(FileId::CIG, c.cref()).code, kFileNotOpen);
}

TEST_P(FileLayerTest, FetchFillsTheBufferOrClearsAllButTheKey) {
  CIGRecord c;
  c.COMPANIA = "01";
  c.CNSCIG = "R-ñ1";
  // In doubles this sum is 0.30000000000000004, not 0.3. A backend that passed the number as text
  // with 15 digits would bring back 0.3 and fail the exact comparison below.
  c.VALOR = 0.1 + 0.2;
  // Dates far apart, from 1801 to the end of year 9999, to show that the stored form covers both.
  c.FECHA = *parseIsoDate("1801-01-01");
  c.FCHCONSIGNA = *parseIsoDate("9999-12-31");
  c.OBSERVACIONES = std::string(10000, 'x');
  c.GENERADO = "1";
  ASSERT_TRUE(db_->add(FileId::CIG, c.cref()).ok());

  CIGRecord got;
  got.CNSCIG = "R-ñ1";
  ASSERT_TRUE(db_->fetch(FileId::CIG, c.layout().keys[0], got.ref()).ok());
  EXPECT_EQ(got.COMPANIA.raw(), "01");
  EXPECT_EQ(got.VALOR, 0.1 + 0.2);  // exact round trip
  EXPECT_EQ(got.FECHA, c.FECHA);
  EXPECT_EQ(got.FCHCONSIGNA, c.FCHCONSIGNA);
  EXPECT_EQ(got.OBSERVACIONES.raw().size(), 10000u);
  EXPECT_EQ(got.GENERADO.raw(), "1");

  // Starts as a copy of a full record, so that the fields found empty after the miss were emptied
  // by fetch() and not empty from the start.
  CIGRecord missing = got;
  missing.CNSCIG = "NO-EXISTE";
  Status st = db_->fetch(FileId::CIG, c.layout().keys[0], missing.ref());
  EXPECT_EQ(st.code, kNotFound);
  EXPECT_EQ(db_->errorCode(), kNotFound);
  EXPECT_EQ(missing.CNSCIG.raw(), "NO-EXISTE");
  EXPECT_TRUE(missing.COMPANIA.empty());
  EXPECT_EQ(missing.VALOR, 0.0);
  EXPECT_EQ(missing.FECHA.day, 0);

  // Trailing blanks are not significant, in the key or in the stored text.
  CIGRecord padded;
  padded.CNSCIG = "R-ñ1   ";
  EXPECT_TRUE(db_->fetch(FileId::CIG, c.layout().keys[0], padded.ref()).ok());

  // Times of day, and a date left empty.
  MCHRecord m;
  m.COMPANIA = "01";
  m.ANO = "2024";
  m.MES = "02";
  m.CUENTA = "1105";
  m.FECHA_MDF_TIME = *parseIsoTime("23:59:58");
  // A negative number and the largest 32-bit signed one must both come back unchanged.
  m.N_CUOTA = -3;
  m.CNSEMPZ = 2147483647;
  ASSERT_TRUE(db_->add(FileId::MCH, m.cref()).ok()) << db_->errorText();
  MCHRecord mg;
  // Both values are copied from m, where they kept their defaults, so a row whose identifying
  // fields were not filled in is still found again.
  mg.MCPCNS = m.MCPCNS;
  mg.NROASIENTO = m.NROASIENTO;
  ASSERT_TRUE(db_->fetch(FileId::MCH, m.layout().keys[0], mg.ref()).ok()) << db_->errorText();
  EXPECT_EQ(mg.FECHA_MDF_TIME, m.FECHA_MDF_TIME);
  // Only the time of this pair was set; its date stays empty and does not pick up a day from the
  // time.
  EXPECT_EQ(mg.FECHA_MDF_DATE.day, 0);
  EXPECT_EQ(mg.FCH_PRG_TIME.t, 0);
  EXPECT_EQ(mg.N_CUOTA, -3);
  EXPECT_EQ(mg.CNSEMPZ, 2147483647);
  EXPECT_EQ(mg.CUENTA.raw(), "1105");

  // A record of several key fields, through the dictionary's keyed read.
  Dictionary dict(db_.get());
  BCURecord b;
  b.BANCO = "07";
  b.SUCURSAL = "CENTRO";
  b.DESCRIPCION = "Sucursal Centro";
  ASSERT_TRUE(db_->add(FileId::BCU, b.cref()).ok());
  // The dictionary takes the key values from its own buffer, so they are set there before the
  // call, and the key is chosen by name. The answer is a bool in place of a Status.
  dict.BCU.BANCO = "07";
  dict.BCU.SUCURSAL = "CENTRO";
  EXPECT_TRUE(dict.fetch(FileId::BCU, "BCULLAVE"));
  EXPECT_EQ(dict.BCU.DESCRIPCION.raw(), "Sucursal Centro");
  // Changing one of the two key fields is enough to miss, and the miss empties the description
  // left by the read before.
  dict.BCU.SUCURSAL = "NORTE";
  EXPECT_FALSE(dict.fetch(FileId::BCU, "BCULLAVE"));
  EXPECT_TRUE(dict.BCU.DESCRIPCION.empty());
}

TEST_P(FileLayerTest, AddAndUpdateReportKeysAndMissingRows) {
  addReceipt("R1");
  CIGRecord c;
  c.CNSCIG = "R1";
  EXPECT_EQ(db_->add(FileId::CIG, c.cref()).code, kDuplicateKey);
  EXPECT_EQ(db_->errorCode(), kDuplicateKey);

  // c holds little more than its key until now. Reading the row first brings in COMPANIA, so that
  // the update changes GENERADO and still carries "01", as checked below.
  ASSERT_TRUE(db_->fetch(FileId::CIG, c.layout().keys[0], c.ref()).ok());
  c.GENERADO = "1";
  ASSERT_TRUE(db_->update(FileId::CIG, c.cref()).ok());
  CIGRecord again;
  again.CNSCIG = "R1";
  ASSERT_TRUE(db_->fetch(FileId::CIG, c.layout().keys[0], again.ref()).ok());
  EXPECT_EQ(again.GENERADO.raw(), "1");
  EXPECT_EQ(again.COMPANIA.raw(), "01");

  // A key with no row: update() must not insert one, and remove() must report the miss and leave
  // R1 in place.
  c.CNSCIG = "R2";
  EXPECT_EQ(db_->update(FileId::CIG, c.cref()).code, kNotFound);
  EXPECT_EQ(rawCount("CIG"), 1u);
  EXPECT_EQ(db_->remove(FileId::CIG, c.cref()).code, kNotFound);
  EXPECT_EQ(rawCount("CIG"), 1u);

  // A second unique key: MBC by CNSMBC, and by CNSCIG.
  MBCRecord m1, m2;
  m1.CNSMBC = "M1";
  m1.CNSCIG = "R1";
  m2.CNSMBC = "M2";
  m2.CNSCIG = "R2";
  ASSERT_TRUE(db_->add(FileId::MBC, m1.cref()).ok());
  ASSERT_TRUE(db_->add(FileId::MBC, m2.cref()).ok());
  // The row M2 asks for the receipt that M1 already has, so the update breaks the second key
  // though its primary key is its own.
  m2.CNSCIG = "R1";
  EXPECT_EQ(db_->update(FileId::MBC, m2.cref()).code, kDuplicateKey);
  // Now the primary key is new, but CNSCIG is still R1: an add is checked against the second key
  // as well.
  m2.CNSMBC = "M3";
  EXPECT_EQ(db_->add(FileId::MBC, m2.cref()).code, kDuplicateKey);

  // The layer still works after refused writes.
  EXPECT_TRUE(db_->fetch(FileId::CIG, c.layout().keys[0], again.ref()).ok());

  // Removing by the primary key takes that row only.
  EXPECT_TRUE(db_->remove(FileId::MBC, m1.cref()).ok()) << db_->errorText();
  // The row left is M2, with its old receipt R2, since both refused writes changed nothing.
  EXPECT_EQ(rawCount("MBC"), 1u);
  EXPECT_EQ(db_->remove(FileId::MBC, m1.cref()).code, kNotFound);
}

TEST_P(FileLayerTest, KeyedReadsAndUpdatesFollowEachKeyOfTheFile) {
  MBCRecord m1, m2;
  m1.CNSMBC = "M1";
  m1.CNSCIG = "R1";
  m1.DETALLE = "uno";
  m2.CNSMBC = "M2";
  m2.CNSCIG = "R2";
  m2.DETALLE = "dos";
  ASSERT_TRUE(db_->add(FileId::MBC, m1.cref()).ok());
  ASSERT_TRUE(db_->add(FileId::MBC, m2.cref()).ok());

  // Reads by either key, in turns, and by a key the caller makes (CNSCIG alone).
  const KeyDesc byReceipt{"POR_RECIBO", {2}, true};
  const std::vector<KeyDesc>& keys = MBCRecord::layout().keys;
  struct Read {
    const KeyDesc* key;
    const char* cnsmbc;
    const char* cnscig;
    const char* detalle;  // nullptr: not found
  };
  // The order goes back and forth between keys on purpose: a lookup prepared for one key must not
  // serve the next. byReceipt searches the same field as keys[1] but is not part of the layout, so
  // the layer has to accept a key made by its caller.
  const Read reads[] = {
      {&keys[1], "", "R2", "dos"},   {&keys[0], "M1", "", "uno"},   {&keys[1], "", "R1", "uno"},
      {&keys[0], "M2", "", "dos"},   {&byReceipt, "", "R2", "dos"}, {&keys[1], "", "R3", nullptr},
      {&keys[0], "M3", "", nullptr}, {&byReceipt, "", "R1", "uno"},
  };
  for (const Read& r : reads) {
    MBCRecord got;
    // The field that does not belong to the chosen key stays empty. If it took part in the search,
    // no row would match, as no stored row has it empty.
    got.CNSMBC = r.cnsmbc;
    got.CNSCIG = r.cnscig;
    Status st = db_->fetch(FileId::MBC, *r.key, got.ref());
    const std::string label = std::string(r.key->name) + " " + r.cnsmbc + r.cnscig;
    if (!r.detalle) {
      EXPECT_EQ(st.code, kNotFound) << label;
      continue;
    }
    ASSERT_TRUE(st.ok()) << label << ": " << st.message;
    EXPECT_EQ(got.DETALLE.raw(), r.detalle) << label;
    // The detail tells which row was found, and so which primary key it must have brought along.
    EXPECT_EQ(got.CNSMBC.raw(), std::string(r.detalle) == "uno" ? "M1" : "M2") << label;
  }

  // An update rewrites the second unique key: the row is found by its new value only.
  m2.CNSCIG = "R9";
  // The row is located by its primary key M2, while CNSCIG, itself a key, is among the values
  // rewritten from R2 to R9.
  ASSERT_TRUE(db_->update(FileId::MBC, m2.cref()).ok()) << db_->errorText();
  MBCRecord got;
  got.CNSCIG = "R9";
  ASSERT_TRUE(db_->fetch(FileId::MBC, keys[1], got.ref()).ok());
  EXPECT_EQ(got.CNSMBC.raw(), "M2");
  got.CNSCIG = "R2";
  EXPECT_EQ(db_->fetch(FileId::MBC, keys[1], got.ref()).code, kNotFound);
  // R9 now belongs to M2, so M1 cannot take it.
  m1.CNSCIG = "R9";
  EXPECT_EQ(db_->update(FileId::MBC, m1.cref()).code, kDuplicateKey);

  // A record made of its key alone is updated in place, or not found.
  ACCRecord a;
  a.USUARIO = "ana";
  a.APLICACION = "TESORERIA";
  a.PROCESO = "ECH31";
  ASSERT_TRUE(db_->add(FileId::ACC, a.cref()).ok());
  // No column outside the key is left to change, yet the call must still tell a row that exists
  // from one that does not.
  EXPECT_TRUE(db_->update(FileId::ACC, a.cref()).ok()) << db_->errorText();
  EXPECT_EQ(rawCount("ACC"), 1u);
  a.PROCESO = "OTRO";
  EXPECT_EQ(db_->update(FileId::ACC, a.cref()).code, kNotFound);
}

TEST_P(FileLayerTest, NextFillsByColumnNameAndClearsWhatTheRowLacks) {
  // F2 is added before F1, so that reading F1 first can only come from the ORDER BY.
  addDetail("R1", "F2", 20);
  addDetail("R1", "F1", 10);
  addDetail("R2", "F3", 30);
  CIGDRecord d;
  d.BANCO = "99";  // not selected: must be cleared
  ASSERT_TRUE(db_->setSql(FileId::CIGD,
                          "SELECT VALOR, CNSFCT, 7 AS EXTRA FROM CIGD WHERE CIGD.CNSCIG = 'R1' "
                          "ORDER BY CIGD.CNSCIG, CIGD.CNSFCT")
                  .ok())
      << db_->errorText();
  // EXTRA has no field in the record and is passed over; the selected columns find their fields by
  // name, though VALOR comes before CNSFCT.
  ASSERT_TRUE(db_->next(FileId::CIGD, d.ref()).ok());
  EXPECT_EQ(d.CNSFCT.raw(), "F1");
  EXPECT_EQ(d.VALOR, 10.0);
  EXPECT_TRUE(d.BANCO.empty());
  // CNSCIG was used in the WHERE but not selected, so it reads as empty even though each row found
  // has R1 there.
  EXPECT_TRUE(d.CNSCIG.empty());
  ASSERT_TRUE(db_->next(FileId::CIGD, d.ref()).ok());
  EXPECT_EQ(d.CNSFCT.raw(), "F2");
  // The end of the rows leaves the buffer alone, unlike a fetch() that finds nothing, which clears
  // it. Asking once more gives the same answer and does not start over.
  EXPECT_EQ(db_->next(FileId::CIGD, d.ref()).code, kNoRow);
  EXPECT_EQ(d.CNSFCT.raw(), "F2");  // left as it was
  EXPECT_EQ(db_->next(FileId::CIGD, d.ref()).code, kNoRow);

  // One semicolon at the end is accepted; what the next test refuses is text after it.
  EXPECT_EQ(countRows(FileId::CIGD, "SELECT * FROM CIGD  WHERE CIGD.CNSCIG = 'R2';"), 1);
  // A literal in the select list reads as text.
  ASSERT_TRUE(
      db_->setSql(FileId::CIGD, "SELECT 'LIT' AS CNSCIG FROM CIGD WHERE CNSFCT = 'F3'").ok())
      << db_->errorText();
  ASSERT_TRUE(db_->next(FileId::CIGD, d.ref()).ok());
  EXPECT_EQ(d.CNSCIG.raw(), "LIT");
  // Statements on two files are read side by side.
  ASSERT_TRUE(db_->setSql(FileId::CIGD, "SELECT * FROM CIGD ORDER BY CNSFCT").ok());
  addReceipt("R1");
  // Setting a statement on CIG must not disturb the one pending on CIGD, since each file keeps its
  // own.
  ASSERT_TRUE(db_->setSql(FileId::CIG, "SELECT * FROM CIG").ok());
  CIGRecord c;
  EXPECT_TRUE(db_->next(FileId::CIGD, d.ref()).ok());
  EXPECT_TRUE(db_->next(FileId::CIG, c.ref()).ok());
  EXPECT_TRUE(db_->next(FileId::CIGD, d.ref()).ok());
  // The details in order are F1, F2 and F3. The second next() gives F2, so the reading of the
  // other file in between did not move or restart this one.
  EXPECT_EQ(d.CNSFCT.raw(), "F2");
  EXPECT_EQ(c.CNSCIG.raw(), "R1");
}

TEST_P(FileLayerTest, RefusedStatementsChangeNothingAndReadNoRow) {
  addReceipt("R1");
  addDetail("R1", "F1");
  // Blank text, statements that write, a second statement after a semicolon, comments, an unclosed
  // quote, parameter marks and unknown names. The last one begins like a read but deletes inside
  // its WITH, so looking at the first word is not enough.
  const char* refused[] = {
      "",
      "   ",
      "DELETE FROM CIG",
      "UPDATE CIG SET GENERADO = '1'",
      "INSERT INTO CIG (CNSCIG) VALUES ('X')",
      "DROP TABLE CIG",
      "SELECT * FROM CIG; DELETE FROM CIG",
      "SELECT * FROM CIG WHERE CNSCIG = 'R1'; DROP TABLE CIGD",
      "SELECT * FROM CIG -- comment",
      "SELECT * FROM CIG /* x */",
      "SELECT * FROM CIG WHERE CNSCIG = 'R1",
      "SELECT * FROM CIG WHERE CNSCIG = ?",
      "SELECT * FROM CIG WHERE CNSCIG = $1",
      "SELECT * INTO COPIA FROM CIG",
      "SELECT * FROM NO_EXISTE",
      "SELECT NO_EXISTE FROM CIG",
      "SELECT * FROM CIG WHERE CNSCIG = E'\\x27'",
      "WITH x AS (DELETE FROM CIG RETURNING *) SELECT * FROM x",
  };
  for (const char* sql : refused) {
    // A good statement is set before each refused one. kNoRow afterwards then shows that the
    // refusal also drops the earlier selection, and does not leave its rows to be read as if they
    // answered the new text.
    ASSERT_TRUE(db_->setSql(FileId::CIGD, "SELECT * FROM CIGD").ok());
    Status st = db_->setSql(FileId::CIGD, sql);
    EXPECT_EQ(st.code, kBadStatement) << sql;
    EXPECT_EQ(db_->errorCode(), kBadStatement) << sql;
    EXPECT_FALSE(db_->errorText().empty()) << sql;
    CIGDRecord d;
    EXPECT_EQ(db_->next(FileId::CIGD, d.ref()).code, kNoRow) << sql;
  }
  // The counts are taken past the layer, to show that none of the deletes and drops reached the
  // tables.
  EXPECT_EQ(rawCount("CIG"), 1u);
  EXPECT_EQ(rawCount("CIGD"), 1u);
}

TEST_P(FileLayerTest, HostileKeysSelectExactlyTheirOwnRows) {
  // Texts that SQL could take for its own syntax if they were not kept as data: quotes,
  // backslashes, comment marks, parameter marks and whole statements. The pair of bytes FF FE is
  // not valid UTF-8, and the last key is made almost wholly of quotes.
  const std::vector<std::string> keys = {
      "O'Brien",
      "''",
      "'",
      "\\",
      "\\'",
      "a\\' OR 1=1 --",
      "x'; DELETE FROM CIGD; --",
      "' OR '1'='1",
      "--",
      ";",
      "R1' UNION SELECT * FROM CIGD WHERE '1'='1",
      "\"quoted\"",
      "$1",
      "?",
      ":x",
      "ñandú €",
      std::string("\xff\xfe", 2),
      std::string(10000, 'k'),
      std::string(9999, '\'') + "x",
  };
  const bool pg = GetParam() == "postgresql";
  // Notes which keys the add accepted. SQLite has to take each of them; on PostgreSQL a refusal is
  // allowed here, and the reading loop then expects the same text to be refused in a statement.
  std::vector<bool> stored;
  for (size_t i = 0; i < keys.size(); ++i) {
    CIGDRecord d;
    d.CNSCIG = keys[i];
    d.CNSFCT = "F" + std::to_string(i);
    stored.push_back(db_->add(FileId::CIGD, d.cref()).ok());
    if (!pg) {
      ASSERT_TRUE(stored.back()) << i;
    }
  }
  // A row under the plain key R1, which the key that starts with R1' must not bring in.
  addDetail("R1", "OTRA");
  // Taken from the database after the adds, because the number of rows depends on how many keys
  // were accepted.
  size_t total = rawCount("CIGD");
  for (size_t i = 0; i < keys.size(); ++i) {
    CIGDRecord probe;
    probe.CNSCIG = keys[i];
    std::string key = probe.CNSCIG.raw();  // as the buffer holds it
    std::string literal = "'";
    // Inside an SQL literal a quote is written twice: O'Brien becomes 'O''Brien'. The last key,
    // 9999 quotes and an x, grows to 19999 characters between its outer quotes.
    for (char ch : key) literal += ch == '\'' ? std::string("''") : std::string(1, ch);
    literal += "'";
    std::string sql =
        "SELECT * FROM CIGD  WHERE CIGD.CNSCIG = " + literal + " ORDER BY CIGD.CNSFCT";
    Status st = db_->setSql(FileId::CIGD, sql);
    if (!stored[i]) {
      // Bytes the server cannot hold: refused before they reach it, nothing selected.
      EXPECT_FALSE(st.ok()) << i;
      CIGDRecord d;
      EXPECT_EQ(db_->next(FileId::CIGD, d.ref()).code, kNoRow) << i;
      continue;
    }
    ASSERT_TRUE(st.ok()) << i << ": " << st.message;
    CIGDRecord d;
    int n = 0;
    while (db_->next(FileId::CIGD, d.ref()).ok()) {
      ++n;
      EXPECT_EQ(d.CNSCIG.raw(), key) << i;
      EXPECT_EQ(d.CNSFCT.raw(), "F" + std::to_string(i)) << i;
    }
    // Exactly one row, and its CNSFCT carries the index of the key, so a match on another key's
    // row would show.
    EXPECT_EQ(n, 1) << i;
  }
  // The keys that contain DELETE were stored and searched for, and no row went missing.
  EXPECT_EQ(rawCount("CIGD"), total);
}

TEST_P(FileLayerTest, TransactionsCommitRollBackAndRefuseNesting) {
  const auto& files = receiptFiles();
  std::chrono::milliseconds wait(1000);
  EXPECT_EQ(db_->commit().code, kNotInTransaction);
  EXPECT_EQ(db_->rollback().code, kNotInTransaction);

  ASSERT_TRUE(db_->begin(files, wait).ok()) << db_->errorText();
  EXPECT_TRUE(db_->inTransaction());
  // The second begin is refused, but the first transaction stays open and usable: KEPT is added
  // after this and committed.
  EXPECT_EQ(db_->begin(files, wait).code, kAlreadyInTransaction);
  addReceipt("KEPT");
  ASSERT_TRUE(db_->commit().ok()) << db_->errorText();
  EXPECT_FALSE(db_->inTransaction());

  // The record r below sets only its message. The user and the process found in the log rows come
  // from this context.
  db_->setLogContext({"ana", "ECH31"});
  ASSERT_TRUE(db_->begin(files, wait).ok());
  addReceipt("UNDONE");
  CIGRecord c;
  c.CNSCIG = "KEPT";
  ASSERT_TRUE(db_->fetch(FileId::CIG, c.layout().keys[0], c.ref()).ok());
  c.GENERADO = "1";
  ASSERT_TRUE(db_->update(FileId::CIG, c.cref()).ok());
  RRURecord r;
  // Log lines are added inside a transaction that is then rolled back. They have to remain, while
  // the receipt UNDONE and the change to KEPT go away.
  r.MENSAJE = "ERROR PRIMERO";
  ASSERT_TRUE(db_->add(FileId::RRU, r.cref()).ok());
  r.MENSAJE = "ERROR SEGUNDO";
  ASSERT_TRUE(db_->add(FileId::RRU, r.cref()).ok());
  ASSERT_TRUE(db_->rollback().ok()) << db_->errorText();
  EXPECT_FALSE(db_->inTransaction());

  r.MENSAJE = "ERROR TERCERO";
  ASSERT_TRUE(db_->add(FileId::RRU, r.cref()).ok());

  EXPECT_EQ(rawCount("CIG"), 1u);
  auto rows = raw("SELECT GENERADO FROM CIG");
  // Back to "0", the value addReceipt() gave it: the update to "1" went with the rollback.
  EXPECT_EQ(rows[1][0], "0");
  auto log = raw("SELECT MENSAJE, ID, USUARIO, PROCESO, FECHA, HORA FROM RRU ORDER BY ID");
  // The row of column names and three log lines, two from the undone transaction and one from
  // outside it.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1][0], "ERROR PRIMERO");
  EXPECT_EQ(log[2][0], "ERROR SEGUNDO");
  EXPECT_EQ(log[3][0], "ERROR TERCERO");
  // The ids rise in the order of the adds, also across the rollback. They are compared as numbers
  // because as text "10" would come before "9".
  EXPECT_LT(std::stol(log[1][1]), std::stol(log[2][1]));
  EXPECT_LT(std::stol(log[2][1]), std::stol(log[3][1]));
  EXPECT_EQ(log[1][2], "ana");
  EXPECT_EQ(log[1][3], "ECH31");
  EXPECT_TRUE(parseIsoDate(log[1][4]).has_value()) << log[1][4];
  // raw() shows a NULL column as "<null>", so this asks that the time was filled in.
  EXPECT_NE(log[1][5], "<null>");

  // The error log among the files of a transaction still takes lines at once.
  std::vector<FileId> withLog = files;
  withLog.push_back(FileId::RRU);
  ASSERT_TRUE(db_->begin(withLog, wait).ok()) << db_->errorText();
  r.MENSAJE = "ERROR CUARTO";
  ASSERT_TRUE(db_->add(FileId::RRU, r.cref()).ok()) << db_->errorText();
  ASSERT_TRUE(db_->rollback().ok());
  // The three lines from before and the one just added under the rollback.
  EXPECT_EQ(rawCount("RRU"), 4u);

  // A refused write inside the transaction does not spoil it.
  ASSERT_TRUE(db_->begin(files, wait).ok());
  addReceipt("NEW");
  CIGRecord dup;
  dup.CNSCIG = "NEW";
  // In PostgreSQL a statement that fails blocks the rest of its transaction unless it is undone to
  // a savepoint, and a commit then keeps nothing. NEW must survive both refusals, which gives two
  // receipts with KEPT.
  EXPECT_EQ(db_->add(FileId::CIG, dup.cref()).code, kDuplicateKey);
  EXPECT_EQ(db_->setSql(FileId::CIG, "SELECT NO_EXISTE FROM CIG").code, kBadStatement);
  ASSERT_TRUE(db_->commit().ok()) << db_->errorText();
  EXPECT_EQ(rawCount("CIG"), 2u);
}

TEST_P(FileLayerTest, CommitsOfAnySizeReachOtherConnectionsWhole) {
  auto other = connectLayer();
  ASSERT_NE(other, nullptr);
  const auto& files = receiptFiles();
  const std::chrono::milliseconds wait(1000);
  // Receipts of one row up to some megabytes (observations of 10,000 characters), one
  // transaction each; the third is rolled back with a log line.
  struct Batch {
    int rows;
    bool commit;
  };
  // The largest batch is 300 rows of 10,000 characters, about 3 MB in one transaction. The number
  // of receipts after each batch should be 1, 301, 301, 308 and 309, as the batch of 50 is undone.
  const Batch batches[] = {{1, true}, {300, true}, {50, false}, {7, true}, {1, true}};
  size_t expected = 0;
  int next = 0;
  for (const Batch& b : batches) {
    ASSERT_TRUE(db_->begin(files, wait).ok()) << db_->errorText();
    std::string last;
    for (int i = 0; i < b.rows; ++i) {
      CIGRecord c;
      // next goes up here, before the two fields below use it: the receipt R0 gets the letter 'b'
      // and the value 1. After the loop next still belongs to the last row, so the check through
      // the other connection can rebuild what that row must hold.
      c.CNSCIG = "R" + std::to_string(next++);
      c.OBSERVACIONES = std::string(10000, static_cast<char>('a' + next % 26));
      c.VALOR = next;
      ASSERT_TRUE(db_->add(FileId::CIG, c.cref()).ok()) << db_->errorText();
      last = c.CNSCIG.raw();
    }
    if (b.commit) {
      ASSERT_TRUE(db_->commit().ok()) << db_->errorText();
      expected += static_cast<size_t>(b.rows);
    } else {
      RRURecord r;
      r.MENSAJE = "ERROR DEL LOTE";
      ASSERT_TRUE(db_->add(FileId::RRU, r.cref()).ok());
      ASSERT_TRUE(db_->rollback().ok()) << db_->errorText();
    }
    EXPECT_EQ(rawCount("CIG"), expected) << b.rows;
    CIGRecord got;
    got.CNSCIG = last;
    Status st = other->fetch(FileId::CIG, got.layout().keys[0], got.ref());
    if (b.commit) {
      ASSERT_TRUE(st.ok()) << last << ": " << st.message;
      EXPECT_EQ(got.OBSERVACIONES.raw(), std::string(10000, static_cast<char>('a' + next % 26)));
      EXPECT_EQ(got.VALOR, next);
    } else {
      // The rolled back rows must not be visible from the other connection either.
      EXPECT_EQ(st.code, kNotFound) << last;
    }
    // The other connection writes in between.
    ASSERT_TRUE(other->begin(files, wait).ok()) << other->errorText();
    CIGDRecord d;
    d.CNSCIG = last;
    d.CNSFCT = "F" + std::to_string(next);
    ASSERT_TRUE(other->add(FileId::CIGD, d.cref()).ok()) << other->errorText();
    ASSERT_TRUE(other->commit().ok()) << other->errorText();
  }
  // One detail for each batch, whether its receipts were kept or not, because the other connection
  // committed it on its own.
  EXPECT_EQ(rawCount("CIGD"), std::size(batches));
  EXPECT_EQ(rawCount("RRU"), 1u);
  if (GetParam() == "sqlite") {
    // SQLite answers with a single row "ok" when it finds no damage; with the row of column names
    // that makes two.
    auto check = raw("PRAGMA integrity_check");
    ASSERT_EQ(check.size(), 2u);
    EXPECT_EQ(check[1][0], "ok");
  }
}

// A keyed read asked again answers what the database holds then: after this connection's own
// write, after a write undone, after a write outside a transaction, and after a write by
// another connection or another program between transactions.
TEST_P(FileLayerTest, AKeyedReadAskedAgainSeesEveryChangeSinceTheFirst) {
  auto other = connectLayer();
  ASSERT_NE(other, nullptr);
  const auto& files = receiptFiles();
  const std::chrono::milliseconds wait(1000);
  addReceipt("A");
  const KeyDesc& key = CIGRecord().layout().keys[0];
  // Checks with EXPECT because the lambda returns a value, and the ASSERT macros can be used only
  // where the function returns void.
  auto valor = [&](FileLayer& layer) {
    CIGRecord c;
    c.CNSCIG = "A";
    Status st = layer.fetch(FileId::CIG, key, c.ref());
    EXPECT_TRUE(st.ok()) << st.message;
    return static_cast<double>(c.VALOR);
  };
  // Reads the row before writing it, so that the update changes VALOR and carries the other fields
  // as they were.
  auto setValor = [&](FileLayer& layer, double v) {
    CIGRecord c;
    c.CNSCIG = "A";
    ASSERT_TRUE(layer.fetch(FileId::CIG, key, c.ref()).ok());
    c.VALOR = v;
    ASSERT_TRUE(layer.update(FileId::CIG, c.cref()).ok()) << layer.errorText();
  };
  // Ends the reading transaction, runs the change and begins again. The change has to come between
  // the two: with db_ still in its transaction, another writer could not begin in SQLite.
  auto restart = [&](const std::function<void()>& between) {
    ASSERT_TRUE(db_->commit().ok()) << db_->errorText();
    between();
    ASSERT_TRUE(db_->begin(files, wait).ok()) << db_->errorText();
  };
  struct Case {
    const char* change;
    std::function<void()> act;  // inside the reading transaction, which it may end and begin
    double expected;
  };
  // The cases build on one another and must keep this order. The first leaves 1 in the row, the
  // second writes 99 and undoes it, so 1 is expected again, and the rest leave 2, 3 and 4.
  const Case cases[] = {
      {"own write in the transaction", [&] { setValor(*db_, 1); }, 1},
      {"own write undone",
       [&] {
         setValor(*db_, 99);
         ASSERT_TRUE(db_->rollback().ok());
         ASSERT_TRUE(db_->begin(files, wait).ok());
       },
       1},
      {"own write outside a transaction", [&] { restart([&] { setValor(*db_, 2); }); }, 2},
      {"another connection's write",
       [&] {
         restart([&] {
           ASSERT_TRUE(other->begin(files, wait).ok()) << other->errorText();
           setValor(*other, 3);
           ASSERT_TRUE(other->commit().ok()) << other->errorText();
         });
       },
       3},
      {"another program's write",
       [&] { restart([&] { raw("UPDATE CIG SET VALOR = 4 WHERE CNSCIG = 'A'"); }); }, 4},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(db_->begin(files, wait).ok()) << db_->errorText();
    // Read twice before the change, so that if the layer keeps answers in memory, the old one is
    // there when act() runs and would be given back wrongly.
    valor(*db_);
    valor(*db_);
    c.act();
    EXPECT_EQ(valor(*db_), c.expected) << c.change;
    ASSERT_TRUE(db_->commit().ok()) << db_->errorText();
  }

  // A read that found nothing finds the row added after it.
  ASSERT_TRUE(db_->begin(files, wait).ok());
  CIGRecord b;
  b.CNSCIG = "B";
  // The miss must not be kept as the answer for this key, because the row is added right after it
  // in the same transaction.
  EXPECT_EQ(db_->fetch(FileId::CIG, key, b.ref()).code, kNotFound);
  addReceipt("B");
  b.CNSCIG = "B";
  EXPECT_TRUE(db_->fetch(FileId::CIG, key, b.ref()).ok());
  EXPECT_EQ(b.GENERADO.raw(), "0");
  ASSERT_TRUE(db_->commit().ok());
}

// The same holds for a statement read again: after a write of the connection, a write undone
// and another program's write, and when the first reading stopped half way. Statements that
// differ only in their spacing are one; a reading into another layout takes its own columns.
TEST_P(FileLayerTest, AStatementAskedAgainSeesEveryChangeSinceTheFirst) {
  const auto& files = receiptFiles();
  const std::chrono::milliseconds wait(1000);
  addDetail("R1", "F1", 1);
  addDetail("R1", "F2", 2);
  const std::string sql = "SELECT * FROM CIGD WHERE CNSCIG = 'R1' ORDER BY CNSFCT";
  // Writes the rows out as one text such as "F1=1 F2=2 ", with the values cut to whole numbers, so
  // that order, number and content are compared at once.
  auto rows = [&](const std::string& statement) {
    std::string out;
    CIGDRecord d;
    EXPECT_TRUE(db_->setSql(FileId::CIGD, statement).ok()) << db_->errorText();
    while (db_->next(FileId::CIGD, d.ref()).ok()) {
      out += d.CNSFCT.raw() + "=" + std::to_string(static_cast<int>(d.VALOR)) + " ";
    }
    return out;
  };
  auto setValor = [&](std::string_view fct, double v) {
    CIGDRecord d;
    d.CNSCIG = "R1";
    d.CNSFCT = fct;
    ASSERT_TRUE(db_->fetch(FileId::CIGD, d.layout().keys[0], d.ref()).ok());
    d.VALOR = v;
    ASSERT_TRUE(db_->update(FileId::CIGD, d.cref()).ok()) << db_->errorText();
  };
  ASSERT_TRUE(db_->begin(files, wait).ok()) << db_->errorText();
  EXPECT_EQ(rows(sql), "F1=1 F2=2 ");
  // The same statement with doubled blanks and a line break must give the same rows.
  EXPECT_EQ(rows("SELECT *  FROM CIGD\n WHERE CNSCIG = 'R1'  ORDER BY CNSFCT"), "F1=1 F2=2 ");
  // A receipt record receives a row of CIGD. CNSCIG and VALOR arrive by name, while N_CBTE ends up
  // empty; the places of the columns in a CIGDRecord must not be reused here.
  CIGRecord other;
  ASSERT_TRUE(db_->setSql(FileId::CIGD, sql).ok());
  ASSERT_TRUE(db_->next(FileId::CIGD, other.ref()).ok());
  EXPECT_EQ(other.CNSCIG.raw(), "R1");
  EXPECT_EQ(static_cast<int>(other.VALOR), 1);
  EXPECT_EQ(other.N_CBTE.raw(), "");

  setValor("F1", 10);
  EXPECT_EQ(rows(sql), "F1=10 F2=2 ") << "own write";
  CIGDRecord d;
  // Reads one of the two rows and then commits, so the reading is left half way. The same
  // statement asked later must begin at F1 again and show the value written from outside.
  ASSERT_TRUE(db_->setSql(FileId::CIGD, sql).ok());
  ASSERT_TRUE(db_->next(FileId::CIGD, d.ref()).ok());
  ASSERT_TRUE(db_->commit().ok());
  raw("UPDATE CIGD SET VALOR = 3 WHERE CNSFCT = 'F2'");
  ASSERT_TRUE(db_->begin(files, wait).ok());
  EXPECT_EQ(rows(sql), "F1=10 F2=3 ") << "another program's write, a reading left half way";
  // 99 is written and undone without being read in between, so the last reading must show 3, the
  // value from before this transaction.
  setValor("F2", 99);
  ASSERT_TRUE(db_->rollback().ok());
  ASSERT_TRUE(db_->begin(files, wait).ok());
  EXPECT_EQ(rows(sql), "F1=10 F2=3 ") << "own write undone";
  ASSERT_TRUE(db_->commit().ok());
}

// A row read to be written is held until the commit: a second writer of it is told busy
// within its wait (SQLite: at begin, one writer at a time; PostgreSQL: at the read of that
// row), then reads what the first committed. Other rows, and reads of files outside the
// transaction, do not wait.
TEST_P(FileLayerTest, ASecondWriterOfARowIsToldBusyWithinTheWait) {
  const bool sqlite = GetParam() == "sqlite";
  const auto& files = receiptFiles();
  addReceipt("HELD");
  addReceipt("FREE");
  const KeyDesc& key = CIGRecord::layout().keys[0];
  // This transaction stays open through the checks that follow, with its change to HELD not yet
  // committed.
  ASSERT_TRUE(db_->begin(files, std::chrono::milliseconds(1000)).ok());
  CIGRecord held;
  held.CNSCIG = "HELD";
  ASSERT_TRUE(db_->fetch(FileId::CIG, key, held.ref()).ok()) << db_->errorText();
  held.GENERADO = "1";
  ASSERT_TRUE(db_->update(FileId::CIG, held.cref()).ok()) << db_->errorText();

  auto other = connectLayer();
  ASSERT_NE(other, nullptr);
  Status st = other->begin(files, std::chrono::milliseconds(200));
  if (sqlite) {
    // In SQLite the begin itself takes the only place for a writer, so the 200 ms run out there
    // and no transaction is left open.
    EXPECT_EQ(st.code, kBusy) << st.message;
    EXPECT_FALSE(other->inTransaction());
  } else {
    ASSERT_TRUE(st.ok()) << st.message;
    CIGRecord c;
    // PostgreSQL lets both transactions begin, as they compete for single rows. FREE can be read
    // at once; HELD waits and then gives kBusy.
    c.CNSCIG = "FREE";
    EXPECT_TRUE(other->fetch(FileId::CIG, key, c.ref()).ok()) << other->errorText();
    c.CNSCIG = "HELD";
    st = other->fetch(FileId::CIG, key, c.ref());
    EXPECT_EQ(st.code, kBusy) << st.message;
    // The transaction that waited too long writes nothing more.
    c.CNSCIG = "FREE";
    c.GENERADO = "1";
    // Even a row nobody holds is refused now. The commit fails as well, but it does end the
    // transaction, so the layer can begin a new one below.
    EXPECT_FALSE(other->update(FileId::CIG, c.cref()).ok());
    EXPECT_FALSE(other->commit().ok());
    EXPECT_FALSE(other->inTransaction());
    // Outside the transaction's files a read waits for nothing and sees the last commit.
    ASSERT_TRUE(
        other->begin(std::vector<FileId>{FileId::MCP}, std::chrono::milliseconds(200)).ok());
    // The new transaction names only MCP, so this read of CIG takes no hold on the row. It sees
    // "0", since the "1" of the first writer is not committed yet.
    c.CNSCIG = "HELD";
    ASSERT_TRUE(other->fetch(FileId::CIG, key, c.ref()).ok()) << other->errorText();
    EXPECT_EQ(c.GENERADO.raw(), "0");
    ASSERT_TRUE(other->rollback().ok());
  }
  // The error log is not held by the receipt transaction.
  RRURecord r;
  r.MENSAJE = "ERROR MIENTRAS OTRO ESCRIBE";
  // Left out for SQLite, where the first transaction still has the only place for a writer.
  if (!sqlite) {
    EXPECT_TRUE(other->add(FileId::RRU, r.cref()).ok());
  }
  ASSERT_TRUE(db_->commit().ok());
  // With the first writer finished, the second gets in and must read its "1", not the value from
  // before.
  ASSERT_TRUE(other->begin(files, std::chrono::milliseconds(1000)).ok()) << other->errorText();
  CIGRecord after;
  after.CNSCIG = "HELD";
  ASSERT_TRUE(other->fetch(FileId::CIG, key, after.ref()).ok()) << other->errorText();
  EXPECT_EQ(after.GENERADO.raw(), "1");
  EXPECT_TRUE(other->rollback().ok());
  EXPECT_EQ(rawCount("CIG"), 2u);
}

// Several connections raise one shared counter at once, each increment a read and a write in
// its own transaction, retried when the row stays busy: no increment is lost.
TEST_P(FileLayerTest, ConcurrentReadThenWriteOfOneRowLosesNoUpdate) {
  CBTNRecord start;
  start.COMPANIA = "01";
  start.COMPROBANTE = "CI";
  ASSERT_TRUE(db_->add(FileId::CBTN, start.cref()).ok()) << db_->errorText();
  // Four writers with 40 increments each, so the counter must go from 0 to 160.
  constexpr int kWriters = 4, kEach = 40;
  std::vector<std::unique_ptr<FileLayer>> layers;
  for (int w = 0; w < kWriters; ++w) {
    // Each thread gets a connection of its own, made here before the threads start.
    layers.push_back(connectLayer());
    ASSERT_NE(layers.back(), nullptr);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (auto& layer : layers) {
    // The pointer is copied into the lambda because the loop variable moves on to the next layer
    // while the thread runs.
    threads.emplace_back([&, l = layer.get()] {
      // Allows 2000 tries for the 40 increments, so a row that stays busy makes the test fail at
      // the final count and not run for ever.
      for (int done = 0, tries = 0; done < kEach && tries < 50 * kEach; ++tries) {
        if (!l->begin(receiptFiles(), std::chrono::milliseconds(2000)).ok()) continue;
        CBTNRecord n;
        n.COMPANIA = "01";
        n.COMPROBANTE = "CI";
        Status st = l->fetch(FileId::CBTN, CBTNRecord::layout().keys[0], n.ref());
        if (st.ok()) {
          // Depends on the row being held since the fetch. If two writers could both read 7, both
          // would write 8 and one increment would be lost.
          ++n.CONSECUTIVO;
          st = l->update(FileId::CBTN, n.cref());
        }
        if (st.ok() && l->commit().ok()) {
          ++done;
        } else {
          // Busy is expected and tried again. Other codes count as failures, and so does a commit
          // that fails after a good update, because st is then still ok.
          if (st.code != kBusy) ++failures;
          if (l->inTransaction()) l->rollback();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  auto rows = raw("SELECT CONSECUTIVO FROM CBTN");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0], std::to_string(kWriters * kEach));
}

// Two transactions that each hold a row and then read the other's: the server ends one of
// them (kBusy), which then writes nothing and rolls back whole; the other commits.
TEST_P(FileLayerTest, ADeadlockFailsOneTransactionWhole) {
  if (GetParam() == "sqlite") GTEST_SKIP() << "SQLite has one writer at a time";
  addReceipt("A");
  addReceipt("B");
  auto other = connectLayer();
  ASSERT_NE(other, nullptr);
  const KeyDesc& key = CIGRecord::layout().keys[0];
  const std::chrono::milliseconds wait(10000);  // beyond the server's deadlock check
  // Each transaction writes its own mark on the rows it takes.
  auto takeAndMark = [&](FileLayer& l, const char* k) {
    CIGRecord c;
    c.CNSCIG = k;
    Status st = l.fetch(FileId::CIG, key, c.ref());
    if (!st.ok()) return st;
    c.NRO_ORDEN = &l == db_.get() ? "PRIMERA" : "SEGUNDA";
    return l.update(FileId::CIG, c.cref());
  };
  ASSERT_TRUE(db_->begin(receiptFiles(), wait).ok());
  ASSERT_TRUE(other->begin(receiptFiles(), wait).ok());
  // Each transaction now holds one row. The next two calls cross over, each asking for the row the
  // other has, so neither can go on by itself.
  ASSERT_TRUE(takeAndMark(*db_, "A").ok()) << db_->errorText();
  ASSERT_TRUE(takeAndMark(*other, "B").ok()) << other->errorText();
  Status first;
  // Runs in a thread because the call blocks. The main thread has to ask for A meanwhile, or the
  // circle would not close.
  std::thread t([&] { first = takeAndMark(*db_, "B"); });
  const Status second = takeAndMark(*other, "A");
  // first is written by the thread and may be read only after the join.
  t.join();
  // Exactly one of the two must succeed; which one is up to the server, so the rest of the test
  // works with lost and won.
  ASSERT_NE(first.ok(), second.ok()) << first.message << " / " << second.message;
  FileLayer& lost = first.ok() ? *other : *db_;
  FileLayer& won = first.ok() ? *db_ : *other;
  EXPECT_EQ((first.ok() ? second : first).code, kBusy);
  EXPECT_FALSE(lost.commit().ok());
  EXPECT_FALSE(lost.inTransaction());
  ASSERT_TRUE(won.commit().ok()) << won.errorText();
  const std::string mark = first.ok() ? "PRIMERA" : "SEGUNDA";
  auto rows = raw("SELECT CNSCIG, NRO_ORDEN FROM CIG ORDER BY CNSCIG");
  ASSERT_EQ(rows.size(), 3u);
  // Both rows carry the mark of the winner. The loser had marked its first row before the
  // deadlock, and that mark has to be gone.
  EXPECT_EQ(rows[1][1], mark);
  EXPECT_EQ(rows[2][1], mark);
}

// Writers that begin again as soon as they commit, each on its own connection: every one of
// them gets the lock within the wait, time after time, and none of its commits is lost.
TEST_P(FileLayerTest, WritersBackToBackEachGetTheLockWithinTheWait) {
  constexpr int kWriters = 3;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  std::vector<std::unique_ptr<FileLayer>> layers;
  for (int w = 0; w < kWriters; ++w) {
    layers.push_back(connectLayer());
    ASSERT_NE(layers.back(), nullptr);
  }
  // Each thread writes only to the place of its own number, and the vectors keep their size while
  // the threads run, so no lock is needed.
  std::vector<int> committed(kWriters, 0);
  std::vector<std::string> failures(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      FileLayer& l = *layers[static_cast<size_t>(w)];
      // A writer stops at its first failure, which stays as its message for the check after the
      // join.
      while (std::chrono::steady_clock::now() < until && failures[static_cast<size_t>(w)].empty()) {
        Status st = l.begin(receiptFiles(), std::chrono::milliseconds(1000));
        if (st.ok()) {
          CIGRecord c;
          // The key joins the writer and its count of commits, such as W1-0 and then W1-1. The
          // count goes up only after a commit, so no key is used twice.
          c.CNSCIG =
              "W" + std::to_string(w) + "-" + std::to_string(committed[static_cast<size_t>(w)]);
          st = l.add(FileId::CIG, c.cref());
          if (st.ok()) st = l.commit();
        }
        if (!st.ok()) {
          failures[static_cast<size_t>(w)] = st.message;
          if (l.inTransaction()) l.rollback();
        } else {
          ++committed[static_cast<size_t>(w)];
        }
      }
    });
  }
  for (std::thread& t : writers) t.join();
  int total = 0;
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(failures[static_cast<size_t>(w)], "") << "escritor " << w;
    // A writer that the others kept out the whole time would have no commit, or a busy message
    // above.
    EXPECT_GT(committed[static_cast<size_t>(w)], 0) << "escritor " << w;
    total += committed[static_cast<size_t>(w)];
  }
  auto rows = raw("SELECT COUNT(*) FROM CIG");
  ASSERT_EQ(rows.size(), 2u);
  // The rows in the table must match the commits that were reported as successful, added over the
  // writers.
  EXPECT_EQ(rows[1][0], std::to_string(total));
}

TEST_P(FileLayerTest, LogLineSurvivesARollbackFollowedByAKill) {
  addReceipt("R1");
  // The connection is closed before the fork, as an open SQLite connection must not be carried
  // into a child process. The child makes its own.
  db_.reset();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Status st;
    auto l = connectFileLayer(url_, st);
    // Each step has its own exit code, so the parent can print which one failed. _exit() skips the
    // exit handlers the child inherited from the test program.
    if (!l) _exit(2);
    for (int i = 0; i < kAllFiles; ++i) l->open(static_cast<FileId>(i));
    if (!l->begin(receiptFiles(), std::chrono::milliseconds(1000)).ok()) _exit(3);
    CIGRecord c;
    c.CNSCIG = "R1";
    l->fetch(FileId::CIG, c.layout().keys[0], c.ref());
    c.GENERADO = "1";
    if (!l->update(FileId::CIG, c.cref()).ok()) _exit(4);
    RRURecord r;
    r.MENSAJE = "ERROR ANTES DE MORIR";
    if (!l->add(FileId::RRU, r.cref()).ok()) _exit(5);
    if (!l->rollback().ok()) _exit(6);
    // SIGKILL cannot be caught, so no destructor runs and nothing is flushed on the way out: the
    // log line has to be in the database already when rollback() returns.
    raise(SIGKILL);
    _exit(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // True only if a signal ended the child. If a step failed, it left through _exit() and its code
  // is shown.
  ASSERT_TRUE(WIFSIGNALED(status)) << "salida " << WEXITSTATUS(status);
  db_ = connectLayer();
  ASSERT_NE(db_, nullptr);
  auto log = raw("SELECT MENSAJE FROM RRU");
  // The row of column names and the one line of the child.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1][0], "ERROR ANTES DE MORIR");
  auto cig = raw("SELECT GENERADO FROM CIG");
  // The child's update to "1" was rolled back before it died, so the receipt keeps the value
  // addReceipt() stored.
  EXPECT_EQ(cig[1][0], "0");
}

INSTANTIATE_TEST_SUITE_P(Backends, FileLayerTest, ::testing::Values("sqlite", "postgresql"),
                         testing::backendName);

}  // namespace
}  // namespace ech31
