// Key texts compare without their trailing blanks, through the key's index, on both backends;
// and init brings tables made before to that comparison, reporting rows that would collide.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/dictionary/sql/schema.h"
#include "tests/host/dictionary_fixture.h"

namespace ech31::testing {
namespace {

// Each case runs on both backends: raw SQL stores keys with trailing blanks, and the file layer
// then looks them up by the bare key. makeOldTable rebuilds a table whose key counts those blanks,
// so the migration case can hold rows that the present schema would refuse. That case runs
// initDatabase three times over one database, and the report has to follow the state of the tables
// each time. raw returns the column names as its first row, so one row found gives a size of 2.
class TrailingBlanks : public DatabaseFixture {
 protected:
  bool sqlite() const { return GetParam() == "sqlite"; }

  // The table as a version before this one created it: key texts compared as stored.
  void makeOldTable(FileId f, const std::string& extraColumn = "") {
    // The fixture has already made the table in its present form, which must go before the old
    // form can take its name.
    raw(std::string("DROP TABLE ") + fileLabel(f));
    std::string create =
        createTableStatement(f, sqlite() ? SqlDialect::Sqlite : SqlDialect::Postgres);
    const std::string from = sqlite() ? " COLLATE RTRIM" : "bpchar";
    const std::string to = sqlite() ? "" : "varchar";
    // Every pass searches from the start again; the loop ends because neither replacement contains
    // the text searched for. Without RTRIM SQLite compares every byte, and varchar, unlike bpchar,
    // counts trailing blanks.
    for (size_t p; (p = create.find(from)) != std::string::npos;)
      create.replace(p, from.size(), to);
    // Columns must precede the table constraint. The statement has to contain this text: insert
    // throws when find returns npos.
    if (!extraColumn.empty()) create.insert(create.find(", PRIMARY KEY"), ", " + extraColumn);
    raw(create);
  }

