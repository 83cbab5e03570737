// A cause that would fail every receipt after it stops the batch, through whole runs on both
// backends: the voucher number the numbering gives already held by another program's
// voucher, a full disk and a connection the server cuts. One line says why, the receipts
// not reached stay pending, and once the cause is repaired the command the summary gives
// finishes the batch with every voucher number used once, with no gap.
#include <set>

#include "tests/e2e/program_run_fixture.h"

namespace ech31::e2e {
namespace {

class BatchStop : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // A skip raised in the base SetUp only returns from that function, so it has to be checked
    // here before the database is touched.
    if (IsSkipped()) return;
    addMasterData();
    // Unlike receipts inserted with GENERADO 1, these are still to be posted, so each run here
    // takes voucher numbers.
    for (const char* k : {"R1", "R2", "R3", "R4", "R5"}) addPostableReceipt(k, 150000);
  }
  RunResult runToDisk(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--dest",      "Disco",     "--tmpfile",
                                     path("v.pdf"), "--preview", "print"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
  // The words of the command after "termine el lote con: PROGRAM ", the way a shell splits
  // them (none of these is quoted).
  static std::vector<std::string> finishCommand(const std::string& summary) {
    // The program's path is part of the mark and so is left out of the words, because runProgram
    // takes the arguments alone.
    const std::string mark = std::string("termine el lote con: ") + ECH31_BINARY + " ";
    const size_t at = summary.find(mark);
    if (at == std::string::npos) return {};
    std::vector<std::string> words;
    std::string rest = summary.substr(at + mark.size());
    for (size_t i = 0; i < rest.size();) {
      // For the last word find gives npos, which min turns into the end of the text. The test
      // below drops the empty words that double spaces would make.
      const size_t end = std::min(rest.find(' ', i), rest.size());
      if (end > i) words.push_back(rest.substr(i, end - i));
      i = end + 1;
    }
    return words;
  }
  // Every number from 1 to the numbering used by exactly one voucher.
  void expectGapless(int vouchers) {
    EXPECT_EQ(numbering(), vouchers);
    // A multiset keeps repeats: numbers 1, 2, 2, 3 would pass as a set for three vouchers but
    // differ here. stoll drops the zero padding, so 00000003 compares as 3.
    std::multiset<long long> used;
    for (const Row& r : query("SELECT DOCUMENTO FROM MCP WHERE COMPROBANTE = 'CI'")) {
      used.insert(std::stoll(r[0]));
    }
    std::multiset<long long> expected;
    for (long long n = 1; n <= vouchers; ++n) expected.insert(n);
    EXPECT_EQ(used, expected);
  }
  long long generated() { return count("CIG", "GENERADO = '1'"); }
};

TEST_P(BatchStop, AVoucherNumberHeldByAnotherProgramStopsTheBatchUntilTheNumberingIsFixed) {
  // R1 and R2 take numbers 1 and 2, so R3 is the receipt that is given the 3 held by this row.
  insert(
      "MCP",
      {{"COMPANIA", "01"}, {"COMPROBANTE", "CI"}, {"DOCUMENTO", "00000003"}, {"MCPCNS", "OTRO-7"}});
  RunResult r = runToDisk({"--pending"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(errorLog(), std::vector<std::string>{
                            "ERROR LOTE DETENIDO EN EL RECIBO R3: EL NÚMERO 00000003 QUE DIO LA "
                            "NUMERACIÓN CI DE LA COMPAÑÍA 01 YA LO TIENE OTRO COMPROBANTE "
                            "(COMPAÑÍA 01, TIPO CI, NÚMERO 00000003, MCPCNS OTRO-7)"});
  EXPECT_NE(r.lastErrorLine.find("2 recibos generados, 1 con error, 2 sin procesar: lote detenido "
                                 "en el recibo 3 de 5"),
            std::string::npos)
      << r.lastErrorLine;
  const std::string program = ECH31_BINARY;
  EXPECT_NE(
      r.lastErrorLine.find("; corrija la numeración con: " + program + " numbering --db " + url() +
                           " --fix y termine el lote con: " + program + " run --db " + url() +
                           " --dest Disco --tmpfile " + path("v-resto.pdf") + " --pending"),
      std::string::npos)
      << r.lastErrorLine;
  EXPECT_EQ(generated(), 2);
  // The counter stays at 2: the number R3 was given is not kept when its posting fails.
  EXPECT_EQ(numbering(), 2);

  // The administrator's command: shown, then moved past the number in use, never further.
  RunResult shown = runProgram({"numbering", "--db", url()});
  // Without --fix the command only reports. A counter behind the highest number used gives exit
  // code 3, and the counter is still 2 afterwards.
  EXPECT_EQ(shown.exitCode, 3);
  EXPECT_NE(shown.stdoutText.find("Compañía 01, comprobante CI: contador 2, número más alto "
                                  "usado 3 (3 comprobantes): atrasado"),
            std::string::npos)
      << shown.stdoutText;
  EXPECT_EQ(numbering(), 2);
  RunResult fixed = runProgram({"numbering", "--db", url(), "--fix"});
  EXPECT_EQ(fixed.exitCode, 0) << fixed.stderrText;
  EXPECT_EQ(numbering(), 3);
  // A second --fix finds nothing to move: the counter stays at 3 and no number is skipped.
  EXPECT_EQ(runProgram({"numbering", "--db", url(), "--fix"}).exitCode, 0);
  EXPECT_EQ(numbering(), 3);

  RunResult finished = runProgram(finishCommand(r.lastErrorLine));
  EXPECT_EQ(finished.exitCode, 0) << finished.lastErrorLine;
  EXPECT_EQ(generated(), 5);
  // Six vouchers for five receipts: 1 and 2 from the first run, 3 from the other program, and 4 to
  // 6 for R3, R4 and R5.
  expectGapless(6);
  EXPECT_EQ(scalar("SELECT MCPCNS FROM MCP WHERE DOCUMENTO = '00000003'"), "OTRO-7");
}

TEST_P(BatchStop, AFullDiskStopsTheBatchAndTheKeysLeftFinishIt) {
  if (!postgres())
    GTEST_SKIP() << "SQLite: tests/faults/lasting_fault_test.cc and the file size limit of "
                    "tests/scripts/stop_signals.sh";
  // 53100 is PostgreSQL's disk_full code, so the program sees the error of a full disk while the
  // disk has room. The trigger fires for R3's row alone, which lets R1 and R2 be posted first.
  exec(
      "CREATE FUNCTION mbc_full() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF NEW.cnscig = 'R3' THEN RAISE EXCEPTION 'could not extend file' USING ERRCODE = "
      "'53100'; END IF; RETURN NEW; END $$; "
      "CREATE TRIGGER mbc_full BEFORE INSERT ON mbc FOR EACH ROW EXECUTE FUNCTION mbc_full()");
  RunResult r = runToDisk({"R1", "R2", "R3", "R4", "R5"});
  EXPECT_EQ(r.exitCode, 3);
  const std::vector<std::string> log = errorLog();
  ASSERT_EQ(log.size(), 1u);
  // rfind with position 0 tests the start of the line only, since what follows the colon is left
  // open.
  EXPECT_EQ(log[0].rfind("ERROR LOTE DETENIDO EN EL RECIBO R3: LA BASE DE DATOS NO TIENE "
                         "ESPACIO EN EL DISCO: ",
                         0),
            0u)
      << log[0];
  // R3 counts as not processed rather than as an error here, unlike the run stopped by a voucher
  // number in use, which reports 1 con error.
  EXPECT_NE(r.lastErrorLine.find("2 recibos generados, 0 con error, 3 sin procesar"),
            std::string::npos)
      << r.lastErrorLine;
  // The run was given keys, not --pending, so the command to finish it names the keys left,
  // beginning with R3. Its output goes to another file, v-resto.pdf.
  EXPECT_TRUE(r.lastErrorLine.ends_with(" --tmpfile " + path("v-resto.pdf") + " -- R3 R4 R5"))
      << r.lastErrorLine;
  EXPECT_EQ(generated(), 2);
  // The failure comes at the insert into MBC, and no MCP row of R3 may remain from the same
  // posting.
  EXPECT_EQ(posting("R3").mcp, 0);

  // Dropping the trigger stands for freeing the disk; the suggested command is then run word for
  // word.
  exec("DROP TRIGGER mbc_full ON mbc");
  RunResult finished = runProgram(finishCommand(r.lastErrorLine));
  EXPECT_EQ(finished.exitCode, 0) << finished.lastErrorLine;
  EXPECT_EQ(generated(), 5);
  expectGapless(5);
}

// The server ends the connection while it writes R3's bank movement: `once`, or every time.
void cutConnectionAtR3(ProgramRunFixture& f, bool once) {
  // A sequence's advance survives a rollback. With once set, the first try for R3 draws 1 and is
  // cut, while the retry draws 2 and passes; an ordinary table row would be undone with the
  // transaction and cut every try. The sleep keeps the backend busy inside the trigger until its
  // own termination signal takes effect.
  f.exec(std::string("CREATE SEQUENCE cuts; "
                     "CREATE FUNCTION mbc_cut() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                     "IF NEW.cnscig = 'R3' AND ") +
         (once ? "nextval('cuts') = 1" : "true") +
         " THEN PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(5); END IF; "
         "RETURN NEW; END $$; "
         "CREATE TRIGGER mbc_cut BEFORE INSERT ON mbc FOR EACH ROW EXECUTE FUNCTION mbc_cut()");
}

TEST_P(BatchStop, AConnectionCutAndOpenedAgainCostsNothing) {
  if (!postgres()) GTEST_SKIP() << "a connection to lose: PostgreSQL";
  cutConnectionAtR3(*this, true);
  RunResult r = runToDisk({"--pending"});
  // Success here means R3 was posted again on a new connection, and the numbering check below
  // shows that the cut attempt used up no voucher number.
  EXPECT_EQ(r.exitCode, 0) << r.lastErrorLine;
  EXPECT_TRUE(errorLog().empty());
  EXPECT_EQ(generated(), 5);
  expectGapless(5);
}

TEST_P(BatchStop, AConnectionCutEveryTimeStopsTheBatch) {
  if (!postgres()) GTEST_SKIP() << "a connection to lose: PostgreSQL";
  cutConnectionAtR3(*this, false);
  // Every attempt at R3 is cut, so reconnecting cannot get past it, and the short --reconnect-wait
  // is given for that case.
  RunResult r = runToDisk({"--pending", "--reconnect-wait", "2"});
  EXPECT_EQ(r.exitCode, 3);
  const std::vector<std::string> log = errorLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("ERROR LOTE DETENIDO EN EL RECIBO R3: EL SERVIDOR DE LA BASE DE DATOS "
                         "CERRÓ LA CONEXIÓN POR ORDEN DE UN ADMINISTRADOR: ",
                         0),
            0u)
      << log[0];
  EXPECT_NE(r.lastErrorLine.find("2 recibos generados, 0 con error, 3 sin procesar"),
            std::string::npos)
      << r.lastErrorLine;
  EXPECT_EQ(generated(), 2);

  exec("DROP TRIGGER mbc_cut ON mbc");
  RunResult finished = runProgram(finishCommand(r.lastErrorLine));
  EXPECT_EQ(finished.exitCode, 0) << finished.lastErrorLine;
  EXPECT_EQ(generated(), 5);
  // However many attempts were cut, R3 to R5 must still receive 3, 4 and 5.
  expectGapless(5);
}

ECH31_E2E_BACKENDS(BatchStop);

}  // namespace
}  // namespace ech31::e2e
