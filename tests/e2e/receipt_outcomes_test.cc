// Every way one receipt of a batch can fail, through whole runs: the failing receipt is
// rolled back whole (no voucher, movement or bank movement of it, not marked, the numbering
// given back), its reason stays in the error log, and the next receipt is posted.
#include <functional>

#include "tests/e2e/program_run_fixture.h"

namespace ech31::e2e {
namespace {

using Texts = std::vector<std::string>;

// With prefixOnly the message need only begin with `text`, for messages whose ending the test
// leaves open.
struct LogLine {
  std::string text;
  bool prefixOnly = false;
};

// The services listed are those expected for R1 alone; the test appends those of R2.
struct OutcomeCase {
  const char* name;
  std::function<void(ProgramRunFixture&)> prepare;  // makes the receipt R1 fail
  std::vector<LogLine> log;                         // in order; further lines allowed when the last
                                                    // entry is a prefix shared by them
  Texts services;                                   // of R1
  bool printed;  // a receipt rolled back after its lines failed is not printed either
};

// These strings must stay above kCases, whose initialisation copies them: within one source file,
// globals are initialised in order of definition.
const std::string kPosting = "ERROR CONTABILIZANDO RECIBO R1: ";
const std::string kBank = "ERROR CREANDO MOVIMIENTO BANCARIO DEL RECIBO R1: ";

void guardReceiptUpdate(ProgramRunFixture& f) {
  // Refuses the procedure's write-back (the one that marks the receipt), not the posting's.
  if (f.postgres()) {
    // The unquoted lower-case names are the same table and columns as the upper-case ones
    // elsewhere, since PostgreSQL folds them. Only updates of R1 are refused, so R2 passes.
    f.exec(
        "CREATE FUNCTION cig_guard() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF NEW.cnscig = 'R1' AND NEW.generado = '1' THEN "
        "RAISE EXCEPTION 'actualizacion bloqueada'; END IF; RETURN NEW; END $$; "
        "CREATE TRIGGER cig_guard BEFORE UPDATE ON cig FOR EACH ROW EXECUTE FUNCTION cig_guard()");
  } else {
    // ABORT undoes only the refused statement and leaves the transaction open, so R1's earlier
    // changes vanish only if the program rolls back.
    f.exec(
        "CREATE TRIGGER cig_guard BEFORE UPDATE ON CIG "
        "WHEN NEW.CNSCIG = 'R1' AND NEW.GENERADO = '1' "
        "BEGIN SELECT RAISE(ABORT, 'actualizacion bloqueada'); END");
  }
}

// Each case breaks one thing around an otherwise postable R1, except the first, which leaves R1
// out altogether.
const OutcomeCase kCases[] = {
    {"receipt not found",
     [](ProgramRunFixture&) {},
     {{"ERROR REGISTRO NO ENCONTRADO CNSCIG R1"}},
     {},
     false},
    {"payer not found",
     [](ProgramRunFixture& f) {
       f.addPostableReceipt("R1", 150000);
       // Only the header is changed, and no PRO row has this key. The empty service list shows
       // that the run stops before posting.
       f.exec("UPDATE CIG SET IDTERCERO = 'P-FALTA' WHERE CNSCIG = 'R1'");
     },
     {{"ERROR TERCERO P-FALTA NO ENCONTRADO"}},
     {},
     false},
    {"update refused",
     [](ProgramRunFixture& f) {
       f.addPostableReceipt("R1", 150000);
       // Both services succeed before the refusal, so the rollback has a finished voucher and bank
       // movement to undo.
       guardReceiptUpdate(f);
     },
     {{"ERROR AL ACTUALIZAR NRO ORDEN OC-R1"}},
     {"CONT_CIG=0", "CREAR_MBC=0"},
     false},
    {"posting refused",
     [](ProgramRunFixture& f) {
       f.addPostableReceipt("R1", 150000);
       // Posting fails, yet the bank movement is still called and succeeds, so it too must be
       // undone.
       f.exec("DELETE FROM FCT WHERE CNSFCT = 'FCT-R1'");
     },
     {{kPosting + "FACTURA FCT-R1 NO ENCONTRADA"}},
     {"CONT_CIG=1", "CREAR_MBC=0"},
     false},
    {"bank movement refused after posting",
     [](ProgramRunFixture& f) {
       f.addPostableReceipt("R1", 150000);
       // This row occupies key CI-R1 on behalf of another receipt. posting counts MBC by receipt,
       // so the row doesn't disturb the expected 0.
       f.insert("MBC", {{"COMPANIA", "01"}, {"CNSMBC", "CI-R1"}, {"CNSCIG", "OTRO"}});
     },
     {{kBank, true}},
     {"CONT_CIG=0", "CREAR_MBC=1"},
     false},
    {"branch not found",
     [](ProgramRunFixture& f) {
       f.addPostableReceipt("R1", 150000);
       // Both services fail. "ERROR C" is the common start of kPosting and kBank, so one prefix
       // entry covers the lines of both.
       f.exec("UPDATE CIGD SET SUCURSAL = '999' WHERE CNSCIG = 'R1'");
     },
     {{"ERROR SUCURSAL NO ENCONTRADO 999"}, {"ERROR C", true}},
     {"CONT_CIG=1", "CREAR_MBC=1"},
     false},
    {"bank not found",
     [](ProgramRunFixture& f) {
       f.addPostableReceipt("R1", 150000);
       // The branch exists for bank 0009, so the bank is the only thing missing.
       f.insert("BCU", {{"BANCO", "0009"}, {"SUCURSAL", "001"}, {"DESCRIPCION", "Sin banco"}});
       f.exec("UPDATE CIGD SET BANCO = '0009' WHERE CNSCIG = 'R1'");
     },
     {{"ERROR BANCO NO ENCONTRADO 0009"}, {"ERROR C", true}},
     {"CONT_CIG=1", "CREAR_MBC=1"},
     false},
    {"imputation statement refused",
     [](ProgramRunFixture& f) {
       f.addPostableReceipt("R1", 150000, {{"SIN_CONTAB", "1"}});
       f.insert("CIGH", {{"CNSCIG", "R1"}, {"IMPUTACION", "4135"}, {"VALOR", cents(150000)}});
       // The rename follows the insert, which still needs the old name. It makes the program's
       // SELECT on CIGH fail, while R2 must still post with the table in this state.
       f.exec("ALTER TABLE CIGH RENAME COLUMN CNSCIG TO CNSCIG_X");
     },
     {{"ERROR EN SENTENCIA SQL SELECT * FROM CIGH  WHERE CIGH.CNSCIG = 'R1' ", true}},
     {"CREAR_MBC=0"},
     false},
};

// Compares line by line; lines beyond the list are checked against its last entry. With two
// entries and three lines, the third is held to the second entry, and passes only if that is a
// prefix. `want` must not be empty.
void checkLog(const Texts& got, const std::vector<LogLine>& want) {
  ASSERT_GE(got.size(), want.size()) << ::testing::PrintToString(got);
  for (size_t i = 0; i < got.size(); ++i) {
    const LogLine& w = want[std::min(i, want.size() - 1)];
    if (i >= want.size() && !w.prefixOnly) {
      ADD_FAILURE() << "línea de más en RRU: " << got[i];
    } else if (w.prefixOnly) {
      EXPECT_EQ(got[i].rfind(w.text, 0), 0u) << got[i];
    } else {
      EXPECT_EQ(got[i], w.text);
    }
  }
}

class FailingReceipt : public CaseTest {};

TEST_P(FailingReceipt, RolledBackWholeLoggedAndTheNextPosted) {
  const OutcomeCase& c = kCases[caseIndex()];
  {
    addMasterData();
    c.prepare(*this);
    // R2 is added after the damage is done, so its own rows are intact.
    addPostableReceipt("R2", 250050);

    // R1 goes first, so R2 can only be posted if the run continues after a failure.
    RunResult r = run({"--dest", "Pantalla", "R1", "R2"});
    EXPECT_EQ(r.exitCode, 3) << r.stderrText;
    EXPECT_EQ(r.summaryCounts(), "ECH31: 1 recibo generado, 1 con error");
    checkLog(errorLog(), c.log);

    EXPECT_EQ(r.transactions("rollback"), Texts{"R1"});
    EXPECT_EQ(r.transactions("commit"), Texts{"R2"});
    Texts services = c.services;
    services.insert(services.end(), {"CONT_CIG=0", "CREAR_MBC=0"});
    EXPECT_EQ(r.services(), services);
    EXPECT_EQ(r.printed(), c.printed ? Texts({"R1", "R2"}) : Texts{"R2"});

    const Posting failed = posting("R1");
    EXPECT_EQ(failed.mcp, 0);
    EXPECT_EQ(failed.mch, 0);
    EXPECT_EQ(failed.mbc, 0);
    EXPECT_EQ(failed.mbcd, 0);
    EXPECT_EQ(failed.generado, "");
    EXPECT_EQ(failed.nCbte, "");
    // Also holds when the case deleted the invoice or never made it.
    EXPECT_EQ(count("FCT", "CNSFCT = 'FCT-R1' AND ACUM_PAG <> 0"), 0);

    const Posting posted = posting("R2");
    EXPECT_EQ(posted.mcp, 1);
    EXPECT_EQ(posted.mch, 2);
    EXPECT_EQ(posted.mbc, 1);
    EXPECT_EQ(posted.mbcd, 1);
    EXPECT_EQ(posted.generado, "1");
    // The first number goes to R2 even where R1's posting had succeeded, which shows that the
    // rollback returned R1's number.
    EXPECT_EQ(posted.nCbte, "00000001");
    EXPECT_EQ(numbering(), 1);
    // Balances hold the posted receipt only.
    EXPECT_EQ(scalar("SELECT count(*) FROM SAC WHERE DEBITOS <> 0 OR CREDITOS <> 0"), "2");
    // Rounding to whole cents gives the same text on both backends, whatever their decimal format.
    // Had R1's 150000 stayed, the sum would be 400050.
    EXPECT_EQ(scalar("SELECT CAST(round(sum(DEBITOS) * 100) AS INTEGER) FROM SAC"), "250050");
    EXPECT_EQ(scalar("SELECT CAST(round(sum(DEBITOS) * 100) AS INTEGER) FROM SBC"), "250050");
  }
}

// A new entry in kCases becomes a test on both backends by itself; its name must stay distinct
// once other characters become "_".
ECH31_E2E_CASES(FailingReceipt, kCases);

}  // namespace
}  // namespace ech31::e2e
