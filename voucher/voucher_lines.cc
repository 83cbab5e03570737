// Voucher lines: up to seven accounting lines, from the imputation lines (CIGH) of a receipt
// not posted here, otherwise from its movements (posted ones in QMCH, else those of MCH).
#include "voucher/voucher_lines.h"

#include <algorithm>
#include <string>

#include "data/money.h"
#include "voucher/error_log.h"
#include "voucher/payment_details.h"
#include "voucher/read_ahead.h"
#include "voucher/run_context.h"

namespace ech31 {
namespace {

// Sets the statement of `f`; on refusal logs it and fails the receipt.
bool issueStatement(RunContext& ctx, FileId f, const std::string& text) {
  ctx.W.LOC.FILTRADO = text;
  ctx.files().setSql(f, trimRight(ctx.W.LOC.FILTRADO.view()));
  if (ctx.files().errorCode() == 0) return true;
  logStatementRefused(ctx, ctx.W.LOC.FILTRADO.trimmed(), ctx.files().errorText());
  ctx.W.LOC.ERROR = 1;
  return false;
}

void linesFromImputations(RunContext& ctx) {
  Dictionary& dict = ctx.dict;
  VoucherLines& L = ctx.W.LINES;
  int line = 0;
  if (!issueStatement(ctx, FileId::CIGH,
                      "SELECT * FROM CIGH  WHERE CIGH.CNSCIG = " +
                          ctx.accounting().FNSQLFMT(dict.CIG.CNSCIG.trimmed()))) {
    return;
  }
  while (ctx.files().next(FileId::CIGH, dict.CIGH.ref()).ok()) {
    dict.IPF.COMPANIA = dict.CIG.COMPANIA.trimmed();
    dict.IPF.IMPUTACION = dict.CIGH.IMPUTACION.trimmed();
    const bool found = dict.fetch(FileId::IPF, "IPFLLAVE");
    if (++line > kVoucherLinesPrinted) continue;
    const size_t i = static_cast<size_t>(line - 1);
    L.IMPUTACION[i] = dict.CIGH.IMPUTACION.view();
    L.DSC_IPF[i] = found ? dict.IPF.DESCRIPCION.view() : std::string_view();
    L.VR_CIGH[i] = dict.CIGH.VALOR;
    L.DB_CR[i] = dict.CIGH.TIPO.view();
    L.DETALLE[i] = dict.CIGH.DETALLE.view();
  }
}

// The wording of a movement that pays one of the receipt's invoices, or its own detail.
std::string detailText(const RunContext& ctx, const QMCHEntry& m) {
  const std::string_view reference = cutChars(trimRight(m.REFERENCIA2.view()), 16);
  if (reference.empty()) return m.DETALLE.raw();
  const QFCTEntry* invoice = ctx.W.QFCT.find(&QFCTEntry::N_FACTURA, reference);
  if (!invoice) return m.DETALLE.raw();
  const int64_t balance =
      toCents(invoice->VR_TOTAL).value_or(0) - toCents(invoice->ACUM_PAG).value_or(0);
  return (balance != 0 ? "ABONO A FAC " : "CANCELA FAC ") + invoice->N_FACTURA.trimmed();
}

void linesFromMovements(RunContext& ctx) {
  Dictionary& dict = ctx.dict;
  WorkingData& W = ctx.W;
  if (W.QMCH.isEmpty()) {
    W.QMCH.empty();
    if (!issueStatement(ctx, FileId::MCH,
                        "SELECT * FROM MCH WHERE MCH.MCPCNS = " +
                            ctx.accounting().FNSQLFMT(dict.CIG.CNSCIG.trimmed()))) {
      return;
    }
    while (ctx.files().next(FileId::MCH, dict.MCH.ref()).ok()) W.QMCH.append(dict.MCH);
  }
  const size_t n = std::min<size_t>(W.QMCH.count(), kVoucherLinesPrinted);
  W.QMCH.sort([](const QMCHEntry& a, const QMCHEntry& b) {
    const auto ta = trimRight(a.TIPO.view()), tb = trimRight(b.TIPO.view());
    if (ta != tb) return ta < tb;
    return trimRight(a.CUENTA.view()) < trimRight(b.CUENTA.view());
  });

  // The invoices as they stand now: after posting they carry this receipt's payment.
  readAheadLines(ctx, n);
  for (QFCTEntry& e : W.QFCT) {
    const InvoiceAmounts amounts = fetchInvoiceAmounts(ctx, e.CNSFCT.view());
    e.VR_TOTAL = amounts.total;
    e.ACUM_PAG = amounts.paid;
  }

  for (size_t i = 1; i <= n; ++i) {
    const QMCHEntry& m = *W.QMCH.get(i);
    dict.CUE.COMPANIA = m.COMPANIA.trimmed();
    dict.CUE.CUENTA = m.CUENTA.trimmed();
    const bool found = dict.fetch(FileId::CUE, "CUELLAVE");
    W.LINES.IMPUTACION[i - 1] = m.CUENTA.view();
    W.LINES.DSC_IPF[i - 1] = found ? dict.CUE.DESCRIPCION.view() : std::string_view();
    W.LINES.VR_CIGH[i - 1] = m.VALOR;
    W.LINES.DB_CR[i - 1] = m.TIPO.view();
    W.LINES.DETALLE[i - 1] = detailText(ctx, m);
  }
}

}  // namespace

void voucherLines(RunContext& ctx) {
  ctx.W.LINES.clear();
  if (ctx.dict.CIG.SIN_CONTAB == "1") {
    linesFromImputations(ctx);
  } else {
    linesFromMovements(ctx);
  }
}

}  // namespace ech31
