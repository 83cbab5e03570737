// Voucher lines: from imputation lines or from movements, at most seven, sorted movements,
// the invoice wording by each invoice's own balance, and refused statements.
#include <gtest/gtest.h>

#include "tests/voucher/fakes/harness.h"

namespace ech31::testing {
namespace {

// Builds a movement of receipt R1 in company 01. The entry number joins the type, account,
// reference and detail, so ("C", "1305", 100.1, "FAC-1") gets "C1305FAC-1". Movements that agree
// in all four would share a number, whatever their amounts.
MCHRecord movement(const std::string& tipo, const std::string& cuenta, double valor,
                   const std::string& reference = "", const std::string& detail = "") {
  MCHRecord m;
  m.COMPANIA = "01";
  m.MCPCNS = "R1";
  m.NROASIENTO = tipo + cuenta + reference + detail;
  m.TIPO = tipo;
  m.CUENTA = cuenta;
  m.VALOR = valor;
  m.REFERENCIA2 = reference;
  m.DETALLE = detail;
  return m;
}

// Collects the seven printed lines of one band variable. Its subscripts run from 1 to 7, not from
// 0.
std::vector<std::string> column(const Band& b, const char* name) {
  std::vector<std::string> out;
  for (int i = 1; i <= 7; ++i)
    out.push_back(b.at(std::string(name) + "[" + std::to_string(i) + "]"));
  return out;
}

Band onlyBand(const Harness& h) {
  const auto bands = h.reports.bands();
  // EXPECT, since ASSERT cannot be used in a function that returns a value. The empty band
  // returned below avoids indexing an empty list.
  EXPECT_EQ(bands.size(), 1u);
  return bands.empty() ? Band{} : bands[0];
}

TEST(VoucherLines, NineImputationLinesShowTheFirstSevenReturned) {
  Harness h;
  ReceiptSeed r;
  // This flag makes the lines come from the imputations, without posting: CONT_CIG must not be
  // called.
  r.sinContab = "1";
  h.addReceipt(r);
  const std::vector<std::string> codes = {"4135", "9999", "1105", "1110", "1305",
                                          "4135", "1105", "1110", "1305"};
  // Line i + 1 gets 10 times its number, with D on odd lines and C on even ones. The seventh is
  // thus D, 70.00, "Linea 7", and the last two must not be printed.
  for (size_t i = 0; i < codes.size(); ++i) {
    h.addImputation("R1", static_cast<int>(i + 1), codes[i], 10.0 * static_cast<double>(i + 1),
                    i % 2 ? "C" : "D", "Linea " + std::to_string(i + 1));
  }
  h.setQueue({"R1"});
  ASSERT_EQ(h.run(), 1);
  EXPECT_EQ(h.accounting.count("CONT_CIG"), 0);
  const Band b = onlyBand(h);
  EXPECT_EQ(column(b, "LOC:IMPUTACION"),
            (std::vector<std::string>{"4135", "9999", "1105", "1110", "1305", "4135", "1105"}));
  // A concept that does not exist shows no description, not the previous line's.
  EXPECT_EQ(column(b, "LOC:DSC_IPF"),
            (std::vector<std::string>{"Concepto Ventas", "", "Concepto Caja general",
                                      "Concepto Bancos", "Concepto Clientes nacionales",
                                      "Concepto Ventas", "Concepto Caja general"}));
  EXPECT_EQ(column(b, "LOC:DB_CR"), (std::vector<std::string>{"D", "C", "D", "C", "D", "C", "D"}));
  EXPECT_EQ(column(b, "LOC:VR_CIGH"), (std::vector<std::string>{"10.00", "20.00", "30.00", "40.00",
                                                                "50.00", "60.00", "70.00"}));
  EXPECT_EQ(b.at("LOC:DETALLE[7]"), "Linea 7");
}

// The two flag values cover both sources, imputation lines and movements. Having none is not an
// error: the receipt prints with blank codes and amounts of 0.00, and nothing is logged.
TEST(VoucherLines, NoLinesAtAllPrintSevenEmptyLines) {
  for (const char* sinContab : {"1", ""}) {
    Harness h;
    ReceiptSeed r;
    r.sinContab = sinContab;
    h.addReceipt(r);
    h.setQueue({"R1"});
    ASSERT_EQ(h.run(), 1);
    const Band b = onlyBand(h);
    EXPECT_EQ(column(b, "LOC:IMPUTACION"), std::vector<std::string>(7, "")) << sinContab;
    EXPECT_EQ(column(b, "LOC:VR_CIGH"), std::vector<std::string>(7, "0.00")) << sinContab;
    EXPECT_TRUE(h.errorLog().empty());
  }
}

TEST(VoucherLines, MovementsAreSortedByTypeThenAccountBeforeTheFirstSevenAreTaken) {
  // Sorted, the C movements come first (1105, 1110, 1305, 4135), then D 1105, 1110 and 1305. D
  // 4135 and D 9999 fall off the end. Cutting to seven before sorting would lose C 1105, which is
  // produced eighth but must be printed first, with its 8.00.
  const std::vector<MCHRecord> produced = {
      movement("D", "4135", 1), movement("C", "1305", 2), movement("D", "1105", 3),
      movement("C", "1110", 4), movement("D", "1305", 5), movement("C", "4135", 6),
      movement("D", "1110", 7), movement("C", "1105", 8), movement("D", "9999", 9)};
  const std::vector<std::string> accounts = {"1105", "1110", "1305", "4135",
                                             "1105", "1110", "1305"};
  const std::vector<std::string> types = {"C", "C", "C", "C", "D", "D", "D"};

  // From posting.
  {
    Harness h;
    h.addReceipt({});
    h.accounting.movements = produced;
    // A movement already stored is not read when posting produced the movements.
    h.add(FileId::MCH, movement("A", "0000", 99));
    h.setQueue({"R1"});
    ASSERT_EQ(h.run(), 1);
    const Band b = onlyBand(h);
    // The stored movement of type A would sort ahead of all the others, so reading it would shift
    // every line.
    EXPECT_EQ(column(b, "LOC:IMPUTACION"), accounts);
    EXPECT_EQ(column(b, "LOC:DB_CR"), types);
    EXPECT_EQ(b.at("LOC:VR_CIGH[1]"), "8.00");
    EXPECT_EQ(b.at("LOC:DSC_IPF[1]"), "Caja general");
  }
  // From the stored movements (reprint).
  {
    Harness h;
    // A reprint needs both this mark on the receipt and the R set in STRING99 below.
    ReceiptSeed generated;
    generated.generado = "1";
    h.addReceipt(generated);
    for (const auto& m : produced) h.add(FileId::MCH, m);
    // Belongs to R2 and would sort first, so it shows whether the stored movements are picked by
    // receipt.
    MCHRecord other = movement("A", "0000", 1);
    other.MCPCNS = "R2";
    h.add(FileId::MCH, other);
    h.setQueue({"R1"});
    shared()([](SharedValues& v) { v.GLO.STRING99 = "R"; });
    ASSERT_EQ(h.run(), 1);
    const Band b = onlyBand(h);
    EXPECT_EQ(column(b, "LOC:IMPUTACION"), accounts);
    EXPECT_EQ(column(b, "LOC:DB_CR"), types);
  }
}

TEST(VoucherLines, AccountNotFoundShowsNoDescription) {
  Harness h;
  h.addReceipt({});
  // The unknown account comes second on purpose: a description left over from 1105 would show on
  // its line.
  h.accounting.movements = {movement("C", "1105", 1), movement("C", "2222", 2)};
  h.setQueue({"R1"});
  ASSERT_EQ(h.run(), 1);
  const Band b = onlyBand(h);
  EXPECT_EQ(b.at("LOC:DSC_IPF[1]"), "Caja general");
  EXPECT_EQ(b.at("LOC:DSC_IPF[2]"), "");
}

// The wording compares the invoice's value with what has been paid on it. F1 has 100.10 against
// 100.1 and is cancelled; F2 has 500 against 200 and is a part payment; F3 is not found, so 0
// against 0 reads as cancelled. The movement's own amount is not added: F2 stays "ABONO" although
// 200 + 300 makes 500.
TEST(VoucherLines, InvoiceWordingFollowsEachInvoicesOwnBalance) {
  struct Case {
    const char* name;
    bool reprint;
    bool postingSettlesF2;
    std::vector<std::string> details;
  };
  const std::vector<Case> cases = {
      {"reprint",
       true,
       false,
       {"CANCELA FAC FAC-1", "ABONO A FAC FAC-2", "Anticipo", "CANCELA FAC FAC-3"}},
      {"normal",
       false,
       false,
       {"CANCELA FAC FAC-1", "ABONO A FAC FAC-2", "Anticipo", "CANCELA FAC FAC-3"}},
      {"postingSettles",
       false,
       true,
       {"CANCELA FAC FAC-1", "CANCELA FAC FAC-2", "Anticipo", "CANCELA FAC FAC-3"}},
  };
  for (const Case& c : cases) {
    Harness h;
    ReceiptSeed r;
    if (c.reprint) r.generado = "1";
    h.addReceipt(r);
    h.addInvoice("F1", "FAC-1", 100.10, 100.1);
    h.addInvoice("F2", "FAC-2", 500, 200);
    // F3 is listed in the receipt but missing from the invoices: 0 and 0.
    for (auto [cnsfct, number] : {std::pair{"F1", "FAC-1"}, {"F2", "FAC-2"}, {"F3", "FAC-3"}}) {
      DetailSeed d;
      d.invoice = cnsfct;
      d.number = number;
      h.addDetail(d);
    }
    // Each reference is matched to an invoice number of the receipt's details. "NINGUNA" matches
    // none, so that line keeps its own text, "Anticipo".
    const std::vector<MCHRecord> moves = {
        movement("C", "1305", 100.1, "FAC-1"), movement("C", "1306", 300, "FAC-2"),
        movement("C", "1307", 5, "NINGUNA", "Anticipo"), movement("C", "1308", 7, "FAC-3")};
    if (c.reprint) {
      for (const auto& m : moves) h.add(FileId::MCH, m);
      shared()([](SharedValues& v) { v.GLO.STRING99 = "R"; });
    } else {
      h.accounting.movements = moves;
    }
    if (c.postingSettlesF2) {
      // Posting brings F2's paid total to 500, and the expected wording changes to "CANCELA". The
      // balance must therefore be read after posting, not before.
      h.accounting.onPost = [](Dictionary& d) {
        FCTRecord f;
        f.CNSFCT = "F2";
        // The record is fetched first so that the update changes the paid total and writes the
        // other fields back as they were.
        d.files().fetch(FileId::FCT, FCTRecord::layout().keys[0], f.ref());
        f.ACUM_PAG = 500;
        d.files().update(FileId::FCT, f.cref());
      };
    }
    h.setQueue({"R1"});
    ASSERT_EQ(h.run(), 1) << c.name;
    const Band b = onlyBand(h);
    const auto details = column(b, "LOC:DETALLE");
    // Four movements fill four lines, so the three blank ones are left out of the comparison.
    EXPECT_EQ(std::vector<std::string>(details.begin(), details.begin() + 4), c.details) << c.name;
  }
}

// A refused statement must not pass for a receipt without lines, which would print empty. The
// receipt fails with one logged error, no band and no generated mark, while the run itself still
// answers 1.
TEST(VoucherLines, RefusedImputationStatementFailsTheReceiptUnprinted) {
  Harness h;
  ReceiptSeed r;
  r.sinContab = "1";
  h.addReceipt(r);
  h.addImputation("R1", 1, "1105", 10, "D", "x");
  h.faults.refuseSql = FileId::CIGH;
  h.setQueue({"R1"});
  ASSERT_EQ(h.run(), 1);
  EXPECT_EQ(h.errorLog(),
            std::vector<std::string>{"ERROR EN SENTENCIA SQL SELECT * FROM CIGH  WHERE "
                                     "CIGH.CNSCIG = 'R1' SENTENCIA RECHAZADA POR LA "
                                     "PRUEBA"});
  EXPECT_TRUE(h.reports.bands().empty());
  EXPECT_NE(h.receipt("R1").GENERADO, "1");
}

}  // namespace
}  // namespace ech31::testing
