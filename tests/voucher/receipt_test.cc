// One receipt's road: every outcome the batch loop can see, with the error-log texts, and the
// values the printed voucher takes from the receipt, its payer and the company.
#include <gtest/gtest.h>

#include "tests/voucher/fakes/harness.h"
#include "voucher/error_log.h"
#include "voucher/run_context.h"

namespace ech31::testing {
namespace {

// Runs the batch against a seeded harness with fake accounting and reports, then compares what
// each receipt left behind: log lines, printed bands, accounting calls, the GENERADO flag and
// journal events. A table of outcomes drives one parameterised test, in which a setup function
// bends a default one-receipt run towards one result. The tests after it seed their own receipts
// and look at single printed values, key and log lengths, and leftovers between two receipts.
// Seeds, queue and faults have to be in place before the run, and the mode in GLO.STRING99 is set
// through the shared values.
struct OutcomeCase {
  const char* name;
  std::function<void(Harness&)> setup;
  std::vector<std::string> log;
  bool printed;
  // A refused attempt counts too: updateRefused expects 1. In linesFail the update goes through
  // and the later SQL failure rolls it back, so 1 here can stand beside an unset flag.
  int updates;  // updates of the receipt made before the transaction ended
  bool generated;
  // Calls made, whatever they returned. postingRefused expects 1 and 1, so the bank movement is
  // still asked for after a refused posting; notFoundAgainAfterPosting expects 1 and 0, as the
  // second fetch of the receipt fails between the two calls.
  int posts, bankMovements;
  // False when the receipt fails before the progress step, as when its first fetch finds nothing
  // or is busy. A payer that is not found comes after that step, so it counts.
  bool counted;
};

class ReceiptOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(ReceiptOutcome, AsTheBatchSeesIt) {
  const OutcomeCase& c = GetParam();
  Harness h;
  h.addReceipt({});
  h.addDetail({});
  h.setQueue({"R1"});
  // Runs after the default receipt, detail and queue are in place, so a case can replace the queue
  // or add a fault and leave the rest as it is.
  c.setup(h);
  // The run returns 1 even when its receipt fails. The failure shows only in the log, the bands
  // and the transaction events.
  ASSERT_EQ(h.run(), 1);
  EXPECT_EQ(h.errorLog(), c.log);
  EXPECT_EQ(h.reports.bands().size(), c.printed ? 1u : 0u);
  EXPECT_EQ(h.faults.updates.load(), c.updates);
  EXPECT_EQ(h.receipt("R1").GENERADO == "1", c.generated);
  EXPECT_EQ(h.accounting.count("CONT_CIG"), c.posts);
  EXPECT_EQ(h.accounting.count("CREAR_MBC"), c.bankMovements);
  const auto lines = h.windows.textsOf("?PROGRESS:USERSTRING");
  // With one entry the step computes 1 * 100 / 1, hence the text ends in 100. The last text set is
  // compared, because other texts may come before it.
  EXPECT_EQ(lines.back() == "Generando Recibo 100", c.counted);
  const auto tx = h.events("transaction");
  // Exactly one begin and one end. A second attempt at the entry, or a rollback tried again, would
  // add events and fail here.
  ASSERT_EQ(tx.size(), 2u);
  EXPECT_EQ(tx[1]["action"], c.generated ? "commit" : "rollback");
}

// Switches the run to reprint mode, in which the cases below expect neither a posting nor a bank
// movement.
void reprint(Harness&) {
  shared()([](SharedValues& v) { v.GLO.STRING99 = "R"; });
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ReceiptOutcome,
    ::testing::Values(
        OutcomeCase{"notFound",
                    [](Harness& h) { h.setQueue({"R9"}); },
                    {"ERROR REGISTRO NO ENCONTRADO CNSCIG R9"},
                    false,
                    0,
                    false,
                    0,
                    0,
                    false},
        OutcomeCase{"heldByAnotherRun",
                    [](Harness& h) { h.faults.busyCigFetch = {1}; },
                    {"ERROR LEYENDO EL RECIBO R1: BASE DE DATOS OCUPADA EN CIG"},
                    false,
                    0,
                    false,
                    0,
                    0,
                    false},
        OutcomeCase{"notFoundAgainAfterPosting",
                    [](Harness& h) { h.faults.failCigFetch = {2}; },
                    {"ERROR REGISTRO NO ENCONTRADO CNSCIG R1"},
                    false,
                    0,
                    false,
                    1,
                    0,
                    true},
        OutcomeCase{"payerNotFound",
                    [](Harness& h) {
                      // A second receipt is seeded because the default R1 has a payer that exists.
                      // Only R2 is queued, so R1 stays untouched.
                      ReceiptSeed r;
                      r.key = "R2";
                      r.payer = "777";
                      h.addReceipt(r);
                      h.setQueue({"R2"});
                    },
                    {"ERROR TERCERO 777 NO ENCONTRADO"},
                    false,
                    0,
                    false,
                    0,
                    0,
                    true},
        OutcomeCase{"postingRefused",
                    [](Harness& h) { h.accounting.contResult = 1; },
                    {},
                    false,
                    0,
                    false,
                    1,
                    1,
                    true},
        OutcomeCase{"bankMovementRefused",
                    [](Harness& h) { h.accounting.mbcResult = 3; },
                    {},
                    false,
                    0,
                    false,
                    1,
                    1,
                    true},
        OutcomeCase{"bankErrorNormalMode",
                    [](Harness& h) {
                      DetailSeed d;
                      d.key = "R2";
                      d.bank = "99";
                      d.branch = "001";
                      // The branch 99/001 does exist, so the lookup that fails is the one for the
                      // bank itself and the log names the bank, not the branch.
                      BCURecord bcu;
                      bcu.BANCO = "99";
                      bcu.SUCURSAL = "001";
                      h.add(FileId::BCU, bcu);
                      ReceiptSeed r;
                      r.key = "R2";
                      h.addReceipt(r);
                      h.addDetail(d);
                      h.setQueue({"R2"});
                    },
                    {"ERROR BANCO NO ENCONTRADO 99"},
                    false,
                    0,
                    false,
                    1,
                    1,
                    true},
        OutcomeCase{"bankErrorReprint",
                    [](Harness& h) {
                      // The default bank is kept and only the branch is unknown. One update is
                      // expected here against none in bankErrorNormalMode: in a reprint the
                      // receipt is updated before the bank lookup fails.
                      reprint(h);
                      DetailSeed d;
                      d.key = "R2";
                      d.branch = "404";
                      ReceiptSeed r;
                      r.key = "R2";
                      r.generado = "1";
                      h.addReceipt(r);
                      h.addDetail(d);
                      h.setQueue({"R2"});
                    },
                    {"ERROR SUCURSAL NO ENCONTRADO 404"},
                    false,
                    1,
                    false,
                    0,
                    0,
                    true},
        OutcomeCase{"updateRefused",
                    [](Harness& h) { h.faults.failUpdate = true; },
                    {"ERROR AL ACTUALIZAR NRO ORDEN ORD-1"},
                    false,
                    1,
                    false,
                    1,
                    1,
                    true},
        OutcomeCase{"linesFail",
                    [](Harness& h) { h.faults.refuseSql = FileId::MCH; },
                    {"ERROR EN SENTENCIA SQL SELECT * FROM MCH WHERE MCH.MCPCNS = 'R1' SENTENCIA "
                     "RECHAZADA POR LA PRUEBA"},
                    false,
                    1,
                    false,
                    1,
                    1,
                    true},
        OutcomeCase{"noError", [](Harness&) {}, {}, true, 1, true, 1, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Receipt, VoucherNumberBySource) {
  struct Case {
    const char* name;
    const char* string99;
    const char* sinContab;
    std::string posted;
    std::string printed;
    int posts, bankMovements;
  };
  // A number from the posting is cut to 16 characters: "CI-" and 13 digits remain of the long one.
  // Where no posting is made, the printed number is the receipt's own, RC-0001. A receipt with
  // sinContab "1" skips the posting but still gets its bank movement.
  const std::vector<Case> cases = {
      {"posted", "", "", "CI-000001", "CI-000001", 1, 1},
      {"postedLongNumber", "", "", "CI-0123456789012345678", "CI-0123456789012", 1, 1},
      {"notPostedHere", "", "1", "CI-000001", "RC-0001", 0, 1},
      {"reprint", "R", "", "CI-000001", "RC-0001", 0, 0},
  };
  for (const Case& c : cases) {
    Harness h;
    ReceiptSeed r;
    r.sinContab = c.sinContab;
    if (std::string(c.string99) == "R") r.generado = "1";
    h.addReceipt(r);
    h.setQueue({"R1"});
    // Set for the cases without a posting too, so that printing CI-000001 there would reveal a
    // number taken from the wrong source.
    h.accounting.voucherNumber = c.posted;
    shared()([&](SharedValues& v) { v.GLO.STRING99 = c.string99; });
    ASSERT_EQ(h.run(), 1) << c.name;
    ASSERT_EQ(h.reports.bands().size(), 1u) << c.name;
    EXPECT_EQ(h.reports.bands()[0].at("LOC:N_CBTE"), c.printed) << c.name;
    EXPECT_EQ(h.accounting.count("CONT_CIG"), c.posts) << c.name;
    EXPECT_EQ(h.accounting.count("CREAR_MBC R1 1 0"), c.bankMovements) << c.name;
    EXPECT_EQ(h.receipt("R1").GENERADO, "1") << c.name;
  }
}

TEST(Receipt, AccountingVoucherReferenceJoinsTheTwoFields) {
  struct Case {
    const char* comprobante;
    const char* documento;
    const char* expected;
  };
  // The joined text is cut to 20 characters: 10 of RECIBOCAJA, 3 of the separator and the first 7
  // digits. With both fields empty the separator still stands.
  for (const Case& c : {Case{"CI", "00000001", "CI - 00000001"}, Case{"", "", " - "},
                        Case{"RECIBOCAJA", "0000000123456", "RECIBOCAJA - 0000000"}}) {
    Harness h;
    ReceiptSeed r;
    r.comprobante = c.comprobante;
    r.documento = c.documento;
    r.generado = "1";
    h.addReceipt(r);
    h.setQueue({"R1"});
    shared()([](SharedValues& v) { v.GLO.STRING99 = "R"; });
    ASSERT_EQ(h.run(), 1);
    ASSERT_EQ(h.reports.bands().size(), 1u);
    // Bound texts drop their trailing blanks.
    EXPECT_EQ(h.reports.bands()[0].at("LOC:CBTE_CNT"), std::string(trimRight(c.expected)));
  }
}

TEST(Receipt, PrintedVoucherShowsReceiptPayerCompanyAndDetails) {
  Harness h;
  ReceiptSeed r;
  r.observations = "Pago de marzo\r\nSegunda línea";
  h.addReceipt(r);
  h.addDetail({});
  h.setQueue({"R1"});
  ASSERT_EQ(h.run(), 1);
  ASSERT_EQ(h.reports.bands().size(), 1u);
  const auto bands = h.reports.bands();
  const Band& b = bands[0];
  EXPECT_EQ(b.at("CIG:CNSCIG"), "R1");
  EXPECT_EQ(b.at("EPR:RAZON"), "Tesorería Central S.A.");
  EXPECT_EQ(b.at("EPR:NIT"), "800123456-7");
  EXPECT_EQ(b.at("EPR:DIRECCION"), "Calle 10 # 20-30");
  EXPECT_EQ(b.at("EPR:TELEFONO"), "555 1234");
  EXPECT_EQ(b.at("PRO:RAZONSOCIAL"), "Cliente 900100");
  EXPECT_EQ(b.at("PRO:NIT"), "900100");
  EXPECT_EQ(b.at("GLO:USUARIO"), "demo");
  // "$12,345.67" has 10 characters, so centring in 18 puts 4 blanks on each side. Those become
  // asterisks first, and then the "$" becomes the blank before the figures.
  EXPECT_EQ(b.at("VLRNET"), "**** 12,345.67****");
  EXPECT_EQ(b.at("RPT:DIAPAG"), "5");
  EXPECT_EQ(b.at("RPT:MESPAG"), "3");
  EXPECT_EQ(b.at("RPT:ANOPAG"), "2021");
  EXPECT_EQ(b.at("RPT:FCHCONSIGNA"), "2021-03-05");
  EXPECT_EQ(b.at("LOC:BCO_DSC"), "Banco de Occidente");
  EXPECT_EQ(b.at("LOC:BCO_DSCT"), "Banco Popular");
  EXPECT_EQ(b.at("CIGD:CTA_BCO"), "123-45");
  EXPECT_EQ(b.at("CIGD:CTA_BCOT"), "555-1");
  EXPECT_EQ(b.at("CIGD:N_CHEQUE"), "CH-9");
  // The CR LF pair separates the two lines and leaves no trace in either; the unused third line is
  // bound as an empty text.
  EXPECT_EQ(b.at("LOC:OBSERVACIONES[1]"), "Pago de marzo");
  EXPECT_EQ(b.at("LOC:OBSERVACIONES[2]"), "Segunda línea");
  EXPECT_EQ(b.at("LOC:OBSERVACIONES[3]"), "");
  EXPECT_FALSE(b.at("LINMNT1").empty());
  // Every variable the brief of the layout names is bound.
  for (const char* v :
       {"LOC:IMPUTACION[1]", "LOC:IMPUTACION[7]", "LOC:DSC_IPF[7]", "LOC:VR_CIGH[7]",
        "LOC:DB_CR[7]", "LOC:DETALLE[7]", "LINMNT2", "LOC:X", "LOC:CBTE_CNT"}) {
    // Checks presence only: a variable may be bound to an empty text, but it has to be there.
    EXPECT_EQ(b.count(v), 1u) << v;
  }
  // The entry rows stop at seven; an eighth would be a variable the layout does not have.
  EXPECT_EQ(b.count("LOC:IMPUTACION[8]"), 0u);
}

TEST(Receipt, EntriesLongerThanTheKeyAreTheKeyAsTheReceiptHoldsIt) {
  Harness h;
  const std::string key40(40, 'K');
  ReceiptSeed r;
  r.key = key40;
  h.addReceipt(r);
  DetailSeed d;
  d.key = key40;
  h.addDetail(d);
  // Cut to 40 characters like the first entry, so the log shows 40 of the 2000 letters.
  const std::string missing(2000, 'Z');
  h.setQueue({key40 + "EXTRA", missing});
  ASSERT_EQ(h.run(), 1);
  ASSERT_EQ(h.reports.bands().size(), 1u);
  EXPECT_EQ(h.reports.bands()[0].at("CIG:CNSCIG"), key40);
  // The detail statement and the posting name the receipt, not the entry.
  EXPECT_EQ(h.reports.bands()[0].at("CIGD:CTA_BCO"), "123-45");
  EXPECT_EQ(h.reports.bands()[0].at("LOC:BCO_DSC"), "Banco de Occidente");
  EXPECT_EQ(h.accounting.count("CONT_CIG " + key40), 1);
  EXPECT_EQ(h.errorLog(), std::vector<std::string>{"ERROR REGISTRO NO ENCONTRADO CNSCIG " +
                                                   std::string(40, 'Z')});
  // The journal names the entries as given.
  const auto tx = h.events("transaction");
  // Begin and commit for the first entry, then begin and rollback for the second, which has no
  // receipt.
  ASSERT_EQ(tx.size(), 4u);
  EXPECT_EQ(tx[0]["key"], key40 + "EXTRA");
  EXPECT_EQ(tx[1]["key"], key40 + "EXTRA");
}

TEST(Receipt, ErrorLogLinesAreCutAt1500Characters) {
  Harness h;
  // No batch runs in this test, so it builds its own context and opens RRU itself before logging.
  // The harness comes first, and the dictionary of this thread must exist by then.
  Dictionary* dict = Dictionary::forThisThread();
  ASSERT_NE(dict, nullptr);
  auto asc4 = makeTextFile();
  RunContext ctx(*dict, *asc4, services());
  ASSERT_TRUE(dict->files().open(FileId::RRU).ok());
  logMessage(ctx, "ERROR " + std::string(1000, 'X') + std::string(1000, 'N'));
  const auto log = h.errorLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(charCount(log[0]), 1500u);
  // The message is 6 + 1000 + 1000 characters long; the cut at 1500 keeps 494 of the N. The text
  // is plain ASCII, so byte 1490 is also character 1490.
  EXPECT_EQ(log[0].substr(1490), std::string(10, 'N'));
}

TEST(Receipt, CompanyNotFoundIsNoError) {
  Harness h;
  h.addReceipt({});
  h.setQueue({"R1"});
  // No company is seeded under this code. The voucher then prints with an empty company name and
  // the receipt is still committed as generated.
  shared()([](SharedValues& v) { v.GLO.CIAUSR = "99"; });
  ASSERT_EQ(h.run(), 1);
  ASSERT_EQ(h.reports.bands().size(), 1u);
  EXPECT_EQ(h.reports.bands()[0].at("EPR:RAZON"), "");
  EXPECT_EQ(h.receipt("R1").GENERADO, "1");
  EXPECT_TRUE(h.errorLog().empty());
}

TEST(Receipt, NothingOfTheFirstReceiptShowsOnTheSecond) {
  Harness h;
  ReceiptSeed r1;
  r1.observations = "Solo del primero";
  r1.generado = "1";
  h.addReceipt(r1);
  h.addDetail({});
  ReceiptSeed r2;
  r2.key = "R2";
  r2.comprobante = "";
  r2.documento = "";
  r2.generado = "1";
  h.addReceipt(r2);
  DetailSeed d2;
  d2.key = "R2";
  d2.chequeBank = "";
  h.addDetail(d2);
  // The order matters: the receipt with observations, voucher reference and cheque bank goes
  // first, so values left in the working data would show on R2, which has none of them.
  h.setQueue({"R1", "R2"});
  shared()([](SharedValues& v) { v.GLO.STRING99 = "R"; });
  ASSERT_EQ(h.run(), 1);
  const auto bands = h.reports.bands();
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0].at("LOC:BCO_DSCT"), "Banco Popular");
  EXPECT_EQ(bands[1].at("LOC:BCO_DSCT"), "");
  EXPECT_EQ(bands[0].at("LOC:OBSERVACIONES[1]"), "Solo del primero");
  EXPECT_EQ(bands[1].at("LOC:OBSERVACIONES[1]"), "");
  EXPECT_EQ(bands[1].at("LOC:CBTE_CNT"), " -");
}

}  // namespace
}  // namespace ech31::testing
