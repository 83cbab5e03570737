// What whole runs leave in the books: one balanced voucher and one bank movement per
// receipt, consecutive voucher numbers, nothing posted twice, and the modes that post less
// (reprint, receipts marked as not to be posted).
#include "tests/e2e/program_run_fixture.h"

namespace ech31::e2e {
namespace {

using Texts = std::vector<std::string>;

// Builds receipts, runs them as batches and then reads the tables to see what each run left
// behind. The fixture adds a receipt that pays two invoices and condenses the books into a list of
// texts, which tests take before and after a run to prove that nothing was added. Amounts are
// handled in whole cents, both when receipts are made and when sums are read back. The tests go
// from normal posting to repeated keys and batches, reprints, and receipts marked SIN_CONTAB.
class Posting : public BackendTest {
 protected:
  // A receipt of two invoices: one paid whole, one in part.
  void addTwoInvoiceReceipt(const std::string& key, int64_t first, int64_t second) {
    // The names derive from the key, so receipts with different keys share no payer or invoice: R2
    // gives P-R2, FCT-R2-A and FCT-R2-B.
    const std::string payer = "P-" + key;
    addPayer(payer);
    addInvoice("FCT-" + key + "-A", "FV-" + key + "-A", payer, first);
    // Invoice B is worth three times what the receipt pays on it, which leaves it open: with
    // second at 50099 cents its total is 150297.
    addInvoice("FCT-" + key + "-B", "FV-" + key + "-B", payer, second * 3);
    addDetail(key, "FCT-" + key + "-A", "FV-" + key + "-A", first);
    addDetail(key, "FCT-" + key + "-B", "FV-" + key + "-B", second);
    // VALOR has to equal the sum of the two details, or the voucher could not balance at the
    // receipt's amount: 100001 + 50099 = 150100 cents.
    insert("CIG", {{"COMPANIA", "01"},
                   {"CNSCIG", key},
                   {"IDTERCERO", payer},
                   {"FECHA", "2021-03-05"},
                   {"VALOR", cents(first + second)}});
  }

  std::string sumCents(const std::string& table, const std::string& where) {
    // Rounds before the cast because SQLite's cast to INTEGER cuts off decimals, and a sum of 0.29
    // times 100 may come out just under 29. An integer also reads the same on both backends.
    return scalar("SELECT CAST(round(sum(VALOR) * 100) AS INTEGER) FROM " + table + " WHERE " +
                  where);
  }

