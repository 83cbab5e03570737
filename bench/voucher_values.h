// Realistic values for the voucher layout's bound variables, for the drawing benchmarks:
// the same kind of company, payers, invoice lines, amounts in words and dates the demo
// database holds, varied per voucher so every page draws different texts.
//
// Header only: every bench/*.cc is its own program. VoucherValues owns the current values;
// the bindings it hands out read them, so they must not outlive it. Single-threaded.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "data/date_time.h"
#include "data/picture.h"
#include "host/accounting/accounting.h"
#include "platform/report/report.h"
#include "platform/report/report_layout.h"

namespace ech31::bench {

// Picked by voucher number modulo the size, so vouchers 0 and 8 share a payer. The payer field and
// the bank line's detail use the same index and therefore agree within a voucher.
inline constexpr std::array<const char*, 8> kPayers = {"Ferretería La Montaña S.A.S.",
                                                       "Café Peñalisa Ltda.",
                                                       "Panadería El Buñuelo S.A.",
                                                       "Droguería San José S.A.S.",
                                                       "Textiles Cañaveral Ltda.",
                                                       "Lácteos del Sumapaz S.A.",
                                                       "José Muñoz Peña",
                                                       "Agroinsumos Álamos S.A.S."};
// Entry 0 is for the bank line; the other lines pick among entries 1 to 3 with a fixed modulo of
// 3, so a change in the size needs a change in value() too.
inline constexpr std::array<const char*, 4> kLedger = {
    "Bancos nacionales - Banco Andino", "Clientes nacionales",
    "Clientes nacionales - grandes superficies", "Deudores varios"};

// The amount of voucher `i`, in pesos with cents.
inline double voucherAmount(int i) {
  // Depends on `i` alone, so runs can be compared. Voucher 123 gives 150000 + 974037 + 0.23 =
  // 1124037.23: the product spreads the pesos and the last two digits of `i` become the cents.
  return 150000.0 + static_cast<double>((i * 7919) % 9000000) + (i % 100) / 100.0;
}

// Stands in for the program variables the report reads. The constructor takes the field names from
// the layout, bindings() hands out readers of the slots in values_, and each select() rewrites
// those slots, so the engine sees the new voucher without being bound again.
class VoucherValues {
 public:
  explicit VoucherValues(const ReportLayout& layout) {
    for (const auto& c : layout.controls) {
      if (c.kind == "field") variables_.push_back(c.variable);
    }
    // The size is settled here and must not change later: bindings() gives out pointers to these
    // elements, and a reallocation would leave them dangling.
    values_.resize(variables_.size());
  }

  std::vector<Binding> bindings() {
    std::vector<Binding> out;
    for (size_t k = 0; k < variables_.size(); ++k) {
      // The reader captures the address of the slot, not its value, so it returns whatever the
      // latest select() stored.
      const BoundValue* v = &values_[k];
      out.push_back({variables_[k], [v] { return *v; }});
    }
    return out;
  }

  void select(int i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "RC-%06d", i + 1);
    // Set before the loop below because value() returns key_ for two of the variables. Voucher 0
    // gets RC-000001.
    key_ = buf;
    const double amount = voucherAmount(i);
    const std::string words = amountInWords(amount);
    // Looks for the last blank at or before byte 95, so the first line of words takes 95 bytes at
    // most and no word is broken. npos means that all of it stays on the first line.
    const size_t cut = words.size() > 95 ? words.rfind(' ', 95) : std::string::npos;
    for (size_t k = 0; k < variables_.size(); ++k)
      values_[k] = value(variables_[k], i, amount, words, cut);
  }

  const std::string& key() const { return key_; }

