// Payment details: the detail rows of a receipt, its bank names, the bank data handed to
// posting, and a statement the file layer refuses.
#include <gtest/gtest.h>

#include "tests/voucher/fakes/harness.h"

namespace ech31::testing {
namespace {

// Checks what a receipt's detail rows lead to in the data handed to posting, in the printed band
// and in the error log. For each case a fresh Harness is seeded, the keys are queued and the
// procedure runs once. The two outputs follow different rules: posting takes the first non-empty
// value of a column, while the band shows the cheque data of the last row read. A run returns 1
// even when a receipt fails, so failures are told by the log and the missing band.
TEST(PaymentDetails, NoRowsLeavesBanksAndPostingDataEmpty) {
  Harness h;
  h.addReceipt({});
  h.setQueue({"R1"});
  ASSERT_EQ(h.run(), 1);
  const auto bands = h.reports.bands();
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].at("LOC:BCO_DSC"), "");
  EXPECT_EQ(bands[0].at("LOC:BCO_DSCT"), "");
  const DtoGroup& dto = h.accounting.lastDto;
  EXPECT_TRUE(dto.BANCO.empty() && dto.SUCURSAL.empty() && dto.CTA_BCO.empty() &&
              dto.TABLACNS.empty());
  EXPECT_EQ(dto.CLASE, "C");
  EXPECT_TRUE(h.errorLog().empty());
}

TEST(PaymentDetails, ReceiptWithoutRowsAfterOneWithRowsPrintsNoChequeData) {
  Harness h;
  h.addReceipt({});
  ReceiptSeed bare;
  bare.key = "R2";
  h.addReceipt(bare);
  h.addDetail({});
  // R1 goes first so that its bank fields have been read when R2 is handled; in the other order
  // nothing could carry over into R2.
  h.setQueue({"R1", "R2"});
  ASSERT_EQ(h.run(), 1);
  const auto bands = h.reports.bands();
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0].at("CIGD:CTA_BCO"), "123-45");
  EXPECT_EQ(bands[0].at("CIGD:N_CHEQUE"), "CH-9");
  for (const char* field : {"CIGD:CTA_BCO", "CIGD:CTA_BCOT", "CIGD:N_CHEQUE"}) {
    EXPECT_EQ(bands[1].at(field), "") << field;
  }
}

// For F1, F2 and F3 the CTA_BCO values are "", "999" and "888" and the TABLACNS values "", "T2"
// and "T3", so posting gets 999 and T2. BANCO and SUCURSAL are already filled in F1, so 13 and 777
// are passed over.
TEST(PaymentDetails, PostingDataTakesTheFirstNonEmptyValueOfEachColumnInInvoiceOrder) {
  Harness h;
  h.addReceipt({});
  // Added out of order: the rows are read by invoice key.
  DetailSeed second;
  second.invoice = "F2";
  second.account = "999";
  second.tablacns = "T2";
  second.bank = "13";  // does not exist as a branch: only the first row is checked
  second.branch = "777";
  h.addDetail(second);
  DetailSeed first;
  first.account = "";
  first.tablacns = "";
  h.addDetail(first);
  DetailSeed third;
  third.invoice = "F3";
  third.account = "888";
  third.tablacns = "T3";
  h.addDetail(third);
  h.setQueue({"R1"});
  ASSERT_EQ(h.run(), 1);
  const DtoGroup& dto = h.accounting.lastDto;
  EXPECT_EQ(dto.BANCO, "07");
  EXPECT_EQ(dto.SUCURSAL, "001");
  EXPECT_EQ(dto.CTA_BCO, "999");
  EXPECT_EQ(dto.TABLACNS, "T2");
  EXPECT_TRUE(h.errorLog().empty());
  ASSERT_EQ(h.reports.bands().size(), 1u);
  EXPECT_EQ(h.reports.bands()[0].at("LOC:BCO_DSC"), "Banco de Occidente");
  // The voucher shows the last row read.
  EXPECT_EQ(h.reports.bands()[0].at("CIGD:CTA_BCO"), "888");
}

TEST(PaymentDetails, ChequeBankNamedOnlyWhenItExists) {
  struct Case {
    const char* chequeBank;
    const char* name;
  };
  // 13 is a seeded bank, 55 is not, and the last case has no code. The last two print an empty
  // name and log nothing, whereas a missing bank in BANCO of the first row fails the receipt.
  for (const Case& c : {Case{"13", "Banco Popular"}, Case{"55", ""}, Case{"", ""}}) {
    Harness h;
    h.addReceipt({});
    DetailSeed d;
    d.chequeBank = c.chequeBank;
    h.addDetail(d);
    h.setQueue({"R1"});
    ASSERT_EQ(h.run(), 1);
    ASSERT_EQ(h.reports.bands().size(), 1u) << c.chequeBank;
    EXPECT_EQ(h.reports.bands()[0].at("LOC:BCO_DSCT"), c.name) << c.chequeBank;
    EXPECT_TRUE(h.errorLog().empty());
  }
}

