// Keys that differ only by trailing blanks, as another program may store them: in a table of
// this version they are one key; a table made before that holds such a pair is reported by
// `init` (not changed, nothing lost) and the pending selection takes the receipt once.
#include "host/dictionary/sql/schema.h"
#include "tests/e2e/program_run_fixture.h"

namespace ech31::e2e {
namespace {

class TrailingBlankKeys : public BackendTest {
 protected:
  // CIG as a version before this one created it: its key compared as stored.
  void makeOldReceiptTable() {
    exec("DROP TABLE CIG");
    std::string create =
        createTableStatement(FileId::CIG, postgres() ? SqlDialect::Postgres : SqlDialect::Sqlite);
    const std::string from = postgres() ? "bpchar" : " COLLATE RTRIM";
    const std::string to = postgres() ? "varchar" : "";
    for (size_t p; (p = create.find(from)) != std::string::npos;)
      create.replace(p, from.size(), to);
    exec(create);
  }
};

TEST_P(TrailingBlankKeys, ReceiptStoredWithTrailingBlanksIsFoundAndGenerated) {
  addMasterData();
  addPostableReceipt("RC-000001", 150000);
  exec("UPDATE CIG SET CNSCIG = 'RC-000001  ', COMPANIA = '01 ' WHERE CNSCIG = 'RC-000001'");
  exec("UPDATE BCO SET BANCO = BANCO || ' '");
  RunResult r = run({"--pending"});
  EXPECT_EQ(r.exitCode, 0) << r.stderrText << "\n" << ::testing::PrintToString(errorLog());
  EXPECT_EQ(r.printed(), std::vector<std::string>{"RC-000001"});
  EXPECT_EQ(count("CIG"), 1);
  EXPECT_EQ(scalar("SELECT GENERADO FROM CIG"), "1");
}

TEST_P(TrailingBlankKeys, OldPairIsReportedByInitAndSelectedOnce) {
  addMasterData();
  makeOldReceiptTable();
  addPostableReceipt("RC-000004", 150000);
  exec("INSERT INTO CIG (COMPANIA, CNSCIG, VALOR) VALUES ('01', 'RC-000004 ', 1)");
  RunResult init = runProgram({"init", "--db", url()});
  EXPECT_EQ(init.exitCode, 0) << init.stderrText;
  EXPECT_NE(init.stdoutText.find("Tabla CIG sin cambios"), std::string::npos) << init.stdoutText;
  EXPECT_NE(init.stdoutText.find("'RC-000004 '"), std::string::npos) << init.stdoutText;
  EXPECT_EQ(count("CIG"), 2);

  RunResult r = run({"--pending"});
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(r.printed(), std::vector<std::string>{"RC-000004"});
  EXPECT_NE(r.lastErrorLine.find("1 recibo generado"), std::string::npos) << r.lastErrorLine;
}

ECH31_E2E_BACKENDS(TrailingBlankKeys);

}  // namespace
}  // namespace ech31::e2e