  // Everything the books hold, to show that a run added nothing.
  Texts books() {
    Texts out;
    // The order matters: NothingIsPostedTwice reads MCP at index 0 and MBC at index 2.
    for (const char* t : {"MCP", "MCH", "MBC", "MBCD", "SAC", "SBC"})
      out.push_back(std::string(t) + "=" + std::to_string(count(t)));
    out.push_back("CBTN=" + std::to_string(numbering()));
    // The sums reveal a run that changed amounts in existing rows, which the row counts above
    // would miss.
    out.push_back("SAC.DEBITOS=" +
                  scalar("SELECT CAST(round(sum(DEBITOS) * 100) AS INTEGER) FROM SAC"));
    out.push_back("FCT.ACUM_PAG=" +
                  scalar("SELECT CAST(round(sum(ACUM_PAG) * 100) AS INTEGER) FROM FCT"));
    return out;
  }
};

TEST_P(Posting, OneBalancedVoucherAndOneBankMovementPerReceiptNumberedWithoutGaps) {
  addMasterData();
  addPostableReceipt("R1", 1234567);
  addTwoInvoiceReceipt("R2", 100001, 50099);
  addPostableReceipt("R3", 1);

  // The keys are given out of sorted order, so numbers handed out by key instead of by position in
  // the batch would fail below. R3 is worth a single cent, the smallest amount.
  RunResult r = run({"--dest", "MetaFile", "--tmpfile", path("p"), "R3", "R1", "R2"});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(r.summaryCounts(), "ECH31: 3 recibos generados, 0 con error");
  EXPECT_EQ(r.transactions("commit"), Texts({"R3", "R1", "R2"}));
  EXPECT_EQ(r.printed(), Texts({"R3", "R1", "R2"}));
  EXPECT_TRUE(errorLog().empty());

  // Numbers in the order of the batch, without gaps.
  const Texts order = {"R3", "R1", "R2"};
  for (size_t i = 0; i < order.size(); ++i) {
    const std::string key = order[i], lit = Value(key).literal();
    SCOPED_TRACE(key);
    // Seven zeros and one digit make the eight-character number, which holds for batches of up to
    // 9 receipts.
    const std::string number = "0000000" + std::to_string(i + 1);
    EXPECT_EQ(count("MCP", "MCPCNS = " + lit), 1);
    EXPECT_EQ(scalar("SELECT DOCUMENTO FROM MCP WHERE MCPCNS = " + lit), number);
    EXPECT_EQ(scalar("SELECT N_CBTE FROM CIG WHERE CNSCIG = " + lit), number);
    EXPECT_EQ(scalar("SELECT GENERADO FROM CIG WHERE CNSCIG = " + lit), "1");
    // Debits and credits are each compared with the receipt's own amount, which is stricter than
    // comparing them with each other: a voucher balanced at the wrong amount fails.
    const std::string amount = sumCents("CIG", "CNSCIG = " + lit);
    EXPECT_EQ(sumCents("MCH", "MCPCNS = " + lit + " AND TIPO = 'DB'"), amount);
    EXPECT_EQ(sumCents("MCH", "MCPCNS = " + lit + " AND TIPO = 'CR'"), amount);
    EXPECT_EQ(count("MBC", "CNSCIG = " + lit), 1);
    EXPECT_EQ(sumCents("MBC", "CNSCIG = " + lit), amount);
  }
  EXPECT_EQ(numbering(), 3);
  // A movement that pays an invoice names it.
  EXPECT_EQ(query("SELECT REFERENCIA2 FROM MCH WHERE MCPCNS = 'R2' AND TIPO = 'CR' ORDER BY "
                  "REFERENCIA2"),
            std::vector<Row>({{"FV-R2-A"}, {"FV-R2-B"}}));
}

TEST_P(Posting, NothingIsPostedTwice) {
  addMasterData();
  addPostableReceipt("R1", 100000);
  addPostableReceipt("R2", 200000);

  // A key twice in one batch: two transactions, one posting.
  RunResult first = run({"--dest", "MetaFile", "--tmpfile", path("p"), "R1", "R1", "R2"});
  ASSERT_EQ(first.exitCode, 0) << first.stderrText;
  EXPECT_EQ(first.transactions("commit"), Texts({"R1", "R1", "R2"}));
  // Kept as the baseline for the second run; the checks below make sure it already holds one
  // voucher for each distinct key.
  const Texts after = books();
  EXPECT_EQ(after[0], "MCP=2");
  EXPECT_EQ(after[2], "MBC=2");
  EXPECT_EQ(numbering(), 2);

  // The same batch again.
  RunResult again = run({"--dest", "MetaFile", "--tmpfile", path("p"), "R1", "R2"});
  ASSERT_EQ(again.exitCode, 0) << again.stderrText;
  EXPECT_EQ(again.printed(), Texts({"R1", "R2"}));
  EXPECT_EQ(books(), after);
  // The receipt keeps its first number instead of taking a new one on the second run.
  EXPECT_EQ(scalar("SELECT N_CBTE FROM CIG WHERE CNSCIG = 'R2'"), "00000002");
  EXPECT_TRUE(errorLog().empty());
}

TEST_P(Posting, ReprintPostsNothingAndMarksAndPrints) {
  addMasterData();
  // Number and mark are set by hand, so the receipt counts as generated although the books are
  // empty; a voucher found afterwards could only come from the reprint.
  addPostableReceipt("R1", 100000, {{"N_CBTE", "00000077"}, {"GENERADO", "1"}});
  const Texts before = books();

  RunResult r = run({"--reprint", "--dest", "MetaFile", "--tmpfile", path("p"), "R1"});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_TRUE(r.services().empty());
  EXPECT_EQ(r.printed(), Texts{"R1"});
  EXPECT_EQ(r.transactions("commit"), Texts{"R1"});
  EXPECT_EQ(books(), before);
  EXPECT_EQ(posting("R1").generado, "1");
  EXPECT_EQ(posting("R1").nCbte, "00000077");
}

// A receipt never generated is not marked by a reprint (it would never be posted then): it
// fails with its reason, the next one is reprinted.
TEST_P(Posting, ReprintOfAReceiptNeverGeneratedFailsAndLeavesItPending) {
  addMasterData();
  addPostableReceipt("R1", 100000);
  addPostableReceipt("R2", 100000, {{"N_CBTE", "00000078"}, {"GENERADO", "1"}});
  const Texts before = books();

  // The receipt that fails comes first, so R2 being printed shows that the batch goes on after a
  // rollback.
  RunResult r = run({"--reprint", "--dest", "Pantalla", "R1", "R2"});
  EXPECT_EQ(r.exitCode, 3) << r.stderrText;
  EXPECT_TRUE(r.services().empty());
  EXPECT_EQ(r.printed(), Texts{"R2"});
  EXPECT_EQ(r.transactions("rollback"), Texts{"R1"});
  EXPECT_EQ(books(), before);
  EXPECT_NE(posting("R1").generado, "1");
  EXPECT_EQ(errorLog(), Texts{"ERROR RECIBO R1 NO GENERADO: NO SE PUEDE REIMPRIMIR"});
}

TEST_P(Posting, ReceiptNotToBePostedGetsItsBankMovementAndLinesFromImputations) {
  addMasterData();
  // The number is filled in beforehand because this receipt takes none from the numbering; it must
  // survive the run and appear on the printed voucher.
  addPostableReceipt("R1", 300000, {{"SIN_CONTAB", "1"}, {"N_CBTE", "MANUAL-9"}});
  insert("IPF", {{"COMPANIA", "01"}, {"IMPUTACION", "4135"}, {"DESCRIPCION", "Ventas mostrador"}});
  // With no MCH rows to print, the voucher's line comes from this CIGH row, and the description of
  // account 4135 from the IPF row above.
  insert("CIGH", {{"CNSCIG", "R1"},
                  {"IMPUTACION", "4135"},
                  {"VALOR", cents(300000)},
                  {"TIPO", "CR"},
                  {"DETALLE", "Venta de contado"},
                  {"ITEM", 1}});
  const std::string pdf = path("v.pdf");

  RunResult r = run({"--dest", "Disco", "--tmpfile", pdf, "--preview", "print", "R1"});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  // The bank movement is the one service called, so the numbering stays at 0 and no voucher is
  // written.
  EXPECT_EQ(r.services(), Texts{"CREAR_MBC=0"});
  EXPECT_EQ(count("MCP"), 0);
  EXPECT_EQ(count("MCH"), 0);
  EXPECT_EQ(numbering(), 0);
  EXPECT_EQ(count("MBC", "CNSCIG = 'R1'"), 1);
  EXPECT_EQ(posting("R1").generado, "1");
  EXPECT_EQ(posting("R1").nCbte, "MANUAL-9");

  const std::string text = pdfText(pdf);
  EXPECT_NE(text.find("MANUAL-9"), std::string::npos) << text;
  EXPECT_NE(text.find("Ventas mostrador"), std::string::npos) << text;
  EXPECT_NE(text.find("Venta de contado"), std::string::npos) << text;
  // The 300000 cents of the imputation, printed with separators.
  EXPECT_NE(text.find("3,000.00"), std::string::npos) << text;
}

ECH31_E2E_BACKENDS(Posting);

}  // namespace
}  // namespace ech31::e2e
