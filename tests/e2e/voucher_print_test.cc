// What the printed vouchers say, read back from the PDF of whole runs: the accounting
// lines (sorted, at most seven), the invoice wording, the observations, the amount and date
// fields, and how many vouchers go on a page.
#include <regex>
#include <sstream>

#include "tests/e2e/program_run_fixture.h"

namespace ech31::e2e {
namespace {

using Texts = std::vector<std::string>;

class VoucherPrint : public BackendTest {
 protected:
  // Runs to a PDF (destination Disco, printed from the preview) and returns its text.
  std::string printed(std::vector<std::string> args, int expectedExit = 0) {
    // Each run gets a file name of its own (v1.pdf, v2.pdf), so a test that prints several times
    // cannot read the output of an earlier run.
    const std::string pdf = path("v" + std::to_string(++pdfs_) + ".pdf");
    // The options go in front of what the caller passes, which ends with the receipt keys.
    args.insert(args.begin(), {"--dest", "Disco", "--tmpfile", pdf, "--preview", "print"});
    RunResult r = run(args);
    EXPECT_EQ(r.exitCode, expectedExit) << r.stderrText;
    // Kept for tests that need the file and not its text, such as the page count; it names the
    // latest run only.
    lastPdf_ = pdf;
    return pdfText(pdf);
  }

  // The account codes (eight digits starting a line) of the voucher lines, in print order.
  static Texts lineAccounts(const std::string& text) {
    Texts out;
    std::istringstream in(text);
    std::string line;
    // Needs exactly eight digits, then a blank, then more text on the same line. "13050501
    // Clientes" matches, while a longer number or a code standing alone does not.
    static const std::regex account(R"(^\s*(\d{8})\s+\S)");
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, account)) out.push_back(m[1]);
    return out;
  }

  // Searches the text of the whole PDF, so a part may come from any voucher in it. Texts that must
  // be absent have to be unique to the line they stand for.
  static bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  std::string lastPdf_;
  int pdfs_ = 0;
};

TEST_P(VoucherPrint, NineMovementsOfThePostingPrintTheFirstSevenSortedByTypeThenAccount) {
  addMasterData();
  addPayer("P-R1");
  // Invoice order differs from account order; the debit sorts after every credit.
  const Texts accounts = {"13050508", "13050503", "13050501", "13050507",
                          "13050502", "13050506", "13050504", "13050505"};
  int64_t total = 0;
  for (size_t i = 0; i < accounts.size(); ++i) {
    // The test counts on the ledger row of 13050501 being there already, so it adds only the other
    // accounts.
    if (accounts[i] != "13050501") addLedger(accounts[i], "Clientes " + accounts[i]);
    const std::string n = std::to_string(i + 1);
    // Amounts are in cents and grow with the invoice number: invoice 3 is 30000, printed as
    // 300.00.
    addInvoice("FCT-" + n, "FV-" + n, "P-R1", 10000 * (i + 1), 0, accounts[i]);
    addDetail("R1", "FCT-" + n, "FV-" + n, 10000 * (i + 1));
    total += 10000 * (i + 1);
  }
  // The receipt's value is the sum of its eight details, 10000 * (1 + ... + 8) = 360000 cents.
  insert("CIG", {{"COMPANIA", "01"},
                 {"CNSCIG", "R1"},
                 {"IDTERCERO", "P-R1"},
                 {"FECHA", "2021-03-05"},
                 {"VALOR", cents(total)}});

  const std::string text = printed({"R1"});
  // Eight credits, one for each invoice, and one debit. All nine are stored: the limit of seven
  // applies to the print alone, where the credit to 13050508 and the debit drop out.
  EXPECT_EQ(count("MCH", "MCPCNS = 'R1'"), 9);
  EXPECT_EQ(lineAccounts(text), Texts({"13050501", "13050502", "13050503", "13050504", "13050505",
                                       "13050506", "13050507"}))
      << text;
  // Invoice 3 (account 13050501) is paid whole by this receipt.
  EXPECT_TRUE(contains(text, "CANCELA FAC FV-3")) << text;
  EXPECT_TRUE(contains(text, "300.00")) << text;
}

