/*
 * Checks the posting of receipts into accounting vouchers: what is written, in which order, and
 * what is refused. A successful posting takes the next number of the company's series, raises the
 * paid amount of the invoices and the monthly account balances (SAC), and stores a header (MCP)
 * with one debit line and a credit line per invoice (MCH). The tests call post between begin and
 * commit or rollback, then compare the returned number and queue with the stored rows. The
 * fixture's hook shows the reads and writes made, and stands in for a second run or for values the
 * database cannot hold.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "tests/host/accounting_fixture.h"

namespace ech31 {
namespace {

using testing::AccountingDb;

// Whole cents make sums and comparisons exact. The result is dereferenced unchecked, so the amount
// has to be one that toCents can convert.
int64_t cents(double v) {
  return *toCents(v);
}

class Posting : public AccountingDb {};

TEST_F(Posting, WritesABalancedVoucherAndPaysTheInvoices) {
  begin();
  DtoGroup dto = depositDto();
  Queue<QMCHEntry> qmch;
  ASSERT_EQ(post("R1", dto, qmch), 0) << ::testing::PrintToString(logLines());
  commit();
  EXPECT_EQ(dto.N_CBTE.raw(), "00000001");
  EXPECT_TRUE(logLines().empty());

  // One debit to the bank's account for the whole receipt, then one credit for F1 and one for F2.
  ASSERT_EQ(qmch.count(), 3u);
  int64_t debits = 0, credits = 0;
  for (const auto& m : qmch) {
    EXPECT_EQ(m.MCPCNS.raw(), "R1");
    EXPECT_EQ(m.COMPROBANTE.raw(), "CI");
    EXPECT_EQ(m.DOCUMENTO.raw(), "00000001");
    EXPECT_EQ(m.ANO.raw(), "2021");
    EXPECT_EQ(m.MES.raw(), "03");
    // The voucher takes the receipt's own date, 5 March, and not the deposit date of 6 March that
    // the bank movement uses.
    EXPECT_EQ(m.FECHACTABLE.day, *dayNumber(2021, 3, 5));
    (m.TIPO == "DB" ? debits : credits) += cents(m.VALOR);
  }
  EXPECT_EQ(debits, 15000050);
  EXPECT_EQ(credits, 15000050);
  // Queue positions start at 1, in the order of NROASIENTO: the debit comes first, then the
  // credits in the order of the details.
  const auto& db = *qmch.get(1);
  EXPECT_EQ(db.NROASIENTO.raw(), "0001");
  EXPECT_EQ(db.TIPO.raw(), "DB");
  EXPECT_EQ(db.CUENTA.raw(), "111005");
  const auto& cr1 = *qmch.get(2);
  EXPECT_EQ(cr1.NROASIENTO.raw(), "0002");
  EXPECT_EQ(cr1.CUENTA.raw(), "130505");  // the invoice's own account
  EXPECT_EQ(cr1.REFERENCIA2.raw(), "FV-F1");
  EXPECT_EQ(cents(cr1.VALOR), 10000025);
  const auto& cr2 = *qmch.get(3);
  EXPECT_EQ(cr2.CUENTA.raw(), "130510");  // the payer's receivable account
  EXPECT_EQ(cr2.REFERENCIA2.raw(), "FV-F2");
  EXPECT_EQ(cr2.DETALLE.raw(), "PAGO FACTURA FV-F2");

  // What is stored matches what was handed back.
  auto stored = rows<MCHRecord>(FileId::MCH, "MCH.MCPCNS = 'R1'");
  ASSERT_EQ(stored.size(), 3u);
  MCPRecord mcpKey;
  mcpKey.MCPCNS = "R1";
  // Key 1 finds the header by receipt, so the voucher number does not have to be known.
  MCPRecord mcp = get(FileId::MCP, mcpKey, 1);
  EXPECT_EQ(mcp.DOCUMENTO.raw(), "00000001");
  EXPECT_EQ(cents(mcp.VALOR), 15000050);
  CIGRecord cigKey;
  cigKey.CNSCIG = "R1";
  CIGRecord cig = get(FileId::CIG, cigKey);
  EXPECT_EQ(cig.COMPROBANTE.raw(), "CI");
  EXPECT_EQ(cig.DOCUMENTO.raw(), "00000001");
  EXPECT_EQ(cig.N_CBTE.raw(), "00000001");
  FCTRecord f;
  f.CNSFCT = "F1";
  EXPECT_EQ(cents(get(FileId::FCT, f).ACUM_PAG), 10000025);
  f.CNSFCT = "F2";
  // F2 started with 10000 paid; 50000.25 more makes 60000.25.
  EXPECT_EQ(cents(get(FileId::FCT, f).ACUM_PAG), 6000025);
  SACRecord sac;
  sac.COMPANIA = "01";
  sac.ANO = "2021";
  sac.MES = "03";
  sac.CUENTA = "111005";
  EXPECT_EQ(cents(get(FileId::SAC, sac).DEBITOS), 15000050);
  sac.CUENTA = "130510";
  // This account gets just F2's part, 50000.25, since F1 names its own account.
  EXPECT_EQ(cents(get(FileId::SAC, sac).CREDITOS), 5000025);
  CBTRecord cbt;
  cbt.COMPANIA = "01";
  cbt.COMPROBANTE = "CI";
  // The seed data has no row for voucher type CI, so this one was added by the posting.
  EXPECT_TRUE(exists(FileId::CBT, cbt));
}

TEST_F(Posting, BalancesAccumulateOverReceipts) {
  addInvoice("F3", "130505", 1000, 0);
  addReceipt("R2", 0.1 + 0.2, {{"F3", 0.3}});  // 0.30000000000000004 is 30 cents
  begin();
  ASSERT_EQ(post("R1"), 0);
  ASSERT_EQ(post("R2"), 0) << ::testing::PrintToString(logLines());
  commit();
  SACRecord sac;
  sac.COMPANIA = "01";
  sac.ANO = "2021";
  sac.MES = "03";
  sac.CUENTA = "111005";
  // One row per account and month takes both receipts: 150000.50 + 0.30 = 150000.80.
  EXPECT_EQ(cents(get(FileId::SAC, sac).DEBITOS), 15000080);
  sac.CUENTA = "130505";
  // F1 and F3 share this account: 100000.25 + 0.30 = 100000.55.
  EXPECT_EQ(cents(get(FileId::SAC, sac).CREDITOS), 10000055);
}

TEST_F(Posting, PostingTwiceGivesTheSameVoucherAndWritesNothingMore) {
  begin();
  ASSERT_EQ(post("R1"), 0);
  commit();
  begin();
  DtoGroup dto = depositDto();
  Queue<QMCHEntry> qmch;
  // The receipt already carries its voucher, so the call succeeds and fills dto and the queue
  // again with the same number and lines. Paying again would also be refused, as F1 has nothing
  // left to pay.
  ASSERT_EQ(post("R1", dto, qmch), 0);
  commit();
  EXPECT_EQ(dto.N_CBTE.raw(), "00000001");
  ASSERT_EQ(qmch.count(), 3u);
  EXPECT_EQ(qmch.get(1)->NROASIENTO.raw(), "0001");
  EXPECT_EQ(qmch.get(3)->REFERENCIA2.raw(), "FV-F2");
  EXPECT_EQ(rows<MCHRecord>(FileId::MCH).size(), 3u);
  EXPECT_EQ(rows<MCPRecord>(FileId::MCP).size(), 1u);
  CBTNRecord n;
  n.COMPANIA = "01";
  n.COMPROBANTE = "CI";
  // Still 1: the repeat took no number, which would have left a gap in the series.
  EXPECT_EQ(get(FileId::CBTN, n).CONSECUTIVO, 1);
  FCTRecord f;
  f.CNSFCT = "F1";
  EXPECT_EQ(cents(get(FileId::FCT, f).ACUM_PAG), 10000025);
}

TEST_F(Posting, NumbersStayConsecutiveAcrossARollback) {
  addInvoice("F3", "130505", 1000, 0);
  addReceipt("R2", 500, {{"F3", 500}});
  begin();
  ASSERT_EQ(post("R1"), 0);
  rollback();  // the receipt failed later on: its number is given back
  DtoGroup dto = depositDto();
  Queue<QMCHEntry> qmch;
  begin();
  ASSERT_EQ(post("R2", dto, qmch), 0);
  commit();
  EXPECT_EQ(dto.N_CBTE.raw(), "00000001");
  // Starts from an empty N_CBTE, so the number checked below can only come from this posting.
  dto = depositDto();
  begin();
  ASSERT_EQ(post("R1", dto, qmch), 0);
  commit();
  EXPECT_EQ(dto.N_CBTE.raw(), "00000002");
  EXPECT_EQ(rows<MCHRecord>(FileId::MCH, "MCH.MCPCNS = 'R1'").size(), 3u);
}

TEST_F(Posting, ContinuesAnExistingNumbering) {
  CBTNRecord n;
  n.COMPANIA = "01";
  n.COMPROBANTE = "CI";
  // CONSECUTIVO is the last number given, not the next one: 41 leads to 42, written with zeros to
  // eight digits.
  n.CONSECUTIVO = 41;
  put(FileId::CBTN, n);
  DtoGroup dto = depositDto();
  Queue<QMCHEntry> qmch;
  begin();
  ASSERT_EQ(post("R1", dto, qmch), 0);
  commit();
  EXPECT_EQ(dto.N_CBTE.raw(), "00000042");
}

// Every record posting needs is read once, and the shared rows are written in one order: the
// invoices, then the rows every receipt of the company writes (the numbering, then the
// balances), after which only the receipt's own voucher and the receipt itself.
TEST_F(Posting, ReadsEachRecordOnceAndTakesTheSharedRowsLast) {
  begin();
  // Cleared after begin, so the counts cover the posting alone and not the seeding.
  hook_->fetches.clear();
  hook_->writes.clear();
  ASSERT_EQ(post("R1"), 0) << ::testing::PrintToString(logLines());
  commit();
  // CUE and SAC are read for the three accounts 111005, 130505 and 130510, FCT for the two
  // invoices, and PRO once because F2 needs the payer's account. The detail rows are missing here
  // because they do not come through a keyed fetch, which is what this map counts.
  const std::map<std::string, int> reads = {{"BCT", 1}, {"CBT", 1}, {"CBTN", 1},
                                            {"CIG", 1}, {"CUE", 3}, {"FCT", 2},
                                            {"MCP", 1}, {"PRO", 1}, {"SAC", 3}};
  EXPECT_EQ(hook_->fetches, reads);
  // In a new database the voucher type, numbering and balances do not exist yet, so they are
  // added. The type row is written ahead of the invoices, and just this first time.
  const std::vector<std::string> writes = {"add CBT", "update FCT", "update FCT", "add CBTN",
                                           "add SAC", "add SAC",    "add SAC",    "add MCP",
                                           "add MCH", "add MCH",    "add MCH",    "update CIG"};
  EXPECT_EQ(hook_->writes, writes);

  addInvoice("F3", "130505", 1000, 0);
  addReceipt("R2", 500, {{"F3", 500}});
  begin();
  hook_->writes.clear();
  ASSERT_EQ(post("R2"), 0);
  commit();
  // The shared rows now exist and are updated instead. With one invoice there are two accounts, so
  // two balances and two voucher lines.
  const std::vector<std::string> again = {"update FCT", "update CBTN", "update SAC", "update SAC",
                                          "add MCP",    "add MCH",     "add MCH",    "update CIG"};
  EXPECT_EQ(hook_->writes, again);
}

// A shared row that the receipt found missing may be added by another run before the
// receipt adds it (no lock holds a row that does not exist): the add is then a duplicate, and
// the row the other run wrote is read and raised instead, nothing lost and nothing refused.
TEST_F(Posting, ASharedRowAnotherRunAddedFirstIsRaised) {
  // Rows as another run would have left them, with amounts that can be told apart in the sums
  // below. The cases hold references to these records, so they must live as long as the loop.
  CBTNRecord number;
  number.COMPANIA = "01";
  number.COMPROBANTE = "CI";
  number.CONSECUTIVO = 7;
  SACRecord balance;
  balance.COMPANIA = "01";
  balance.ANO = "2021";
  balance.MES = "03";
  balance.CUENTA = "111005";
  balance.DEBITOS = 100;
  balance.CREDITOS = 1;
  SBCRecord bank;
  bank.COMPANIA = "01";
  bank.BANCO = "07";
  bank.SUCURSAL = "001";
  bank.CTA_BCO = "123-456";
  bank.ANO = "2021";
  bank.MES = "03";
  bank.DEBITOS = 50;
  CBTRecord type;
  type.COMPANIA = "01";
  type.COMPROBANTE = "CI";
  type.DESCRIPCION = "OTRA CORRIDA";
  const struct {
    FileId file;
    ConstRecordRef row;
  } cases[] = {{FileId::CBTN, number.cref()},
               {FileId::SAC, balance.cref()},
               {FileId::SBC, bank.cref()},
               {FileId::CBT, type.cref()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fileLabel(c.file));
    // Gives the case a new database. SetUp also makes a new hook, so beforeAdd has to be set after
    // it.
    TearDown();
    SetUp();
    bool added = false;
    hook_->beforeAdd = [&](FileId f) {
      // Acts at the first add of the chosen file, the moment when the posting has found no row but
      // has not yet written one.
      if (f != c.file || added) return;
      added = true;
      // Goes to the layer beneath the hook, so it neither calls beforeAdd again nor shows up in
      // the list of writes.
      ASSERT_TRUE(layer_->add(f, c.row).ok()) << layer_->errorText();
    };
    begin();
    DtoGroup dto = depositDto();
    Queue<QMCHEntry> qmch;
    ASSERT_EQ(post("R1", dto, qmch), 0) << ::testing::PrintToString(logLines());
    // Needed for the SBC case, as the bank balance is written by the movement and not by the
    // posting.
    ASSERT_EQ(bankMovement("R1"), 0) << ::testing::PrintToString(logLines());
    commit();
    // Proves that the competing row really went in; without it a case could pass with nothing
    // tested.
    EXPECT_TRUE(added);
    EXPECT_TRUE(logLines().empty());
    const bool numbered = c.file == FileId::CBTN;
    // The other run had given number 7, so this receipt gets 8; otherwise the series starts at 1.
    EXPECT_EQ(dto.N_CBTE.raw(), numbered ? "00000008" : "00000001");
    const SACRecord sac = get(FileId::SAC, balance);
    const bool raised = c.file == FileId::SAC;
    // The other run's 100.00 is kept and the receipt added to it: 10000 + 15000050 cents.
    EXPECT_EQ(cents(sac.DEBITOS), 15000050 + (raised ? 10000 : 0));
    EXPECT_EQ(cents(sac.CREDITOS), raised ? 100 : 0);
    EXPECT_EQ(cents(get(FileId::SBC, bank).DEBITOS), 15000050 + (c.file == FileId::SBC ? 5000 : 0));
    EXPECT_EQ(rows<CBTRecord>(FileId::CBT).size(), 1u);
  }
}

// The numbering's own limits are checked when the number is taken: the receipt is refused,
// no voucher is written, and the rollback undoes the payments written before.
TEST_F(Posting, NumberingAtItsLimitsIsRefused) {
  // The number has eight digits. After 99999998 one more fits, 99999999; after that the series is
  // used up. A negative last number is refused as invalid.
  const struct {
    int32_t last;
    const char* line;  // empty: posted, with the number below
    const char* number;
  } cases[] = {
      {99'999'998, "", "99999999"},
      {99'999'999,
       "NUMERACIÓN DE COMPROBANTES CI AGOTADA: EL ÚLTIMO NÚMERO DADO (99999999) ES EL MAYOR QUE "
       "ADMITE EL COMPROBANTE",
       ""},
      {-1, "NUMERACIÓN DE COMPROBANTES CI INVÁLIDA (-1)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    CBTNRecord n;
    n.COMPANIA = "01";
    n.COMPROBANTE = "CI";
    n.CONSECUTIVO = c.last;
    // The numbering row is stored outside the transaction and so survives from one case to the
    // next; the first case adds it and later ones change it.
    if (exists(FileId::CBTN, n)) {
      change(FileId::CBTN, n);
    } else {
      put(FileId::CBTN, n);
    }
    DtoGroup dto = depositDto();
    Queue<QMCHEntry> qmch;
    begin();
    const uint8_t result = post("R1", dto, qmch);
    // Counted before the rollback, which would remove a header in either outcome.
    const size_t headers = rows<MCPRecord>(FileId::MCP).size();
    // Undoes successful cases too, so that R1 is unposted again for the next one.
    rollback();
    if (*c.line == 0) {
      EXPECT_EQ(result, 0) << ::testing::PrintToString(logLines());
      EXPECT_EQ(dto.N_CBTE.raw(), c.number);
      EXPECT_EQ(headers, 1u);
      continue;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(headers, 0u);
    EXPECT_TRUE(qmch.isEmpty());
    EXPECT_TRUE(dto.N_CBTE.empty());
    auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    // Log lines of earlier cases are still there, so the last one is the one to compare.
    EXPECT_EQ(lines.back(), std::string("ERROR CONTABILIZANDO RECIBO R1: ") + c.line);
    EXPECT_EQ(get(FileId::CBTN, n).CONSECUTIVO, c.last);
    EXPECT_TRUE(rows<SACRecord>(FileId::SAC).empty());
    FCTRecord f;
    f.CNSFCT = "F2";
    // Back to the seeded 10000.00, although the payment had been written before the number was
    // refused.
    EXPECT_EQ(cents(get(FileId::FCT, f).ACUM_PAG), 1000000);
  }
}

// arrange spoils one thing in the seeded data, the deposit account or the key, so that the message
// can be tied to that one cause.
struct FailureCase {
  const char* name;
  std::function<void(AccountingDb&, DtoGroup&, std::string&)> arrange;  // may change the key
  const char* fragment;  // part of the one log line expected
};

// The fixture used by hand, one fresh database per case.
class PostingFailure : public AccountingDb {
 public:
  void TestBody() override {}
};

TEST(PostingFailures, EachLogsOneLineAndWritesNothing) {
  const double nan = std::nan("");
  // Builds an arrange step that stores v as R1's value. v is captured by copy because the step
  // runs later, from the loop.
  auto setValue = [](double v) {
    return [v](AccountingDb& db, DtoGroup&, std::string&) {
      auto& self = db;
      CIGRecord k;
      k.CNSCIG = "R1";
      CIGRecord c = self.get(FileId::CIG, k);
      c.VALOR = v;
      self.change(FileId::CIG, c);
    };
  };
  // Same idea for an invoice: reads the row, lets edit change it and stores it. Just the pointer
  // to cnsfct is kept, so pass a string literal.
  auto setInvoice = [](const char* cnsfct, std::function<void(FCTRecord&)> edit) {
    return [cnsfct, edit](AccountingDb& db, DtoGroup&, std::string&) {
      auto& self = db;
      FCTRecord k;
      k.CNSFCT = cnsfct;
      FCTRecord f = self.get(FileId::FCT, k);
      edit(f);
      self.change(FileId::FCT, f);
    };
  };
  // The amounts sit right at the limits. With 30000 paid, F2 has 50000.00 open against a payment
  // of 50000.25; with a total of 100000.24, F1 is one cent short. The bank code 07XYZ must be
  // refused as given: cut down to 07 it would match the seeded account.
  const FailureCase cases[] = {
      {"receipt not found", [](AccountingDb&, DtoGroup&, std::string& key) { key = "NO-EXISTE"; },
       "RECIBO NO-EXISTE: RECIBO NO ENCONTRADO"},
      {"amount NaN",
       [nan](AccountingDb& db, DtoGroup&, std::string&) {
         db.hook_->afterFetch = [nan](FileId f, RecordRef r) {
           // The cast is valid for CIG buffers alone, so the file is checked before the record is
           // touched.
           if (f == FileId::CIG) static_cast<CIGRecord*>(r.data)->VALOR = nan;
         };
       },
       "VALOR DEL RECIBO INVÁLIDO (NAN)"},
      {"amount infinite", setValue(std::numeric_limits<double>::infinity()),
       "VALOR DEL RECIBO INVÁLIDO (INFINITO)"},
      {"amount zero", setValue(0), "VALOR DEL RECIBO INVÁLIDO (0.00)"},
      {"amount negative", setValue(-150000.5), "VALOR DEL RECIBO INVÁLIDO (-150,000.50)"},
      {"amount too large", setValue(1e12), "VALOR DEL RECIBO INVÁLIDO (1,000,000,000,000.00)"},
      {"detail differs by one cent", setValue(150000.51),
       "VALOR DEL DETALLE (150,000.50) DIFERENTE DEL VALOR DEL RECIBO (150,000.51)"},
      {"no detail rows",
       [](AccountingDb& db, DtoGroup&, std::string& key) {
         db.addReceipt("R9", 10, {});
         key = "R9";
       },
       "RECIBO R9: RECIBO SIN DETALLE DE FACTURAS"},
      {"bank account unknown",
       [](AccountingDb&, DtoGroup& dto, std::string&) { dto.CTA_BCO = "999"; },
       "CUENTA BANCARIA 07/001/999 NO ENCONTRADA"},
      {"bank code longer than the field",
       [](AccountingDb&, DtoGroup& dto, std::string&) { dto.BANCO = "07XYZ"; },
       "CUENTA BANCARIA 07XYZ/001/123-456 NO ENCONTRADA"},
      {"no deposit account given",
       [](AccountingDb&, DtoGroup& dto, std::string&) { dto.CTA_BCO = ""; },
       "CUENTA BANCARIA DE CONSIGNACIÓN NO INFORMADA"},
      {"debit account not in the chart",
       [](AccountingDb& db, DtoGroup&, std::string&) {
         auto& self = db;
         BCTRecord k;
         k.COMPANIA = "01";
         k.BANCO = "07";
         k.SUCURSAL = "001";
         k.CTA_BCO = "123-456";
         BCTRecord b = self.get(FileId::BCT, k);
         // An account that seed does not add to the chart (CUE), while the bank account itself is
         // still found.
         b.CUENTA = "119999";
         self.change(FileId::BCT, b);
       },
       "CUENTA CONTABLE 119999 NO EXISTE"},
      {"credit account not in the chart",
       setInvoice("F1", [](FCTRecord& f) { f.CUENTA = "139999"; }),
       "CUENTA CONTABLE 139999 NO EXISTE"},
      {"payer without receivable account",
       [](AccountingDb& db, DtoGroup&, std::string&) {
         auto& self = db;
         PRORecord k;
         k.IDTERCERO = "T1";
         PRORecord p = self.get(FileId::PRO, k);
         // F2 has no account of its own and now the payer has none to offer; F1 is not affected.
         p.CUENTA_CXC = "";
         self.change(FileId::PRO, p);
       },
       "LA FACTURA FV-F2 NO TIENE CUENTA POR COBRAR"},
      {"invoice not found",
       [](AccountingDb& db, DtoGroup&, std::string& key) {
         auto& self = db;
         self.addInvoice("F7", "130505", 10, 0);
         // F7 exists but the receipt names F8, so the invoice lookup fails on an otherwise valid
         // receipt.
         self.addReceipt("R7", 10, {{"F8", 10}});
         key = "R7";
       },
       "FACTURA F8 NO ENCONTRADA"},
      {"payment above the balance", setInvoice("F2", [](FCTRecord& f) { f.ACUM_PAG = 30000; }),
       "PAGO (50,000.25) MAYOR QUE EL SALDO (50,000.00) DE LA FACTURA FV-F2"},
      {"payment one cent above the balance",
       setInvoice("F1", [](FCTRecord& f) { f.VR_TOTAL = 100000.24; }),
       "PAGO (100,000.25) MAYOR QUE EL SALDO (100,000.24) DE LA FACTURA FV-F1"},
      {"invoice of another company", setInvoice("F1", [](FCTRecord& f) { f.COMPANIA = "02"; }),
       "LA FACTURA FV-F1 ES DE OTRA COMPAÑÍA (02)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PostingFailure db;
    db.SetUp();
    // An ASSERT that fails in SetUp returns from SetUp alone; the loop must not go on with an
    // incomplete fixture.
    if (::testing::Test::HasFatalFailure()) return;
    DtoGroup dto = db.depositDto();
    std::string key = "R1";
    c.arrange(db, dto, key);
    FCTRecord f2;
    f2.CNSFCT = "F2";
    // Read after arrange, since one of the cases changes F2's paid amount to 30000.
    const double f2Paid = db.get(FileId::FCT, f2).ACUM_PAG;
    Queue<QMCHEntry> qmch;
    db.begin();
    EXPECT_EQ(db.post(key, dto, qmch), 1);
    // The checks come before any write.
    EXPECT_TRUE(db.rows<MCPRecord>(FileId::MCP).empty());
    // Still inside the transaction, so a row written by the refused posting would be seen here.
    EXPECT_TRUE(db.rows<MCHRecord>(FileId::MCH).empty());
    db.rollback();
    auto lines = db.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.fragment), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("ERROR CONTABILIZANDO RECIBO " + key), std::string::npos);
    EXPECT_TRUE(qmch.isEmpty());
    // The caller gets no number and no lines from a refused receipt.
    EXPECT_TRUE(dto.N_CBTE.empty());
    EXPECT_TRUE(db.rows<MCHRecord>(FileId::MCH).empty());
    EXPECT_TRUE(db.rows<CBTNRecord>(FileId::CBTN).empty());
    EXPECT_TRUE(db.rows<SACRecord>(FileId::SAC).empty());
    // Doubles are compared exactly on purpose: an untouched row gives back the same value.
    EXPECT_EQ(db.get(FileId::FCT, f2).ACUM_PAG, f2Paid);
    db.TearDown();
  }
}

TEST_F(Posting, AWriteRefusedByTheDatabaseFailsAndIsLogged) {
  // Voucher number 1 is already taken by a header written by hand.
  MCPRecord m;
  m.COMPANIA = "01";
  m.COMPROBANTE = "CI";
  m.DOCUMENTO = "00000001";
  m.MCPCNS = "MANUAL";
  // There is no numbering row, so the posting will take number 1 and run into this header. Unlike
  // the cases above, the failure comes from the write itself, after the checks have passed.
  put(FileId::MCP, m);
  begin();
  EXPECT_EQ(post("R1"), 1);
  rollback();
  auto lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ERROR GRABANDO EL COMPROBANTE CI 00000001"), std::string::npos);
  // The rollback is the caller's task and undoes what was written before the refused header.
  EXPECT_TRUE(rows<MCHRecord>(FileId::MCH).empty());
}

TEST_F(Posting, AnEmptyQueueIsRefused) {
  Queue<QCIGEntry> qcig;
  Queue<QMCHEntry> qmch;
  DtoGroup dto = depositDto();
  // Called directly because post puts a receipt in the queue, and without begin because there is
  // nothing to post. The refusal is still logged.
  EXPECT_EQ(lib_->CONT_CIG(dict(), qcig, qmch, dto), 1);
  ASSERT_EQ(logLines().size(), 1u);
}

TEST_F(Posting, LeavesTheProcedureBuffersAlone) {
  // Marks the dictionary's shared buffers with values the posting would overwrite if it read into
  // them. Its caller may have records loaded there, so the posting has to work on records of its
  // own.
  dict().CIG.CNSCIG = "OTRO";
  dict().CIGD.CNSFCT = "X";
  dict().FCT.VR_TOTAL = 7;
  begin();
  ASSERT_EQ(post("R1"), 0);
  commit();
  EXPECT_EQ(dict().CIG.CNSCIG.raw(), "OTRO");
  EXPECT_EQ(dict().CIGD.CNSFCT.raw(), "X");
  EXPECT_EQ(dict().FCT.VR_TOTAL, 7);
}

}  // namespace
}  // namespace ech31
