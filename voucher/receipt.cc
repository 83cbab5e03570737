// One receipt of the batch, inside the transaction the batch loop holds for it.
#include "voucher/receipt.h"

#include <string>

#include "data/shared_values.h"
#include "platform/journal/journal.h"
#include "voucher/amount_fields.h"
#include "voucher/batch.h"
#include "voucher/error_log.h"
#include "voucher/logo.h"
#include "voucher/observation_lines.h"
#include "voucher/payment_details.h"
#include "voucher/read_ahead.h"
#include "voucher/run_context.h"
#include "voucher/run_record.h"
#include "voucher/voucher_lines.h"

namespace ech31 {
namespace {

bool reprintMode(const RunContext& ctx) {
  return ctx.W.MODO == "R";
}

std::string currentKeyTrimmed(const RunContext& ctx) {
  return std::string(trimRight(ctx.currentKey));
}

// The receipt by CIG.CIGLLAVE0, read before posting and again after it.
bool fetchReceipt(RunContext& ctx) {
  ctx.dict.CIG.clear();
  ctx.dict.CIG.CNSCIG = currentKeyTrimmed(ctx);
  return ctx.dict.fetch(FileId::CIG, "CIGLLAVE0");
}

// Why the receipt was not read: not found, or the layer's reason (in PostgreSQL, the
// receipt's row held by another run beyond the wait).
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

// The receipt's working data, posting group and queues start empty, and the one receipt is
// handed to posting.
void startReceipt(RunContext& ctx) {
  WorkingData& W = ctx.W;
  W.X = " ";
  W.LOC.clear();
  W.DTO.clear();
  W.DTO.CLASE = "C";
  W.QMCH.empty();
  W.QCIG.empty();
  W.QFCT.empty();

  // The one receipt handed to posting.
  W.QCIG.append(QCIGEntry{CString<41>(currentKeyTrimmed(ctx))});
}

// The receipt itself, by its key, with the reads it names ahead before and once it is read;
// false when it was not read (the receipt failed).
bool readReceipt(RunContext& ctx) {
  readAheadOfKey(ctx);
  if (!fetchReceipt(ctx)) {
    errorExit(ctx, receiptNotRead(ctx));
    return false;
  }
  ctx.foundGenerated = ctx.dict.CIG.GENERADO == "1";
  readAheadOfReceipt(ctx);
  return true;
}

// The payer; false when it is not found (the receipt failed).
bool readPayer(RunContext& ctx) {
  Dictionary& dict = ctx.dict;
  dict.PRO.clear();
  dict.PRO.IDTERCERO = dict.CIG.IDTERCERO.view();
  dict.get(FileId::PRO, "PROLLAVE");
  if (dict.files().errorCode() != 0) {
    errorExit(ctx, "ERROR TERCERO " + dict.CIG.IDTERCERO.trimmed() + " NO ENCONTRADO");
    return false;
  }
  return true;
}

// The logo path, read again for every receipt.
void readLogo(RunContext& ctx) {
  ctx.W.LOC.LOGO = ctx.accounting().LEERVSV(ctx.dict, "Rpt:logo");
  showLogo(ctx);
}

// The company; not finding it is not an error.
void readCompany(RunContext& ctx) {
  Dictionary& dict = ctx.dict;
  dict.EPR.clear();
  dict.EPR.COMPANIA = shared()([](SharedValues& v) { return v.GLO.CIAUSR.raw(); });
  dict.fetch(FileId::EPR, "EPRLLAVE");
}

// The voucher number is the receipt's own, or the one its posting gives. Posting, unless
// reprinting or the receipt is marked not to be posted; a posting that fails fails the
// receipt.
void postReceipt(RunContext& ctx) {
  WorkingData& W = ctx.W;
  Dictionary& dict = ctx.dict;
  W.LOC.N_CBTE = dict.CIG.N_CBTE.view();
  if (!reprintMode(ctx) && !(dict.CIG.SIN_CONTAB == "1")) {
    const uint8_t posted = ctx.accounting().CONT_CIG(dict, W.QCIG, W.QMCH, W.DTO);
    journalService("CONT_CIG", posted);
    if (posted != 0) W.LOC.ERROR = 1;
    W.LOC.N_CBTE = cutChars(trimRight(W.DTO.N_CBTE.view()), 16);
  }
}

// The receipt as stored after posting; false when it was not read, or when a reprint finds
// it never generated (the receipt failed).
bool readPostedReceipt(RunContext& ctx) {
  if (!fetchReceipt(ctx)) {
    errorExit(ctx, receiptNotRead(ctx));
    return false;
  }

  // A reprint brings back the voucher of a generated receipt. One never generated is not
  // marked generated without its posting (it would then never be posted): it fails.
  if (reprintMode(ctx) && !(ctx.dict.CIG.GENERADO == "1")) {
    errorExit(ctx,
              "ERROR RECIBO " + currentKeyTrimmed(ctx) + " NO GENERADO: NO SE PUEDE REIMPRIMIR");
    return false;
  }
  return true;
}

// The bank movement, unless reprinting; false when it, or the posting before it, failed.
bool createBankMovement(RunContext& ctx) {
  WorkingData& W = ctx.W;
  if (!reprintMode(ctx)) {
    const uint8_t created = ctx.accounting().CREAR_MBC(ctx.dict, "1", 0);
    journalService("CREAR_MBC", created);
    if (created != 0) W.LOC.ERROR = 1;
    if (W.LOC.ERROR != 0) return false;
  }
  return true;
}

// The receipt marked generated and written back, and the run that generated it recorded;
// false when either write failed (the receipt failed).
bool markGenerated(RunContext& ctx) {
  Dictionary& dict = ctx.dict;
  dict.CIG.GENERADO = "1";
  if (!dict.files().update(FileId::CIG, dict.CIG.cref()).ok()) {
    errorExit(ctx, "ERROR AL ACTUALIZAR NRO ORDEN " + dict.CIG.NRO_ORDEN.trimmed());
    return false;
  }
  // Which run generated the receipt, committed with it.
  if (!reprintMode(ctx) && !ctx.foundGenerated) {
    if (Status st = recordGeneration(ctx); !st.ok()) {
      errorExit(ctx, "ERROR AL REGISTRAR LA CORRIDA DEL RECIBO " + currentKeyTrimmed(ctx) + ": " +
                         std::string(trimRight(st.message)));
      return false;
    }
  }
  return true;
}

// Lines, observations and the voucher. A receipt whose lines failed will be rolled back, so
// its voucher is not printed.
void drawVoucher(RunContext& ctx) {
  if (ctx.W.LOC.ERROR == 0) {
    voucherLines(ctx);
    observationLines(ctx);
    if (ctx.W.LOC.ERROR == 0) ctx.report->printDetail(trimRight(ctx.dict.CIG.CNSCIG.view()));
  }
}

}  // namespace

void processReceipt(RunContext& ctx) {
  startReceipt(ctx);
  if (!readReceipt(ctx)) return;

  // Amount and date fields; the receipt is counted in the progress window.
  amountFields(ctx);
  receiptProgressStep(ctx);

  if (!readPayer(ctx)) return;
  readLogo(ctx);
  readCompany(ctx);

  // The detail rows: banks, cheque data and the invoices paid.
  paymentDetails(ctx);

  postReceipt(ctx);
  if (!readPostedReceipt(ctx)) return;
  if (!createBankMovement(ctx)) return;

  // The accounting-voucher reference shown on the voucher.
  ctx.W.LOC.CBTE_CNT =
      ctx.dict.CIG.COMPROBANTE.trimmed() + " - " + ctx.dict.CIG.DOCUMENTO.trimmed();

  if (!markGenerated(ctx)) return;
  drawVoucher(ctx);

  // The posted movements are not kept past their receipt.
  ctx.W.QMCH.empty();
}

}  // namespace ech31