TEST(PaymentDetails, FirstRowBranchOrBankMissingFailsBeforeAnyPostingData) {
  struct Case {
    const char* bank;
    const char* branch;
    const char* log;
  };
  // The blanks after 404 check that the log line carries the code trimmed.
  for (const Case& c : {Case{"07", "404  ", "ERROR SUCURSAL NO ENCONTRADO 404"},
                        Case{"99", "001", "ERROR BANCO NO ENCONTRADO 99"}}) {
    Harness h;
    // Gives bank 99 a branch 001 but no bank row, so in the second case the missing bank is the
    // only thing wrong.
    BCURecord bcu;
    bcu.BANCO = "99";
    bcu.SUCURSAL = "001";
    h.add(FileId::BCU, bcu);
    h.addReceipt({});
    DetailSeed d;
    d.bank = c.bank;
    d.branch = c.branch;
    h.addDetail(d);
    h.setQueue({"R1"});
    ASSERT_EQ(h.run(), 1);
    EXPECT_EQ(h.errorLog(), std::vector<std::string>{c.log});
    const DtoGroup& dto = h.accounting.lastDto;
    EXPECT_TRUE(dto.BANCO.empty() && dto.CTA_BCO.empty()) << c.log;
    EXPECT_TRUE(h.reports.bands().empty());
  }
}

TEST(PaymentDetails, RefusedStatementShowsItsBoxAndFailsTheReceipt) {
  Harness h;
  h.addReceipt({});
  h.addDetail({});
  // This reaches only the dictionary's layers; the seeding connection can still read the log and
  // the receipt below.
  h.faults.refuseSql = FileId::CIGD;
  h.setQueue({"R1"});
  ASSERT_EQ(h.run(), 1);
  const auto shown = h.messages.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "CIGD 80 SENTENCIA RECHAZADA POR LA PRUEBA");
  EXPECT_EQ(shown[0].caption, "");
  EXPECT_EQ(shown[0].icon, 0);
  EXPECT_EQ(h.errorLog(), std::vector<std::string>{
                              "ERROR EN SENTENCIA SQL SELECT * FROM CIGD  WHERE CIGD.CNSCIG = "
                              "'R1' ORDER BY CIGD.CNSFCT SENTENCIA RECHAZADA POR LA PRUEBA"});
  EXPECT_TRUE(h.reports.bands().empty());
  EXPECT_NE(h.receipt("R1").GENERADO, "1");
  EXPECT_EQ(lastRunSummary().failed, 1);
}

TEST(PaymentDetails, TheLogLineOfARefusedStatementQuotesItOnce) {
  // The file layer's reason ends with the statement it refused, as bindLiterals gives it.
  const std::string statement = "SELECT * FROM CIGD  WHERE CIGD.CNSCIG = 'R1' ORDER BY CIGD.CNSFCT";
  Harness h;
  h.addReceipt({});
  h.faults.refuseSql = FileId::CIGD;
  // The reason ends with ": " and the statement. The log line puts the statement first and then
  // the reason without that ending.
  h.faults.refuseSqlText = "SENTENCIA RECHAZADA (CARÁCTER NO ADMITIDO): " + statement;
  h.setQueue({"R1"});
  ASSERT_EQ(h.run(), 1);
  EXPECT_EQ(h.errorLog(), std::vector<std::string>{"ERROR EN SENTENCIA SQL " + statement +
                                                   " SENTENCIA RECHAZADA (CARÁCTER NO ADMITIDO)"});
}

TEST(PaymentDetails, KeyWithAQuoteSelectsOnlyItsOwnRows) {
  Harness h;
  ReceiptSeed r;
  // Left unescaped, the quotes would end the literal early and the rest would be read as SQL. The
  // row of OTRO has invoice F0, which sorts before F1, so if it were selected too, AJENA would be
  // the account posted.
  r.key = "O'NEIL' OR '1'='1";
  h.addReceipt(r);
  DetailSeed mine;
  mine.key = r.key;
  mine.account = "MIA";
  h.addDetail(mine);
  DetailSeed other;
  other.key = "OTRO";
  other.invoice = "F0";
  other.account = "AJENA";
  h.addDetail(other);
  h.setQueue({r.key});
  ASSERT_EQ(h.run(), 1);
  EXPECT_EQ(h.accounting.lastDto.CTA_BCO, "MIA");
  ASSERT_EQ(h.reports.bands().size(), 1u);
  EXPECT_EQ(h.reports.bands()[0].at("CIGD:CTA_BCO"), "MIA");
}

}  // namespace
}  // namespace ech31::testing
