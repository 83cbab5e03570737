// The batch loop with one transaction per entry, and the two progress steps.
#include <array>
#include <chrono>
#include <string>

#include "data/picture.h"
#include "data/shared_values.h"
#include "platform/journal/journal.h"
#include "voucher/run_context.h"

namespace ech31 {
namespace {

constexpr std::array kTransactionFiles = {
    FileId::CIG, FileId::CIGD, FileId::CIGH, FileId::MBC,  FileId::MBCD, FileId::SBC, FileId::MCP,
    FileId::MCH, FileId::SAC,  FileId::CBT,  FileId::CBTN, FileId::GCSP, FileId::GCSS};
constexpr std::chrono::milliseconds kTransactionWait{1000};

// Without a journal nothing is built for it.
void journalTransaction(const char* action, const std::string& key, bool ok) {
  Journal& j = journal();
  if (j.enabled()) j.event("transaction", {{"action", action}, {"key", key}, {"ok", ok}});
}

std::string reasonOf(const Status& s, FileLayer& files) {
  std::string reason = s.message.empty() ? files.errorText() : s.message;
  if (reason.empty()) reason = "CODIGO " + std::to_string(s.code);
  return std::string(trimRight(reason));
}

// The receipt key of a queue entry as CIG:CNSCIG holds it: trailing blanks removed, cut to
// the field, and without the blanks the cut may leave at its end. The receipt, its statements
// and its messages all use this one text.
std::string receiptKeyOf(std::string_view entry) {
  return CString<41>(trimRight(entry)).trimmed();
}

std::string queueEntry(int i) {
  return shared()([i](SharedValues& v) {
    const QGCIGEntry* e = v.GLO.QGCIG.get(static_cast<size_t>(i));
    return e ? e->CNSCIG : std::string();
  });
}

// A rollback that failed and left the transaction open is logged and tried once more, so
// that the next receipt can begin its own.
void rollbackReceipt(RunContext& ctx, const std::string& entry, const std::string& key) {
  if (ctx.files().inTransaction()) {
    const Status s = ctx.files().rollback();
    journalTransaction("rollback", entry, s.ok());
    if (!s.ok() && ctx.files().inTransaction()) {
      logMessage(ctx, "ERROR NO SE PUDO DESHACER LA TRANSACCION DEL RECIBO " + key + ": " +
                          reasonOf(s, ctx.files()));
      const Status again = ctx.files().rollback();
      journalTransaction("rollback", entry, again.ok());
    }
  }
  ctx.report->dropDetails();
  ++ctx.summary.failed;
}

// The voucher of a committed receipt goes to the pages; the receipt is counted as generated
// now or found generated before (its voucher printed again): with group durability, once
// the barrier after its commit has returned.
void receiptCommitted(RunContext& ctx, const std::string& key) {
  ctx.report->keepDetails();
  receiptDurableLater(ctx, key);
}

// A stop asked for (SIGINT, SIGTERM, SIGHUP) ends the batch between two receipts.
bool stopRequested(RunContext& ctx, int handled, int entries) {
  const StopRequests* stops = ctx.services.stops;
  const int signal = stops ? stops->requested() : 0;
  if (signal == 0) return false;
  ctx.summary.stoppedBy = signal;
  ctx.summary.notReached = entries - handled;
  return true;
}

}  // namespace

void batchLoop(RunContext& ctx) {
  WorkingData& W = ctx.W;
  W.LOC.N_CBTE = "";
  W.CONTADOR = 0;
  const int n = shared()([](SharedValues& v) {
    v.GLO.TREG = 0;
    return static_cast<int>(v.GLO.QGCIG.count());
  });
  ctx.summary.entries = n;
  if (ctx.services.stops) ctx.services.stops->watch(true);
  startDurableGroup(ctx);

  for (int i = 1; i <= n; ++i) {
    barrierIfDue(ctx);
    if (stopRequested(ctx, i - 1, n)) break;
    W.POSITION = i;
    W.LOC.ERROR = 0;
    const std::string entry = queueEntry(i);
    const std::string key = receiptKeyOf(entry);
    ctx.currentKey = key;

    // A receipt is never processed outside its transaction: when the transaction cannot
    // begin, the entry is logged as failed and the batch goes on.
    const Status begun = ctx.files().begin(kTransactionFiles, kTransactionWait);
    journalTransaction("begin", entry, begun.ok());
    if (!begun.ok()) {
      logMessage(ctx, "ERROR NO SE PUDO INICIAR LA TRANSACCION DEL RECIBO " + key + ": " +
                          reasonOf(begun, ctx.files()));
      rollbackReceipt(ctx, entry, key);
      continue;
    }

    ctx.foundGenerated = false;
    ctx.report->holdDetails();
    processReceipt(ctx);

    if (W.LOC.ERROR != 0) {
      rollbackReceipt(ctx, entry, key);
      continue;
    }
    const Status committed = ctx.files().commit();
    journalTransaction("commit", entry, committed.ok());
    if (!committed.ok()) {
      logMessage(ctx, "ERROR NO SE PUDO CONFIRMAR LA TRANSACCION DEL RECIBO " + key + ": " +
                          reasonOf(committed, ctx.files()));
      rollbackReceipt(ctx, entry, key);
      continue;
    }
    receiptCommitted(ctx, key);
  }
  ctx.currentKey.clear();
  closeDurableGroup(ctx);
}

void receiptProgressStep(RunContext& ctx) {
  WorkingData& W = ctx.W;
  ++W.CONTADOR;
  const int64_t product = static_cast<int64_t>(W.CONTADOR) * 100;
  const int32_t treg = W.NCBTES > 0 ? static_cast<int32_t>(product / W.NCBTES) : 0;
  shared()([treg](SharedValues& v) { v.GLO.TREG = treg; });
  ctx.progress->setText("?PROGRESS:USERSTRING", "Generando Recibo " + std::to_string(treg));
  thermometerStep(ctx);
  ctx.progress->redraw();
}

void thermometerStep(RunContext& ctx) {
  ProgressValues& P = ctx.W.PROGRESS;
  ++P.DONE;
  if (P.PERCENT >= 100) return;
  P.PERCENT =
      P.TARGET > 0 ? static_cast<int32_t>(static_cast<int64_t>(P.DONE) * 100 / P.TARGET) : 100;
  if (P.PERCENT > 100) P.PERCENT = 100;
  if (P.PERCENT == P.THERMOMETER) return;
  ctx.progress->setThermometer(static_cast<uint8_t>(P.PERCENT));
  ctx.progress->setText("?PROGRESS:PCTTEXT",
                        formatPicture("N3", static_cast<double>(P.PERCENT)) + "% Procesado");
  ctx.progress->redraw();
}

}  // namespace ech31
