// The batch loop with one transaction per entry, and the two progress steps.
#include "voucher/batch.h"

#include <array>
#include <chrono>
#include <string>

#include "data/date_time.h"
#include "data/money.h"
#include "data/picture.h"
#include "data/shared_values.h"
#include "host/dictionary/failure_reach.h"
#include "platform/journal/journal.h"
#include "voucher/durable_group.h"
#include "voucher/error_log.h"
#include "voucher/receipt.h"
#include "voucher/run_context.h"

namespace ech31 {
namespace {

constexpr std::array kTransactionFiles = {
    FileId::CIG, FileId::CIGD, FileId::CIGH, FileId::MBC,  FileId::MBCD, FileId::SBC, FileId::MCP,
    FileId::MCH, FileId::SAC,  FileId::CBT,  FileId::CBTN, FileId::GCSP, FileId::GCSS};
constexpr std::chrono::milliseconds kTransactionWait{1000};

// Without a journal nothing is built for it. A rollback says whether its receipt counts as
// failed (not when it is left untouched, or tried once more).
void journalTransaction(const char* action, const std::string& key, bool ok) {
  Journal& j = journal();
  if (j.enabled()) j.event("transaction", {{"action", action}, {"key", key}, {"ok", ok}});
}
void journalRollback(const std::string& key, bool ok, bool failed) {
  Journal& j = journal();
  if (j.enabled()) {
    j.event("transaction", {{"action", "rollback"}, {"key", key}, {"ok", ok}, {"failed", failed}});
  }
}

std::string reasonOf(const Status& s, FileLayer& files) {
  std::string reason = s.message.empty() ? files.errorText() : s.message;
  if (reason.empty()) reason = "CÓDIGO " + std::to_string(s.code);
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
// that the next receipt can begin its own. `failed`: the receipt counts as failed.
void rollbackReceipt(RunContext& ctx, const std::string& entry, const std::string& key,
                     bool failed = true) {
  if (ctx.files().inTransaction()) {
    const Status s = ctx.files().rollback();
    journalRollback(entry, s.ok(), failed);
    if (!s.ok() && ctx.files().inTransaction()) {
      logMessage(ctx, "ERROR NO SE PUDO DESHACER LA TRANSACCIÓN DEL RECIBO " + key + ": " +
                          reasonOf(s, ctx.files()));
      const Status again = ctx.files().rollback();
      journalRollback(entry, again.ok(), failed);
    }
  }
  ctx.report->dropDetails();
  if (failed) ++ctx.summary.failed;
}

// The voucher of a committed receipt goes to the pages; the receipt is counted as generated
// now or found generated before (its voucher printed again): with group durability, once
// the barrier after its commit has returned.
void receiptCommitted(RunContext& ctx, const std::string& key) {
  ctx.report->keepDetails();
  VoucherSummary voucher;
  if (ctx.listVouchers) {
    const Dictionary& d = ctx.dict;
    voucher = {ctx.W.LOC.N_CBTE.trimmed(), isoDate(d.CIG.FECHA), d.PRO.RAZONSOCIAL.trimmed(),
               toCents(d.CIG.VALOR).value_or(0)};
  }
  receiptDurableLater(ctx, key, std::move(voucher));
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

namespace {

// How one attempt at an entry ended.
enum class Attempt {
  kDone,   // committed, or failed and counted: the batch goes on
  kAgain,  // cut by a lost connection, nothing of it committed: tried once more
  kStop,   // a cause that would fail every receipt after it: the batch stops here
};

// After an entry that did not commit: what the stop pending in the dictionary, if any, makes
// of it. The receipt was rolled back: nothing of it stays, so a database that failed leaves
// it untouched ("sin procesar"), and a connection the layer may open again lets it be tried
// once more. A voucher number held by another voucher fails this receipt.
Attempt afterFailure(RunContext& ctx, const std::string& entry, const std::string& key,
                     bool retried) {
  const BatchStop& stop = ctx.dict.pendingStop();
  if (!stop.pending()) {
    rollbackReceipt(ctx, entry, key);
    return Attempt::kDone;
  }
  const bool numberTaken = stop.kind == BatchStop::Kind::kNumberTaken;
  rollbackReceipt(ctx, entry, key, numberTaken);
  if (!numberTaken && !retried && connectionLost(stop.status)) {
    ctx.dict.takeStop();
    return Attempt::kAgain;
  }
  return Attempt::kStop;
}

Attempt attemptEntry(RunContext& ctx, const std::string& entry, const std::string& key,
                     bool retried) {
  WorkingData& W = ctx.W;
  W.LOC.ERROR = 0;
  // A receipt is never processed outside its transaction: when the transaction cannot
  // begin, the entry is logged as failed and the batch goes on.
  const Status begun = ctx.files().begin(kTransactionFiles, kTransactionWait);
  journalTransaction("begin", entry, begun.ok());
  if (!begun.ok()) {
    if (ctx.dict.pendingStop().pending()) return afterFailure(ctx, entry, key, retried);
    logMessage(ctx, "ERROR NO SE PUDO INICIAR LA TRANSACCIÓN DEL RECIBO " + key + ": " +
                        reasonOf(begun, ctx.files()));
    rollbackReceipt(ctx, entry, key);
    return Attempt::kDone;
  }

  ctx.foundGenerated = false;
  ctx.report->holdDetails();
  processReceipt(ctx);

  if (W.LOC.ERROR != 0) return afterFailure(ctx, entry, key, retried);
  const Status committed = ctx.files().commit();
  journalTransaction("commit", entry, committed.ok());
  if (!committed.ok()) {
    if (!ctx.dict.pendingStop().pending()) {
      logMessage(ctx, "ERROR NO SE PUDO CONFIRMAR LA TRANSACCIÓN DEL RECIBO " + key + ": " +
                          reasonOf(committed, ctx.files()));
    }
    return afterFailure(ctx, entry, key, retried);
  }
  // Committed: a failure met on the way did not outlast the receipt.
  ctx.dict.takeStop();
  receiptCommitted(ctx, key);
  return Attempt::kDone;
}

// The batch stops at entry `i` of `n`: the one line that says why, and the counts.
void stopBatch(RunContext& ctx, int i, int n, const std::string& key) {
  const BatchStop stop = ctx.dict.takeStop();
  const bool numberTaken = stop.kind == BatchStop::Kind::kNumberTaken;
  RunSummary& s = ctx.summary;
  s.stopCause =
      numberTaken ? RunSummary::StopCause::kNumberTaken : RunSummary::StopCause::kDatabase;
  // The layer's message names the cause itself when it is the same words.
  const std::string& said = stop.status.message;
  s.stopReason = toUpperKeepingPaths(numberTaken || said.starts_with(stop.text)
                                         ? (numberTaken ? stop.text : said)
                                         : stop.text + ": " + said);
  s.stoppedAt = i;
  s.notReached = n - i + (numberTaken ? 0 : 1);
  logMessage(ctx, "ERROR LOTE DETENIDO EN EL RECIBO " + key + ": " + s.stopReason);
}

// The batch's counters and watches set before its first entry; the number of entries.
int startBatch(RunContext& ctx) {
  WorkingData& W = ctx.W;
  W.LOC.N_CBTE = "";
  W.CONTADOR = 0;
  const int n = shared()([](SharedValues& v) {
    v.GLO.TREG = 0;
    return static_cast<int>(v.GLO.QGCIG.count());
  });
  ctx.summary.entries = n;
  if (ctx.services.stops) ctx.services.stops->watch(true);
  ctx.dict.takeStop();
  ctx.dict.watchFailures(true);
  // A receipt whose transaction waits for the database (another program holds its lock)
  // says so in the progress window until the wait is over.
  if (ctx.progress) {
    ProgressWindow* progress = ctx.progress.get();
    ctx.files().setLockWaitObserver([progress](bool waiting) {
      const int32_t treg = shared()([](SharedValues& v) { return v.GLO.TREG; });
      progress->setText("?PROGRESS:USERSTRING",
                        waiting    ? std::string("Esperando la base de datos ...")
                        : treg > 0 ? "Generando Recibo " + std::to_string(treg)
                                   : std::string());
      progress->redraw();
    });
  }
  startDurableGroup(ctx);
  return n;
}

// The entry tried, and tried once more when a lost connection cut it: the progress of a
// receipt tried again counts once.
Attempt attemptWithRetry(RunContext& ctx, const std::string& entry, const std::string& key) {
  WorkingData& W = ctx.W;
  const int32_t counted = W.CONTADOR;
  const ProgressValues progress = W.PROGRESS;
  Attempt a = attemptEntry(ctx, entry, key, false);
  if (a == Attempt::kAgain) {
    W.CONTADOR = counted;
    W.PROGRESS = progress;
    a = attemptEntry(ctx, entry, key, true);
  }
  return a;
}

// Entry `i` of `n`, its receipt in a transaction of its own; false when the batch stops at it.
bool runEntry(RunContext& ctx, int i, int n) {
  ctx.W.POSITION = i;
  const std::string entry = queueEntry(i);
  const std::string key = receiptKeyOf(entry);
  ctx.currentKey = key;
  ctx.dict.setLogKey(key);

  if (attemptWithRetry(ctx, entry, key) == Attempt::kStop) {
    // A stop asked for while the layer waited for the database ends the batch as asked.
    if (ctx.dict.pendingStop().kind == BatchStop::Kind::kDatabase && stopRequested(ctx, i - 1, n)) {
      ctx.dict.takeStop();
      return false;
    }
    stopBatch(ctx, i, n, key);
    return false;
  }
  return true;
}

// The watches the batch set are taken away and its durable group closed.
void endBatch(RunContext& ctx) {
  ctx.dict.watchFailures(false);
  ctx.dict.takeStop();
  if (ctx.progress) ctx.files().setLockWaitObserver(nullptr);
  ctx.currentKey.clear();
  ctx.dict.setLogKey({});
  closeDurableGroup(ctx);
}

}  // namespace

void batchLoop(RunContext& ctx) {
  const int n = startBatch(ctx);
  for (int i = 1; i <= n; ++i) {
    barrierIfDue(ctx);
    if (stopRequested(ctx, i - 1, n)) break;
    if (!runEntry(ctx, i, n)) break;
  }
  endBatch(ctx);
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
