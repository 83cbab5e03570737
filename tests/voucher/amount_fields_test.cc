// Amount and date fields: date texts, the protected amount and the amount in words.
#include "voucher/amount_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/voucher/fakes/harness.h"
#include "voucher/run_context.h"

namespace ech31::testing {
namespace {

Date dateOf(int y, int m, int d) {
  return Date{dayNumber(y, m, d).value()};
}

TEST(AmountFields, DateParts) {
  struct Case {
    Date date;
    std::string day, month, year;
  };
  // Day and month carry no leading zero. A day number of zero or below means no date and gives
  // three empty texts.
  for (const Case& c :
       {Case{dateOf(2021, 3, 5), "5", "3", "2021"}, Case{dateOf(2021, 12, 25), "25", "12", "2021"},
        Case{Date{0}, "", "", ""}, Case{Date{-7}, "", "", ""}}) {
    const DateParts p = dateParts(c.date);
    EXPECT_EQ(p.day, c.day);
    EXPECT_EQ(p.month, c.month);
    EXPECT_EQ(p.year, c.year);
  }
}

// The text is 18 characters wide: one blank before the figures, and stars shared on both sides.
// For 1.01 there remain 18 - 1 - 4 = 13 stars, 6 left and 7 right. 1,000,000,000.00 leaves one
// star, which goes right. An 18-character figure drops even the blank. Amounts are rounded to
// cents before their size is judged, so 999999999999.995 becomes 1,000,000,000,000.00 and no
// longer fits. Halves go up: 1.005 gives 1.01 although its binary value lies slightly below, and
// 0.125 gives 0.13.
TEST(AmountFields, ProtectedAmount) {
  struct Case {
    double amount;
    std::optional<std::string> text;
    AmountFault fault;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {12345.67, "**** 12,345.67****", AmountFault::None},
      {12345678.9, "** 12,345,678.90**", AmountFault::None},
      // Odd number of blanks: the extra one goes to the right.
      {1.005, "****** 1.01*******", AmountFault::None},
      {0.125, "****** 0.13*******", AmountFault::None},
      {999999999.99, "* 999,999,999.99**", AmountFault::None},
      {999999999.994, "* 999,999,999.99**", AmountFault::None},
      // Past the picture's 16 characters the field's 18 are used, then the figures alone.
      {999999999.995, " 1,000,000,000.00*", AmountFault::None},
      {1e9, " 1,000,000,000.00*", AmountFault::None},
      {12345678901.25, " 12,345,678,901.25", AmountFault::None},
      {999999999999.99, "999,999,999,999.99", AmountFault::None},
      {999999999999.995, std::nullopt, AmountFault::TooLarge},
      {1e12, std::nullopt, AmountFault::TooLarge},
      {1e300, std::nullopt, AmountFault::TooLarge},
      // Far below a cent: no cent, never "too large".
      {1e-300, "****** 0.00*******", AmountFault::None},
      {5e-324, "****** 0.00*******", AmountFault::None},
      {0.004999, "****** 0.00*******", AmountFault::None},
      {-0.01, std::nullopt, AmountFault::Negative},
      {-12345.67, std::nullopt, AmountFault::Negative},
      {nan, std::nullopt, AmountFault::NotANumber},
      {inf, std::nullopt, AmountFault::TooLarge},
  };
  for (const Case& c : cases) {
    // Starts as None, so a successful call may either write None or leave it alone.
    AmountFault fault = AmountFault::None;
    const auto text = protectedAmount(c.amount, &fault);
    EXPECT_EQ(text, c.text) << c.amount;
    EXPECT_EQ(fault, c.fault) << c.amount;
    if (text) {
      EXPECT_EQ(text->size(), 18u);
      EXPECT_EQ(text->find('$'), std::string::npos);
      // From 1e11 on the figures take all 18 characters, as in 100,000,000,000.00, which leaves no
      // room for the blank.
      EXPECT_EQ(std::count(text->begin(), text->end(), ' '), c.amount < 1e11 ? 1 : 0) << *text;
    }
  }
}

// Runs amountFields alone on a hand-filled receipt, without the batch around it. Members are
// destroyed in reverse order, so ctx goes before the text file and the harness it was built with;
// keep ctx declared last.
class AmountWords : public ::testing::Test {
 protected:
  void fill(double amount, std::string words) {
    // The words are captured by value, so the stored function does not depend on the argument of
    // fill, which ends with the call.
    h.accounting.words = [words](double) { return words; };
    dict = Dictionary::forThisThread();
    ASSERT_NE(dict, nullptr);
    asc4 = makeTextFile();
    ctx = std::make_unique<RunContext>(*dict, *asc4, services());
    for (int i = 0; i < kAllFiles; ++i) dict->files().open(static_cast<FileId>(i));
    // Clears the record after the files are opened, so only the key and amount set below reach
    // amountFields.
    dict->CIG.clear();
    dict->CIG.CNSCIG = "R1";
    dict->CIG.VALOR = amount;
    amountFields(*ctx);
  }
  Harness h;
  Dictionary* dict = nullptr;
  std::unique_ptr<TextFile> asc4;
  std::unique_ptr<RunContext> ctx;
};

// The words have 130 characters and the two lines hold 120, so the ten C are dropped. That is not
// an error: ERROR stays 0.
TEST_F(AmountWords, SplitIntoTwoLinesOfSixty) {
  const std::string a(60, 'A'), b(60, 'B'), c(10, 'C');
  fill(100, a + b + c);
  EXPECT_EQ(ctx->W.LINMNT1.raw(), a);
  EXPECT_EQ(ctx->W.LINMNT2.raw(), b);
  EXPECT_EQ(ctx->W.LOC.ERROR, 0);
}

TEST_F(AmountWords, ShortWordsLeaveTheSecondLineBlank) {
  fill(100, "   CIEN PESOS M/CTE");
  EXPECT_EQ(ctx->W.LINMNT1.raw(), "CIEN PESOS M/CTE");
  EXPECT_TRUE(ctx->W.LINMNT2.empty());
}

TEST_F(AmountWords, LeadingBlanksAreRemovedOnlyFromTheFirstLine) {
  const std::string words = "  " + std::string(60, 'A') + std::string(30, 'B');
  fill(100, words);
  EXPECT_EQ(ctx->W.LINMNT1.raw(), std::string(60, 'A'));
  // The first line takes 60 characters after the blanks are removed, but the second starts at
  // character 61 of the text as received. With two leading blanks that position still holds the
  // last two A, so they appear on both lines.
  EXPECT_EQ(ctx->W.LINMNT2.raw(), "AA" + std::string(30, 'B'));
}

// Calls amountFields twice on the same context, to show that a receipt without dates clears what
// the previous one left. Day and month are filled with blanks on the right to 2 characters and the
// year to 4; the deposit date is kept as a day number, 0 when there is none.
TEST_F(AmountWords, DatesAndDepositDate) {
  h.accounting.words = [](double) { return "UNO"; };
  dict = Dictionary::forThisThread();
  asc4 = makeTextFile();
  ctx = std::make_unique<RunContext>(*dict, *asc4, services());
  dict->CIG.FECHA = dateOf(2021, 3, 5);
  dict->CIG.FCHCONSIGNA = dateOf(2021, 3, 8);
  dict->CIG.VALOR = 1;
  amountFields(*ctx);
  EXPECT_EQ(ctx->W.RPT.DIAPAG.padded(), "5 ");
  EXPECT_EQ(ctx->W.RPT.MESPAG.padded(), "3 ");
  EXPECT_EQ(ctx->W.RPT.ANOPAG.padded(), "2021");
  EXPECT_EQ(ctx->W.RPT.FCHCONSIGNA, dateOf(2021, 3, 8).day);

  dict->CIG.FECHA = Date{0};
  dict->CIG.FCHCONSIGNA = Date{0};
  amountFields(*ctx);
  EXPECT_EQ(ctx->W.RPT.DIAPAG.padded(), "  ");
  EXPECT_EQ(ctx->W.RPT.ANOPAG.padded(), "    ");
  EXPECT_EQ(ctx->W.RPT.FCHCONSIGNA, 0);
}

TEST(AmountFieldsRun, AmountThatCannotBeShownFailsTheReceipt) {
  struct Case {
    double amount;
    std::string words;
    std::string log;
  };
  const std::vector<Case> cases = {
      {-5, "CINCO", "ERROR VALOR NEGATIVO EN RECIBO R1"},
      {1e12, "UN BILLON", "ERROR VALOR DEMASIADO GRANDE PARA EL COMPROBANTE EN RECIBO R1"},
      {10, "   ", "ERROR VALOR EN LETRAS NO DISPONIBLE EN RECIBO R1"},
  };
  for (const Case& c : cases) {
    // An empty mode is a first run and "R" a reprint. Both must refuse the same amounts with the
    // same single log line.
    for (const char* mode : {"", "R"}) {
      // A new harness per case keeps the log, the bands and the receipt of one case out of the
      // next.
      Harness h;
      ReceiptSeed r;
      r.amount = c.amount;
      if (*mode == 'R') r.generado = "1";  // a reprint needs a generated receipt
      h.addReceipt(r);
      h.accounting.words = [w = c.words](double) { return w; };
      shared()([&](SharedValues& v) { v.GLO.STRING99 = mode; });
      h.setQueue({"R1"});
      // The run itself still returns 1: a refused receipt shows in the log and the summary, not in
      // the result.
      ASSERT_EQ(h.run(), 1);
      EXPECT_EQ(h.errorLog(), std::vector<std::string>{c.log}) << mode;
      EXPECT_TRUE(h.reports.bands().empty()) << c.log << mode;
      // Rolled back: as it was before the run.
      EXPECT_EQ(h.receipt("R1").GENERADO == "1", *mode == 'R');
      EXPECT_EQ(lastRunSummary().failed, 1);
    }
  }
}

}  // namespace
}  // namespace ech31::testing