 private:
  // Computes one variable of voucher `i` from its name; a name it does not know yields an empty
  // text.
  BoundValue value(const std::string& var, int i, double amount, const std::string& words,
                   size_t cut) const {
    // Invoice lines: the first ones filled, the rest empty, as a receipt with 2-4 invoices.
    const size_t open = var.find('[');
    if (open != std::string::npos) {
      // stoi stops at the closing bracket, so LOC:DETALLE[3] gives 3. Indexes count from 1.
      const int n = std::stoi(var.substr(open + 1));
      const std::string base = var.substr(0, open);
      // Three to five lines in use: the bank line plus two to four invoices.
      const int lines = 3 + i % 3;
      if (base == "LOC:OBSERVACIONES") {
        if (n == 1)
          return std::string("Pago de facturas del mes, consignación en cheque de gerencia");
        if (n == 2 && i % 2 == 0) return std::string("Favor confirmar recibo al área de cartera");
        return std::string();
      }
      // An unused amount must remain a number, hence 0.0 where the other columns get an empty
      // text. The observations return earlier because their index is not tied to the number of
      // lines.
      if (n > lines) return base == "LOC:VR_CIGH" ? BoundValue(0.0) : BoundValue(std::string());
      const bool bank = n == 1;
      if (base == "LOC:IMPUTACION") return std::string(bank ? "11100501" : "13050501");
      if (base == "LOC:DSC_IPF") return std::string(kLedger[bank ? 0 : 1 + (n + i) % 3]);
      // The invoice lines share the bank amount equally, so credits balance the debit: voucher 0
      // has three lines, 150000 against two of 75000.
      if (base == "LOC:VR_CIGH") return bank ? amount : amount / (lines - 1);
      if (base == "LOC:DB_CR") return std::string(bank ? "DB" : "CR");
      if (base == "LOC:DETALLE") {
        return bank ? std::string("Consignación ") + kPayers[i % kPayers.size()]
                    : "Factura FV-" + std::to_string(100000 + i * 4 + n);
      }
      return std::string();
    }
    if (var == "EPR:RAZON") return std::string("Distribuciones Andinas S.A.S.");
    if (var == "EPR:DIRECCION") return std::string("Calle 72 No. 10-34, Bogotá D.C.");
    if (var == "EPR:TELEFONO") return std::string("(601) 345 6789");
    if (var == "EPR:NIT") return std::string("900.123.456-8");
    if (var == "LOC:N_CBTE") return key_;
    if (var == "VLRNET") return "$" + formatPicture("N15.2", amount).substr(0, 17);
    if (var == "LOC:CBTE_CNT") return "RC " + std::to_string(5000 + i);
    if (var == "LINMNT1") return cut == std::string::npos ? words : words.substr(0, cut);
    // Starts one past the cut, which drops the blank where the text was split.
    if (var == "LINMNT2") return cut == std::string::npos ? std::string() : words.substr(cut + 1);
    if (var == "RPT:ANOPAG") return std::string("2024");
    if (var == "RPT:MESPAG") return std::to_string(1 + i % 12);
    if (var == "RPT:DIAPAG") return std::to_string(1 + i % 28);
    // The day stops at 28, so the date exists in February as well. Month and day use the same
    // formulas as RPT:MESPAG and RPT:DIAPAG: voucher 30 gives month 7, day 3.
    if (var == "RPT:FCHCONSIGNA") return DateValue{*dayNumber(2024, 1 + i % 12, 1 + i % 28)};
    if (var == "LOC:X") return std::string(i % 4 == 0 ? "X" : "");
    if (var == "LOC:BCO_DSC") return std::string("Banco Andino");
    if (var == "LOC:BCO_DSCT") return std::string("Banco del Café");
    if (var == "CIGD:CTA_BCO") return std::string("110-123456-78");
    if (var == "CIGD:CTA_BCOT") return std::string("230-987654-32");
    if (var == "CIGD:N_CHEQUE") return std::to_string(4400000 + i);
    if (var == "PRO:RAZONSOCIAL") return std::string(kPayers[i % kPayers.size()]);
    if (var == "PRO:NIT") return std::to_string(800000000 + i * 37) + "-" + std::to_string(i % 10);
    if (var == "GLO:USUARIO") return std::string("demo");
    if (var == "CIG:CNSCIG") return key_;
    return std::string();
  }

  // Parallel to values_: the name at position k belongs to the value at position k. Two fields
  // with the same variable get a slot each.
  std::vector<std::string> variables_;
  std::vector<BoundValue> values_;
  std::string key_;
};

// Writes a 480 x 240 PNG logo to `path`; returns false when it could not.
inline bool writeBenchLogo(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 480, 240);
  cairo_t* cr = cairo_create(s);
  // A new surface starts out black, so the white background has to be painted before the shapes.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.05, 0.3, 0.55);
  cairo_arc(cr, 120, 120, 90, 0, 6.2832);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.85, 0.6, 0.1);
  cairo_rectangle(cr, 240, 60, 200, 120);
  cairo_fill(cr);
  cairo_destroy(cr);
  // Cairo objects that failed to be created carry an error status and ignore drawing calls, so
  // checking the result of this write covers the earlier steps as well.
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace ech31::bench