  std::string plan(const std::string& select) {
    std::string text;
    if (sqlite()) {
      // The description of a plan step is the last column of SQLite's output.
      for (const auto& row : raw("EXPLAIN QUERY PLAN " + select)) text += row.back() + "\n";
    } else {
      for (const auto& row : raw("EXPLAIN " + select)) text += row.back() + "\n";
    }
    return text;
  }
};

TEST_P(TrailingBlanks, RowsStoredWithTrailingBlanksAreFoundByTheirKeyAndStatements) {
  raw("INSERT INTO CIG (CNSCIG, COMPANIA) VALUES ('RC-000001  ', '01')");
  raw("INSERT INTO BCO (BANCO, DESCRIPCION) VALUES ('0002 ', 'Banco Dos')");
  raw("INSERT INTO CIGD (CNSCIG, CNSFCT, CTA_BCO) VALUES ('RC-000001 ', 'F1', '123')");
  raw("INSERT INTO MCH (MCPCNS, NROASIENTO, VALOR) VALUES ('RC-000001   ', '1', 5)");
  for (FileId f : {FileId::CIG, FileId::BCO, FileId::CIGD, FileId::MCH}) {
    ASSERT_TRUE(db_->use(f).ok());
  }

  CIGRecord cig;
  cig.CNSCIG = "RC-000001";
  ASSERT_TRUE(db_->fetch(FileId::CIG, CIGRecord::layout().keys[0], cig.ref()).ok());
  EXPECT_EQ(cig.COMPANIA, "01");
  BCORecord bco;
  bco.BANCO = "0002";
  ASSERT_TRUE(db_->fetch(FileId::BCO, BCORecord::layout().keys[0], bco.ref()).ok());
  EXPECT_EQ(bco.DESCRIPCION, "Banco Dos");
  // The stored row is the one written: no second row.
  cig.N_CBTE = "CI-1";
  ASSERT_TRUE(db_->update(FileId::CIG, cig.cref()).ok());
  EXPECT_EQ(rawCount("CIG"), 1u);

  ASSERT_TRUE(
      db_->setSql(FileId::CIGD,
                  "SELECT * FROM CIGD  WHERE CIGD.CNSCIG = 'RC-000001' ORDER BY CIGD.CNSFCT")
          .ok());
  CIGDRecord d;
  ASSERT_TRUE(db_->next(FileId::CIGD, d.ref()).ok());
  EXPECT_EQ(d.CTA_BCO, "123");
  ASSERT_TRUE(db_->setSql(FileId::MCH, "SELECT * FROM MCH WHERE MCH.MCPCNS = 'RC-000001'").ok());
  MCHRecord m;
  ASSERT_TRUE(db_->next(FileId::MCH, m.ref()).ok());
  EXPECT_EQ(m.VALOR, 5);
}

TEST_P(TrailingBlanks, KeyedReadsStillUseTheKeysIndex) {
  // The planner prefers a sequential scan on a nearly empty table, index or not. The setting
  // reaches only sessions started after it.
  if (!sqlite()) raw("ALTER DATABASE " + dbName_ + " SET enable_seqscan = off");
  for (const char* select : {"SELECT * FROM CIG WHERE CNSCIG = 'X'",
                             "SELECT * FROM CIGD WHERE CIGD.CNSCIG = 'X' ORDER BY CIGD.CNSFCT"}) {
    const std::string p = plan(select);
    if (sqlite()) {
      EXPECT_NE(p.find("USING"), std::string::npos) << select << "\n" << p;
    } else {
      EXPECT_NE(p.find("Index"), std::string::npos) << select << "\n" << p;
    }
  }
}

TEST_P(TrailingBlanks, InitMigratesOldTablesKeepingEverythingAndReportsCollisions) {
  makeOldTable(FileId::CIG, "OTRA varchar DEFAULT 'x'");
  raw("CREATE INDEX CIG_OTRA ON CIG (OTRA)");
  raw("INSERT INTO CIG (CNSCIG, COMPANIA, OTRA) VALUES ('RC-1  ', '01', 'propia')");
  raw("INSERT INTO CIG (CNSCIG, COMPANIA) VALUES ('RC-2', '02')");
  makeOldTable(FileId::BCO);
  raw("INSERT INTO BCO (BANCO, DESCRIPCION) VALUES ('07', 'Uno')");
  // '07' and '07 ' are two keys in the old table but one under the new comparison, so BCO cannot
  // be converted with both rows.
  raw("INSERT INTO BCO (BANCO, DESCRIPCION) VALUES ('07 ', 'Otro')");
  db_.reset();

  InitReport report;
  Status st = initDatabase(url_, report);
  ASSERT_TRUE(st.ok()) << st.message;
  EXPECT_FALSE(report.created);
  EXPECT_EQ(report.migrated, std::vector<std::string>{"CIG"});
  ASSERT_EQ(report.collisions.size(), 1u);
  EXPECT_EQ(report.collisions[0].table, "BCO");
  EXPECT_EQ(report.collisions[0].rows, (std::vector<std::string>{"'07'", "'07 '"}));

  EXPECT_EQ(rawCount("CIG"), 2u);
  EXPECT_EQ(rawCount("BCO"), 2u);
  // The value must be the row's own 'propia'; 'x' would mean that the column was rebuilt from its
  // default.
  auto own = raw("SELECT OTRA FROM CIG WHERE COMPANIA = '01'");
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[1][0], "propia");
  if (sqlite()) {
    EXPECT_EQ(raw("SELECT name FROM sqlite_master WHERE name = 'CIG_OTRA'").size(), 2u);
  } else {
    // PostgreSQL folds unquoted names to lower case; SQLite keeps CIG_OTRA as written.
    EXPECT_EQ(raw("SELECT indexname FROM pg_indexes WHERE indexname = 'cig_otra'").size(), 2u);
  }

  db_ = connectLayer();
  ASSERT_TRUE(db_->use(FileId::CIG).ok());
  CIGRecord cig;
  cig.CNSCIG = "RC-1";
  ASSERT_TRUE(db_->fetch(FileId::CIG, CIGRecord::layout().keys[0], cig.ref()).ok());
  EXPECT_EQ(cig.COMPANIA, "01");
  // Once migrated a table is left alone; the collision is reported until it is resolved.
  db_.reset();
  // The same report object is passed again, so init must clear the "CIG" left by the first run.
  st = initDatabase(url_, report);
  ASSERT_TRUE(st.ok()) << st.message;
  EXPECT_TRUE(report.migrated.empty());
  ASSERT_EQ(report.collisions.size(), 1u);
  // With '07' left alone nothing collides, and the next init converts BCO.
  raw("DELETE FROM BCO WHERE DESCRIPCION = 'Otro'");
  st = initDatabase(url_, report);
  ASSERT_TRUE(st.ok()) << st.message;
  EXPECT_EQ(report.migrated, std::vector<std::string>{"BCO"});
  EXPECT_TRUE(report.collisions.empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, TrailingBlanks, ::testing::Values("sqlite", "postgresql"),
                         backendName);

}  // namespace
}  // namespace ech31::testing