TEST_P(VoucherPrint, NineStoredMovementsInReprintPrintTheFirstSevenAfterSorting) {
  addMasterData();
  addPostableReceipt("R1", 100000, {{"GENERADO", "1"}});
  struct Movement {
    const char *tipo, *cuenta, *valor;
  };
  // Stored out of order on purpose. Sorted, the five credits come first and then the debits
  // 51050050 and 51050100, so the debits to 51050200 and 51050300 are cut. Taking the first seven
  // as stored would instead keep 51050200 and lose 51050700 and 51050050.
  const Movement movements[] = {
      {"DB", "51050200", "2.00"}, {"CR", "51050900", "9.00"}, {"CR", "51050100", "1234567.5"},
      {"DB", "51050100", "1.50"}, {"CR", "51050500", "5.00"}, {"DB", "51050300", "3.50"},
      {"CR", "51050300", "3.00"}, {"CR", "51050700", "7.00"}, {"DB", "51050050", "0.50"},
  };
  int item = 0;
  for (const Movement& m : movements) {
    // The movements are written straight to the table, with item numbers 1 to 9 in stored order,
    // because a reprint reads them and does not post.
    insert("MCH", {{"COMPANIA", "01"},
                   {"MCPCNS", "R1"},
                   {"NROASIENTO", std::to_string(++item)},
                   {"CUENTA", m.cuenta},
                   {"TIPO", m.tipo},
                   {"VALOR", Value::number(m.valor)},
                   {"DETALLE", std::string("Movimiento ") + m.cuenta}});
  }

  const std::string text = printed({"--reprint", "R1"});
  EXPECT_EQ(lineAccounts(text), Texts({"51050100", "51050300", "51050500", "51050700", "51050900",
                                       "51050050", "51050100"}))
      << text;
  EXPECT_TRUE(contains(text, "1,234,567.50")) << text;
  EXPECT_FALSE(contains(text, "51050200")) << text;
  // Account 51050300 also has a credit that is printed, so the missing debit can be told only by
  // its amount.
  EXPECT_FALSE(contains(text, "3.50")) << text;
}

TEST_P(VoucherPrint, InvoiceWordingIsTheSameInNormalAndReprintRuns) {
  addMasterData();
  addPayer("P-R1");
  addInvoice("FCT-A", "FV-A", "P-R1", 100000);         // settled by this receipt
  addInvoice("FCT-B", "FV-B", "P-R1", 300000);         // paid in part
  addInvoice("FCT-C", "FV-C", "P-R1", 100000, 60000);  // its last part paid now
  addDetail("R1", "FCT-A", "FV-A", 100000);
  addDetail("R1", "FCT-B", "FV-B", 50000);
  addDetail("R1", "FCT-C", "FV-C", 40000);
  // The value matches the details: 100000 + 50000 + 40000 = 190000 cents. For FV-C, 60000 paid
  // before plus 40000 now reaches its total of 100000, hence CANCELA; FV-B stays at 50000 of
  // 300000, hence ABONO.
  insert("CIG", {{"COMPANIA", "01"},
                 {"CNSCIG", "R1"},
                 {"IDTERCERO", "P-R1"},
                 {"FECHA", "2021-03-05"},
                 {"VALOR", cents(190000)}});

  // The order matters: the normal run posts the receipt, and the reprint then reads it as posted.
  // The payment must not be counted a second time or left out there, or the wording would change.
  for (bool reprint : {false, true}) {
    SCOPED_TRACE(reprint ? "reprint" : "normal");
    const std::string text = printed(reprint ? Texts{"--reprint", "R1"} : Texts{"R1"});
    EXPECT_TRUE(contains(text, "CANCELA FAC FV-A")) << text;
    EXPECT_TRUE(contains(text, "ABONO A FAC FV-B")) << text;
    EXPECT_TRUE(contains(text, "CANCELA FAC FV-C")) << text;
  }
}

struct ObservationCase {
  const char* name;
  const char* text;
  Texts shown, hidden;
};

// All cases are printed in one PDF, so each has its own prefix (O1 to O4) to keep its lines apart
// from the others. A carriage return takes the character after it along, whatever it is, so the X
// is lost. An empty first line still uses up one of the three, which leaves room for two more.
const ObservationCase kObservations[] = {
    {"twelve lines",
     "O1-uno\r\nO1-dos\r\nO1-tres\r\nO1-cuatro\r\nO1-cinco\r\nO1-seis\r\nO1-siete\r\nO1-ocho\r\n"
     "O1-nueve\r\nO1-diez\r\nO1-once\r\nO1-doce",
     {"O1-uno", "O1-dos", "O1-tres"},
     {"O1-cuatro", "O1-diez", "O1-once", "O1-doce"}},
    {"carriage return without line feed drops the next character",
     "O2-uno\rXO2-dos",
     {"O2-uno", "O2-dos"},
     {"XO2-dos"}},
    {"empty first line",
     "\r\nO3-dos\r\nO3-tres\r\nO3-cuatro",
     {"O3-dos", "O3-tres"},
     {"O3-cuatro"}},
    {"no line break", "O4-una sola linea de observaciones", {"O4-una sola linea"}, {}},
};

