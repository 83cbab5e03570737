// Whole runs over stored values their fields cannot take: the receipt fails with a line
// naming table, field and value, nothing of it is posted and the value stays as it was.
#include "tests/e2e/program_run_fixture.h"

namespace ech31::e2e {
namespace {

using Texts = std::vector<std::string>;

// The log line is matched as a substring and the answer to check is compared with its own earlier
// answer, so neither needs the backend's exact wording.
struct Spoilt {
  const char* name;
  const char* backend;  // "" for both
  std::string spoil;    // SQL that spoils receipt R1
  std::string logged;   // what its error-log line names: "TABLE.FIELD: 'value'"
  std::string check;    // a query whose answer the run must not change
};

class StoredValues : public BackendTest {
 protected:
  // Looks for part anywhere within a single line, so a message split over two lines would not
  // match and the rest of the line is left open.
  bool anyLineHas(const std::string& part) {
    for (const std::string& line : errorLog()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_P(StoredValues, AReceiptReadingAValueItsFieldCannotTakeFailsAndNothingIsRewritten) {
  // Both keys fill their field exactly: 40 characters here, and 2 + 18 = 20 for the payer below.
  // Their cases store a real row under the full-length key and point R1 at that key plus one
  // character. A read that cut the value to the field's length would find the existing row and
  // post to it instead of failing.
  const std::string invoice40(40, 'F');
  const std::string payer20 = "P-" + std::string(18, '2');
  // The rows limited to SQLite depend on its columns accepting text of another kind than the
  // declared type. Infinity is a date value PostgreSQL itself accepts, so there the refusal has to
  // come from the program.
  const std::vector<Spoilt> cases = {
      {"deposit date that is no date", "sqlite",
       "UPDATE CIG SET FCHCONSIGNA = 'pronto' WHERE CNSCIG = 'R1'", "CIG.FCHCONSIGNA: 'pronto'",
       "SELECT FCHCONSIGNA FROM CIG WHERE CNSCIG = 'R1'"},
      {"deposit date of a day that does not exist", "sqlite",
       "UPDATE CIG SET FCHCONSIGNA = '2025-02-30' WHERE CNSCIG = 'R1'",
       "CIG.FCHCONSIGNA: '2025-02-30'", "SELECT FCHCONSIGNA FROM CIG WHERE CNSCIG = 'R1'"},
      {"deposit date without its zeros", "sqlite",
       "UPDATE CIG SET FCHCONSIGNA = '2025-1-5' WHERE CNSCIG = 'R1'", "CIG.FCHCONSIGNA: '2025-1-5'",
       "SELECT FCHCONSIGNA FROM CIG WHERE CNSCIG = 'R1'"},
      {"deposit date infinity", "postgresql",
       "UPDATE CIG SET FCHCONSIGNA = 'infinity' WHERE CNSCIG = 'R1'", "CIG.FCHCONSIGNA: 'infinity'",
       "SELECT FCHCONSIGNA FROM CIG WHERE CNSCIG = 'R1'"},
      {"amount paid that is text", "sqlite",
       "UPDATE FCT SET ACUM_PAG = 'mucho' WHERE CNSFCT = 'FCT-R1'", "FCT.ACUM_PAG: 'mucho'",
       "SELECT ACUM_PAG FROM FCT WHERE CNSFCT = 'FCT-R1'"},
      {"detail naming a 40-character invoice plus one character", "",
       "INSERT INTO FCT (CNSFCT, COMPANIA, N_FACTURA, IDTERCERO, VR_TOTAL, ACUM_PAG) VALUES ('" +
           invoice40 + "', '01', 'FV-40', 'P-R1', 99999999, 0); UPDATE CIGD SET CNSFCT = '" +
           invoice40 + "X' WHERE CNSCIG = 'R1'",
       "CIGD.CNSFCT: '" + invoice40 + "X'",
       "SELECT ACUM_PAG FROM FCT WHERE CNSFCT = '" + invoice40 + "'"},
      {"payer code longer than its field", "",
       "INSERT INTO PRO (IDTERCERO, RAZONSOCIAL) VALUES ('" + payer20 +
           "', 'Otro'); UPDATE CIG SET IDTERCERO = '" + payer20 + "Z' WHERE CNSCIG = 'R1'",
       "CIG.IDTERCERO: '" + payer20 + "Z'", "SELECT IDTERCERO FROM CIG WHERE CNSCIG = 'R1'"},
  };
  for (const Spoilt& c : cases) {
    // An empty backend name makes the first test false, so the case runs on both.
    if (*c.backend && backend() != c.backend) continue;
    SCOPED_TRACE(c.name);
    // Every case inserts the same keys again, so the rows of the case before must go first.
    exec(
        "DELETE FROM RRU; DELETE FROM MCP; DELETE FROM MCH; DELETE FROM MBC; DELETE FROM MBCD; "
        "DELETE FROM SAC; DELETE FROM SBC; DELETE FROM CIGD; DELETE FROM CIG; DELETE FROM FCT; "
        "DELETE FROM PRO; DELETE FROM CBTN; DELETE FROM CBT; DELETE FROM BCO; DELETE FROM BCU; "
        "DELETE FROM BCT; DELETE FROM CUE; DELETE FROM EPR; DELETE FROM ACC; DELETE FROM USO");
    addMasterData();
    // The spoiling statements touch R1's rows and leave R2 as a good receipt, which shows that one
    // failure does not stop the rest of the batch.
    addPostableReceipt("R1", 150000);
    addPostableReceipt("R2", 250000);
    exec(c.spoil);
    // Read after the spoiling, so the later comparison pins the spoilt value itself, in whatever
    // form the backend returns it.
    const auto before = query(c.check);

    RunResult r = run({"--dest", "Pantalla", "R1", "R2"});
    EXPECT_EQ(r.summaryCounts(), "ECH31: 1 recibo generado, 1 con error") << r.stderrText;
    EXPECT_TRUE(anyLineHas(c.logged)) << ::testing::PrintToString(errorLog());
    EXPECT_EQ(query(c.check), before);
    const Posting p = posting("R1");
    EXPECT_EQ(p.mcp + p.mch + p.mbc + p.mbcd, 0);
    // Anything but 1 will do, whether empty or another value: 1 is what marks a receipt as
    // generated.
    EXPECT_NE(p.generado, "1");
    EXPECT_EQ(posting("R2").generado, "1");
    EXPECT_EQ(r.printed(), Texts({"R2"}));
  }
}

TEST_P(StoredValues, TheVoucherCounterAtItsLimitOrBeyondItRefusesToWrap) {
  addMasterData();
  addPostableReceipt("R1", 150000);
  struct Counter {
    const char* backend;
    const char* stored;
    const char* logged;
  };
  // The first row is the last number of eight digits, with no successor that fits. The last two
  // are 2^32 and 2^32 + 1: cut to 32 bits they would read as 0 and 1, and numbering would seem to
  // start afresh.
  const std::vector<Counter> counters = {
      {"", "99999999",
       "NUMERACIÓN DE COMPROBANTES CI AGOTADA: EL ÚLTIMO NÚMERO DADO (99999999) ES EL MAYOR"},
      {"", "-1", "NUMERACIÓN DE COMPROBANTES CI INVÁLIDA (-1)"},
      {"sqlite", "4294967296", "CBTN.CONSECUTIVO: '4294967296'"},
      {"sqlite", "4294967297", "CBTN.CONSECUTIVO: '4294967297'"},
  };
  for (const Counter& c : counters) {
    if (*c.backend && backend() != c.backend) continue;
    SCOPED_TRACE(c.stored);
    // R1 is not added again: a refused run posts nothing, so the same receipt is still pending for
    // the next counter value.
    exec("DELETE FROM RRU; UPDATE CBTN SET CONSECUTIVO = " + std::string(c.stored));
    RunResult r = run({"--dest", "Pantalla", "R1"});
    EXPECT_EQ(r.summaryCounts(), "ECH31: 0 recibos generados, 1 con error") << r.stderrText;
    EXPECT_TRUE(anyLineHas(c.logged)) << ::testing::PrintToString(errorLog());
    // The stored text serves both as the SQL literal and as the expected answer, so it must be
    // written just as the database gives it back.
    EXPECT_EQ(scalar("SELECT CONSECUTIVO FROM CBTN"), c.stored);
    EXPECT_EQ(posting("R1").mcp, 0);
  }
}

ECH31_E2E_BACKENDS(StoredValues);

}  // namespace
}  // namespace ech31::e2e
