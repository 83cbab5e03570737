// One receipt of the batch, inside the transaction the batch loop holds for it.
#include <string>

#include "data/shared_values.h"
#include "platform/journal/journal.h"
#include "voucher/run_context.h"

namespace ech31 {
namespace {

bool reprintMode(const RunContext& ctx) {
  return ctx.W.MODO == "R";
}

std::string currentKeyTrimmed(const RunContext& ctx) {
  return std::string(trimRight(ctx.currentKey));
}

// Steps 3 and 12: the receipt by CIG.CIGLLAVE0.
bool fetchReceipt(RunContext& ctx) {
  ctx.dict.CIG.clear();
  ctx.dict.CIG.CNSCIG = currentKeyTrimmed(ctx);
  return ctx.dict.fetch(FileId::CIG, "CIGLLAVE0");
}

// Why steps 3 and 12 did not read the receipt: not found, or the layer's reason (in
// PostgreSQL, the receipt's row held by another run beyond the wait).
std::string receiptNotRead(RunContext& ctx) {
  if (ctx.files().errorCode() == kNotFound) {
    return "ERROR REGISTRO NO ENCONTRADO CNSCIG " + currentKeyTrimmed(ctx);
  }
  return "ERROR LEYENDO EL RECIBO " + currentKeyTrimmed(ctx) + ": " +
         std::string(trimRight(ctx.files().errorText()));
}

// The error exit: the message goes to the error log and the receipt ends failed. A stored
// value the file layer refused has been logged by it, naming table, field and value: the
// receipt was found, so "not found" is not said.
void errorExit(RunContext& ctx, const std::string& message) {
  if (ctx.files().errorCode() != kBadValue) logMessage(ctx, message);
  ctx.W.LOC.ERROR = 1;
}

// Without a journal nothing is built for it.
void journalService(const char* name, uint8_t result) {
  Journal& j = journal();
  if (j.enabled()) j.event("service", {{"name", name}, {"result", result}});
}

}  // namespace

void processReceipt(RunContext& ctx) {
  WorkingData& W = ctx.W;
  Dictionary& dict = ctx.dict;

  // The receipt's working data, posting group and queues start empty.
  W.X = " ";
  W.LOC.clear();
  W.DTO.clear();
  W.DTO.CLASE = "C";
  W.QMCH.empty();
  W.QCIG.empty();
  W.QFCT.empty();

  // The one receipt handed to posting.
  W.QCIG.append(QCIGEntry{CString<41>(currentKeyTrimmed(ctx))});

  // The receipt itself, by its key.
  readAheadOfKey(ctx);
  if (!fetchReceipt(ctx)) return errorExit(ctx, receiptNotRead(ctx));
  ctx.foundGenerated = dict.CIG.GENERADO == "1";
  readAheadOfReceipt(ctx);

  // Amount and date fields; the receipt is counted in the progress window.
  amountFields(ctx);
  receiptProgressStep(ctx);

  // The payer.
  dict.PRO.clear();
  dict.PRO.IDTERCERO = dict.CIG.IDTERCERO.view();
  dict.get(FileId::PRO, "PROLLAVE");
  if (dict.files().errorCode() != 0) {
    return errorExit(ctx, "ERROR TERCERO " + dict.CIG.IDTERCERO.trimmed() + " NO ENCONTRADO");
  }

  // The logo path, read again for every receipt.
  W.LOC.LOGO = ctx.accounting().LEERVSV(dict, "Rpt:logo");
  showLogo(ctx);

  // The company; not finding it is not an error.
  dict.EPR.clear();
  dict.EPR.COMPANIA = shared()([](SharedValues& v) { return v.GLO.CIAUSR.raw(); });
  dict.fetch(FileId::EPR, "EPRLLAVE");

  // The detail rows: banks, cheque data and the invoices paid.
  paymentDetails(ctx);
  W.LOC.N_CBTE = dict.CIG.N_CBTE.view();

  // Posting, unless reprinting or the receipt is marked not to be posted.
  if (!reprintMode(ctx) && !(dict.CIG.SIN_CONTAB == "1")) {
    const uint8_t posted = ctx.accounting().CONT_CIG(dict, W.QCIG, W.QMCH, W.DTO);
    journalService("CONT_CIG", posted);
    if (posted != 0) W.LOC.ERROR = 1;
    W.LOC.N_CBTE = cutChars(trimRight(W.DTO.N_CBTE.view()), 16);
  }

  // The receipt as stored after posting.
  if (!fetchReceipt(ctx)) return errorExit(ctx, receiptNotRead(ctx));

  // A reprint brings back the voucher of a generated receipt. One never generated is not
  // marked generated without its posting (it would then never be posted): it fails.
  if (reprintMode(ctx) && !(dict.CIG.GENERADO == "1")) {
    return errorExit(
        ctx, "ERROR RECIBO " + currentKeyTrimmed(ctx) + " NO GENERADO: NO SE PUEDE REIMPRIMIR");
  }

  // The bank movement, unless reprinting.
  if (!reprintMode(ctx)) {
    const uint8_t created = ctx.accounting().CREAR_MBC(dict, "1", 0);
    journalService("CREAR_MBC", created);
    if (created != 0) W.LOC.ERROR = 1;
    if (W.LOC.ERROR != 0) return;
  }

  // The accounting-voucher reference shown on the voucher.
  W.LOC.CBTE_CNT = dict.CIG.COMPROBANTE.trimmed() + " - " + dict.CIG.DOCUMENTO.trimmed();

  // Marked generated and written back.
  dict.CIG.GENERADO = "1";
  if (!dict.files().update(FileId::CIG, dict.CIG.cref()).ok()) {
    return errorExit(ctx, "ERROR AL ACTUALIZAR NRO ORDEN " + dict.CIG.NRO_ORDEN.trimmed());
  }
  // Which run generated the receipt, committed with it.
  if (!reprintMode(ctx) && !ctx.foundGenerated) {
    if (Status st = recordGeneration(ctx); !st.ok()) {
      return errorExit(ctx, "ERROR AL REGISTRAR LA CORRIDA DEL RECIBO " + currentKeyTrimmed(ctx) +
                                ": " + std::string(trimRight(st.message)));
    }
  }

  // Lines, observations and the voucher. A receipt whose lines failed will be rolled
  // back, so its voucher is not printed.
  if (W.LOC.ERROR == 0) {
    voucherLines(ctx);
    observationLines(ctx);
    if (W.LOC.ERROR == 0) ctx.report->printDetail(trimRight(dict.CIG.CNSCIG.view()));
  }

  // The posted movements are not kept past their receipt.
  W.QMCH.empty();
}

}  // namespace ech31