TEST_P(VoucherPrint, OnlyTheFirstThreeObservationLinesArePrinted) {
  addMasterData();
  Texts keys;
  for (size_t i = 0; i < std::size(kObservations); ++i) {
    keys.push_back("R" + std::to_string(i + 1));
    // Marked as generated so that a single reprint run can take all the receipts.
    addPostableReceipt(keys.back(), 100000,
                       {{"OBSERVACIONES", kObservations[i].text}, {"GENERADO", "1"}});
  }
  Texts args = {"--reprint"};
  args.insert(args.end(), keys.begin(), keys.end());
  const std::string text = printed(args);
  for (const ObservationCase& c : kObservations) {
    SCOPED_TRACE(c.name);
    for (const auto& s : c.shown) EXPECT_TRUE(contains(text, s)) << s << "\n" << text;
    for (const auto& h : c.hidden) EXPECT_FALSE(contains(text, h)) << h << "\n" << text;
  }
}

struct AmountCase {
  const char* name;
  const char* fecha;
  int64_t cents;
  // Month and day are expected without leading zeros, and the closing blank keeps a day such as 3
  // from matching the start of 31.
  const char* date;        // year, month and day as printed (a regular expression)
  const char* protected_;  // the amount between asterisks
};

// The shorter the amount, the more asterisks on each side: 9 characters get 4, 13 get 2 and 4 get
// 6.
const AmountCase kAmounts[] = {
    {"5 March 2021", "2021-03-05", 1234567, R"(Fecha :\s+2021\s+3\s+5\s)", "**** 12,345.67****"},
    {"25 December 2021", "2021-12-25", 1234567890, R"(Fecha :\s+2021\s+12\s+25\s)",
     "** 12,345,678.90**"},
    {"one cent", "2021-01-31", 1, R"(Fecha :\s+2021\s+1\s+31\s)", "****** 0.01******"},
};

TEST_P(VoucherPrint, DateTextsAndProtectedAmount) {
  addMasterData();
  Texts keys;
  for (size_t i = 0; i < std::size(kAmounts); ++i) {
    keys.push_back("R" + std::to_string(i + 1));
    addPostableReceipt(keys.back(), kAmounts[i].cents,
                       {{"FECHA", kAmounts[i].fecha}, {"GENERADO", "1"}});
  }
  Texts args = {"--reprint"};
  args.insert(args.end(), keys.begin(), keys.end());
  const std::string text = printed(args);
  for (const AmountCase& c : kAmounts) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(std::regex_search(text, std::regex(c.date))) << text;
    EXPECT_TRUE(contains(text, c.protected_)) << text;
  }
  // The whole part of the first case, 12,345.67, in words. The second amount cannot satisfy this,
  // as its words go on with MILLONES after DOCE.
  EXPECT_TRUE(contains(text, "DOCE MIL TRESCIENTOS CUARENTA Y CINCO")) << text;
}

TEST_P(VoucherPrint, TwoVouchersGoOnAPage) {
  addMasterData();
  for (const char* key : {"R1", "R2", "R3"}) addPostableReceipt(key, 100000, {{"GENERADO", "1"}});
  const Texts cases[] = {{"R1"}, {"R1", "R2"}, {"R1", "R2", "R3"}};
  const int pages[] = {1, 1, 2};
  for (size_t i = 0; i < std::size(cases); ++i) {
    Texts args = {"--reprint"};
    args.insert(args.end(), cases[i].begin(), cases[i].end());
    // Called for the file it leaves in lastPdf_; the text is not used. Reprinting leaves the
    // receipts available, so R1 can be in all three runs.
    printed(args);
    // Three vouchers need a second page, which is then half filled.
    EXPECT_EQ(pdfPages(lastPdf_), pages[i]) << cases[i].size() << " comprobantes";
  }
}

ECH31_E2E_BACKENDS(VoucherPrint);

}  // namespace
}  // namespace ech31::e2e
