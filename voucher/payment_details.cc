// Payment details and invoice list: the receipt's detail rows of CIGD, in invoice order.
#include "voucher/payment_details.h"

#include <string>

#include "voucher/error_log.h"
#include "voucher/run_context.h"

namespace ech31 {
namespace {

// On the first row only: names the two banks and checks the deposit branch and bank.
// False when the receipt fails (logged).
bool checkFirstRowBanks(RunContext& ctx) {
  Dictionary& dict = ctx.dict;
  const CIGDRecord& row = dict.CIGD;

  if (!row.BANCOT.empty()) {
    dict.BCO.clear();
    dict.BCO.BANCO = row.BANCOT.view();
    dict.get(FileId::BCO, "BCOLLAVE");
    if (dict.files().errorCode() != 0) dict.BCO.clear();
    ctx.W.LOC.BCO_DSCT = dict.BCO.DESCRIPCION.view();
  }

  dict.BCU.clear();
  dict.BCU.BANCO = row.BANCO.view();
  dict.BCU.SUCURSAL = row.SUCURSAL.view();
  dict.get(FileId::BCU, "BCULLAVE");
  if (dict.files().errorCode() != 0) {
    logMessage(ctx, "ERROR SUCURSAL NO ENCONTRADO " + row.SUCURSAL.trimmed());
    ctx.W.LOC.ERROR = 1;
    return false;
  }

  dict.BCO.clear();
  dict.BCO.BANCO = row.BANCO.trimmed();
  dict.get(FileId::BCO, "BCOLLAVE");
  if (dict.files().errorCode() != 0) {
    logMessage(ctx, "ERROR BANCO NO ENCONTRADO " + row.BANCO.trimmed());
    ctx.W.LOC.ERROR = 1;
    return false;
  }
  ctx.W.LOC.BCO_DSC = dict.BCO.DESCRIPCION.view();
  return true;
}

template <typename To, typename From>
void takeFirstNonEmpty(To& dto, const From& column) {
  if (dto.empty()) dto = column.trimmed();
}

}  // namespace

InvoiceAmounts fetchInvoiceAmounts(RunContext& ctx, std::string_view cnsfct) {
  FCTRecord invoice;
  invoice.CNSFCT = trimRight(cnsfct);
  if (!ctx.files().fetch(FileId::FCT, FCTRecord::layout().keys[0], invoice.ref()).ok()) return {};
  return {invoice.VR_TOTAL, invoice.ACUM_PAG};
}

std::string detailStatement(RunContext& ctx) {
  return "SELECT * FROM CIGD  WHERE CIGD.CNSCIG = " +
         ctx.accounting().FNSQLFMT(trimRight(ctx.currentKey)) + " ORDER BY CIGD.CNSFCT";
}

void paymentDetails(RunContext& ctx) {
  WorkingData& W = ctx.W;
  Dictionary& dict = ctx.dict;
  FileLayer& files = ctx.files();

  // The statement that reads the receipt's detail rows.
  W.LOC.FILTRADO = detailStatement(ctx);
  int rows = 0;
  files.setSql(FileId::CIGD, trimRight(W.LOC.FILTRADO.view()));
  if (files.errorCode() != 0) {
    const int code = files.errorCode();
    const std::string text = files.errorText();
    ctx.messages().show("CIGD " + std::to_string(code) + " " + text, "", kIconNone);
    // A receipt whose details cannot be read is never printed or posted as if it had none.
    logStatementRefused(ctx, W.LOC.FILTRADO.trimmed(), text);
    W.LOC.ERROR = 1;
    return;
  }

  // Each row: its banks named, its invoice listed, the bank fields of posting filled.
  while (files.next(FileId::CIGD, dict.CIGD.ref()).ok()) {
    ++rows;
    if (rows == 1 && !checkFirstRowBanks(ctx)) return;

    const CIGDRecord& row = dict.CIGD;
    QFCTEntry e;
    e.CNSCIG = row.CNSCIG.trimmed();
    e.CNSFCT = row.CNSFCT.trimmed();
    e.N_FACTURA = row.N_FACTURA.trimmed();
    e.IDTERCERO = dict.CIG.IDTERCERO.trimmed();
    const InvoiceAmounts amounts = fetchInvoiceAmounts(ctx, row.CNSFCT.view());
    e.VR_TOTAL = amounts.total;
    e.ACUM_PAG = amounts.paid;
    W.QFCT.append(std::move(e));

    takeFirstNonEmpty(W.DTO.BANCO, row.BANCO);
    takeFirstNonEmpty(W.DTO.SUCURSAL, row.SUCURSAL);
    takeFirstNonEmpty(W.DTO.CTA_BCO, row.CTA_BCO);
    takeFirstNonEmpty(W.DTO.TABLACNS, row.TABLACNS);
  }
  // The voucher prints the deposit and cheque data from the detail buffer: a receipt without
  // rows must not show those of the receipt read before it.
  if (rows == 0) dict.CIGD.clear();
}

}  // namespace ech31
