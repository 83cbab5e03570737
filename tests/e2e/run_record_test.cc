// What the summary counts and where a run's reasons go: receipts generated now apart from
// those found generated before, the receipts whose vouchers never came out selected again,
// and error-log lines the log refuses kept in a file the summary names.
#include <sys/stat.h>

#include <filesystem>

#include "tests/e2e/program_run_fixture.h"

namespace ech31::e2e {
namespace {

using Texts = std::vector<std::string>;

class RunRecord : public BackendTest {};

TEST_P(RunRecord, ReceiptsFoundGeneratedAreCountedApartAndPostedOnce) {
  addMasterData();
  addPostableReceipt("R1", 150000);
  addPostableReceipt("R2", 250000);
  RunResult first = run({"R1"});
  ASSERT_EQ(first.exitCode, 0) << first.stderrText;
  EXPECT_EQ(first.summaryCounts(), "ECH31: 1 recibo generado, 0 con error");

  RunResult again = run({"R1", "R2"});
  EXPECT_EQ(again.exitCode, 0) << again.stderrText;
  EXPECT_EQ(again.summaryCounts(),
            "ECH31: 1 recibo generado, 1 ya generado antes (comprobante impreso de nuevo), 0 con "
            "error");
  EXPECT_EQ(again.printed(), Texts({"R1", "R2"}));
  EXPECT_EQ(count("MCP"), 2);

  RunResult reprint = run({"--reprint", "R2", "R1"});
  EXPECT_EQ(reprint.exitCode, 0) << reprint.stderrText;
  EXPECT_EQ(reprint.summaryCounts(), "ECH31: 2 recibos reimpresos, 0 con error");
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT CORRIDA) FROM CIGR"), "2");
}

TEST_P(RunRecord, VouchersThatNeverCameOutAreSelectedByUnprinted) {
  addMasterData();
  addPostableReceipt("R1", 150000);
  addPostableReceipt("R2", 250000);
  // A device named on purpose that is full: found only when the vouchers are written, after
  // the receipts were posted (names that cannot be written are refused before posting).
  RunResult lost =
      run({"--dest", "Disco", "--tmpfile", "/dev/full", "--preview", "print", "R2", "R1"});
  ASSERT_EQ(lost.exitCode, 3) << lost.stderrText;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CIGR WHERE IMPRESO = '1'"), "0");

  RunResult back = run({"--reprint", "--unprinted", "--dest", "Disco", "--tmpfile", path("v.pdf"),
                        "--preview", "print"});
  EXPECT_EQ(back.exitCode, 0) << back.stderrText;
  EXPECT_EQ(back.printed(), Texts({"R1", "R2"}));
  EXPECT_EQ(pdfPages(path("v.pdf")), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CIGR WHERE IMPRESO = '1'"), "2");

  RunResult none = run({"--reprint", "--unprinted"});
  EXPECT_EQ(none.exitCode, 2) << none.stderrText;
  EXPECT_EQ(run({"--unprinted"}).exitCode, 1);
  EXPECT_EQ(run({"--reprint", "--unprinted", "R1"}).exitCode, 1);
}

TEST_P(RunRecord, LinesTheErrorLogRefusesGoToAFileTheSummaryNames) {
  addMasterData();
  addPostableReceipt("R1", 150000);
  if (postgres()) {
    exec(
        "CREATE FUNCTION rru_refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE "
        "EXCEPTION 'registro lleno'; END $$; CREATE TRIGGER rru_refuse BEFORE INSERT ON rru FOR "
        "EACH ROW EXECUTE FUNCTION rru_refuse()");
  } else {
    exec(
        "CREATE TRIGGER rru_refuse BEFORE INSERT ON RRU BEGIN SELECT RAISE(ABORT, 'registro "
        "lleno'); END");
  }
  RunResult r = run({"NADA", "R1"});
  EXPECT_EQ(r.exitCode, 3) << r.stderrText;
  std::string kept;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    if (e.path().filename().string().starts_with("ech31-rru-")) kept = e.path().string();
  }
  ASSERT_FALSE(kept.empty()) << r.stderrText;
  EXPECT_EQ(r.lastErrorLine.substr(0, r.lastErrorLine.find(';')),
            "ECH31: 1 recibo generado, 1 con error (ver " + kept + ")");
  EXPECT_NE(readFile(kept).find("recibo NADA: ERROR REGISTRO NO ENCONTRADO CNSCIG NADA"),
            std::string::npos);
  EXPECT_NE(r.stderrText.find("recibo NADA: ERROR REGISTRO NO ENCONTRADO CNSCIG NADA"),
            std::string::npos);
}

ECH31_E2E_BACKENDS(RunRecord);

}  // namespace
}  // namespace ech31::e2e
