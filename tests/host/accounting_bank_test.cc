/*
 * Checks how a receipt becomes a bank movement (MBC) with its detail rows (MBCD) and how its value
 * is added to the monthly bank balance (SBC). The tests open a transaction, in some cases post the
 * receipt first so that it carries a voucher number, call bankMovement and read the stored rows
 * back. The failure cases build the fixture by hand in a loop, with a fresh database for each, and
 * expect a result of 1, one log line and no rows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "tests/host/accounting_fixture.h"

namespace ech31 {
namespace {

using testing::AccountingDb;

// Amounts are compared as whole cents, so 150000.50 is checked as 15000050 and binary rounding of
// doubles cannot fail a test. The result is dereferenced unchecked: pass just amounts that toCents
// can convert.
int64_t cents(double v) {
  return *toCents(v);
}

class BankMovement : public AccountingDb {
 public:
  // Makes the class concrete, so the failure test can create it as a plain object; TEST_F classes
  // override it with their own body.
  void TestBody() override {}
  // The key must hold the full account plus year and month. A missing row fails the test inside
  // get.
  SBCRecord balance() {
    SBCRecord s;
    s.COMPANIA = "01";
    s.BANCO = "07";
    s.SUCURSAL = "001";
    s.CTA_BCO = "123-456";
    s.ANO = "2021";
    s.MES = "03";  // the deposit date, 6 March 2021
    return get(FileId::SBC, s);
  }
};

TEST_F(BankMovement, WritesTheMovementItsDetailsAndTheBalance) {
  begin();
  ASSERT_EQ(post("R1"), 0);
  // Must follow post in the same transaction: bankMovement reads the receipt again, and that is
  // how the movement gets DOCUMENTO 00000001.
  ASSERT_EQ(bankMovement("R1"), 0) << ::testing::PrintToString(logLines());
  commit();
  MBCRecord k;
  k.CNSCIG = "R1";
  MBCRecord m = get(FileId::MBC, k, 1);
  EXPECT_EQ(m.CNSMBC.raw(), "CI-R1");
  EXPECT_EQ(m.BANCO.raw(), "07");
  EXPECT_EQ(m.SUCURSAL.raw(), "001");
  EXPECT_EQ(m.CTA_BCO.raw(), "123-456");
  EXPECT_EQ(m.TIPO.raw(), "CI");
  EXPECT_EQ(m.DOCUMENTO.raw(), "00000001");
  EXPECT_EQ(m.FECHA.day, *dayNumber(2021, 3, 6));
  EXPECT_EQ(cents(m.VALOR), 15000050);
  auto details = rows<MBCDRecord>(FileId::MBCD, "MBCD.CNSMBC = 'CI-R1'");
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[0].CNSFCT.raw(), "F1");
  EXPECT_EQ(details[0].N_CHEQUE.raw(), "CH-F1");
  EXPECT_EQ(details[0].BANCOT.raw(), "13");
  // 100000.25 for F1 plus 50000.25 for F2 gives the receipt's 150000.50.
  EXPECT_EQ(cents(details[0].VALOR) + cents(details[1].VALOR), 15000050);
  EXPECT_EQ(cents(balance().DEBITOS), 15000050);
}

// Right after its posting, in the same transaction, the bank movement takes the detail rows
// and the deposit account the posting read; otherwise it reads them itself.
TEST_F(BankMovement, ReadsAgainOnlyWhatItsPostingDidNotLeave) {
  const std::map<std::string, int> none, both = {{"BCT", 1}, {"CIGD", 1}};
  // Clears the counters, runs the call and returns how often it read the two files. Keyed fetches
  // and SQL statements are added up, so a read counts whichever way it is made. Files with no
  // reads are left out, which lets the result equal the empty map.
  auto readsOf = [&](auto&& call) {
    hook_->fetches.clear();
    hook_->statements.clear();
    EXPECT_EQ(call(), 0) << ::testing::PrintToString(logLines());
    std::map<std::string, int> out;
    for (const char* f : {"BCT", "CIGD"}) {
      const int n = hook_->fetches[f] + hook_->statements[f];
      if (n) out[f] = n;
    }
    return out;
  };
  addInvoice("F3", "130505", 1000, 0);
  addReceipt("R2", 500, {{"F3", 500}});
  begin();
  ASSERT_EQ(post("R1"), 0);
  EXPECT_EQ(readsOf([&] { return bankMovement("R1"); }), none);
  commit();
  auto details = rows<MBCDRecord>(FileId::MBCD, "MBCD.CNSMBC = 'CI-R1'");
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[1].CNSFCT.raw(), "F2");
  EXPECT_EQ(details[1].N_CHEQUE.raw(), "CH-F2");

  begin();
  ASSERT_EQ(post("R2"), 0);
  rollback();  // R2's posting is undone: its receipt no longer carries the number
  begin();
  EXPECT_EQ(readsOf([&] { return bankMovement("R2"); }), both);
  commit();
  MBCRecord k;
  k.CNSCIG = "R2";
  // With its posting undone the receipt has no voucher number, yet the movement is still written,
  // with DOCUMENTO empty.
  EXPECT_TRUE(get(FileId::MBC, k, 1).DOCUMENTO.empty());
}

TEST_F(BankMovement, SecondCallWritesNothing) {
  begin();
  ASSERT_EQ(bankMovement("R1"), 0);
  // The repeat reports success. Were it to write again, the debits would be 300001.00 instead of
  // 150000.50.
  ASSERT_EQ(bankMovement("R1"), 0);
  commit();
  EXPECT_EQ(rows<MBCRecord>(FileId::MBC).size(), 1u);
  EXPECT_EQ(rows<MBCDRecord>(FileId::MBCD).size(), 2u);
  EXPECT_EQ(cents(balance().DEBITOS), 15000050);
}

TEST_F(BankMovement, LongKeysGetDistinctMovements) {
  // The keys differ in their 40th character alone. A "CI-" prefix would make 43 characters, and
  // cutting that back to 40 would give both receipts the same movement key.
  const std::string a(40, 'A'), b = std::string(39, 'A') + "B";
  addInvoice("F5", "130505", 100, 0);
  addReceipt(a, 10, {{"F5", 10}});
  addReceipt(b, 20, {{"F5", 20}});
  begin();
  ASSERT_EQ(bankMovement(a), 0);
  ASSERT_EQ(bankMovement(b), 0) << ::testing::PrintToString(logLines());
  commit();
  auto all = rows<MBCRecord>(FileId::MBC);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(all[0].CNSMBC.raw(), all[1].CNSMBC.raw());
  EXPECT_LE(charCount(all[0].CNSMBC.raw()), 40u);
  // Both receipts go to the same account and month, so one balance row collects 10.00 + 20.00 =
  // 3000 cents.
  EXPECT_EQ(cents(balance().DEBITOS), 3000);
}

TEST(BankMovementFailures, EachLogsOneLineAndWritesNothing) {
  struct Case {
    const char* name;
    std::function<void(BankMovement&, std::string&)> arrange;
    const char* fragment;
  };
  const Case cases[] = {
      {"no detail rows",
       [](BankMovement& db, std::string& key) {
         db.addReceipt("R9", 10, {});
         key = "R9";
       },
       "RECIBO R9: RECIBO SIN DETALLE DE CONSIGNACIÓN"},
      {"deposit bank fields empty",
       [](BankMovement& db, std::string&) {
         // Both details lose the branch, so no row is left with a complete account; the empty part
         // shows as // in the message.
         for (const char* f : {"F1", "F2"}) {
           CIGDRecord k;
           k.CNSCIG = "R1";
           k.CNSFCT = f;
           CIGDRecord d = db.get(FileId::CIGD, k);
           d.SUCURSAL = "";
           db.change(FileId::CIGD, d);
         }
       },
       "BANCO, SUCURSAL O CUENTA DE CONSIGNACIÓN VACÍOS (07//123-456)"},
      {"detail differs from the receipt",
       [](BankMovement& db, std::string&) {
         CIGRecord k;
         k.CNSCIG = "R1";
         CIGRecord c = db.get(FileId::CIG, k);
         // The details still add up to 150000.50, so the receipt is now 50 cents short of them.
         c.VALOR = 150000;
         db.change(FileId::CIG, c);
       },
       "VALOR DEL DETALLE (150,000.50) DIFERENTE DEL VALOR DEL RECIBO (150,000.00)"},
      {"deposit account unknown",
       [](BankMovement& db, std::string&) {
         CIGDRecord k;
         k.CNSCIG = "R1";
         k.CNSFCT = "F1";
         CIGDRecord d = db.get(FileId::CIGD, k);
         d.CTA_BCO = "000";
         db.change(FileId::CIGD, d);
       },
       "CUENTA BANCARIA 07/001/000 NO ENCONTRADA"},
      {"receipt without dates",
       [](BankMovement& db, std::string&) {
         CIGRecord k;
         k.CNSCIG = "R1";
         CIGRecord c = db.get(FileId::CIG, k);
         // Day 0 stands for no date. Both are emptied, so neither can supply the movement's year
         // and month.
         c.FECHA.day = 0;
         c.FCHCONSIGNA.day = 0;
         db.change(FileId::CIG, c);
       },
       "RECIBO SIN FECHA DE CONSIGNACIÓN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BankMovement db;
    db.SetUp();
    // A failed ASSERT inside SetUp leaves just SetUp, so the loop has to stop here itself before
    // using a half-built fixture.
    if (::testing::Test::HasFatalFailure()) return;
    std::string key = "R1";
    c.arrange(db, key);
    db.begin();
    EXPECT_EQ(db.bankMovement(key), 1);
    // Looked at before the rollback, which would otherwise hide a movement written by the failed
    // call. The log line, in contrast, is expected to outlive the rollback.
    EXPECT_TRUE(db.rows<MBCRecord>(FileId::MBC).empty());
    db.rollback();
    auto lines = db.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ERROR CREANDO MOVIMIENTO BANCARIO DEL RECIBO " + key),
              std::string::npos);
    EXPECT_NE(lines[0].find(c.fragment), std::string::npos) << lines[0];
    EXPECT_TRUE(db.rows<MBCDRecord>(FileId::MBCD).empty());
    EXPECT_TRUE(db.rows<SBCRecord>(FileId::SBC).empty());
    // The framework does not know this object, so its database file is removed by hand.
    db.TearDown();
  }
}

}  // namespace
}  // namespace ech31
