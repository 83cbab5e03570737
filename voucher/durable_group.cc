// Group durability of the batch: the receipts committed since the last barrier wait for it
// before they are counted, their vouchers placed and their keys kept for the run record.
#include <algorithm>
#include <string>

#include "platform/journal/journal.h"
#include "voucher/run_context.h"

namespace ech31 {
namespace {

std::string reasonOf(const Status& s, FileLayer& files) {
  std::string reason = s.message.empty() ? files.errorText() : s.message;
  if (reason.empty()) reason = "CODIGO " + std::to_string(s.code);
  return std::string(trimRight(reason));
}

// The receipts the barrier covered, by key. Without a journal nothing is built for it.
void journalBarrier(const std::vector<DurableGroup::Receipt>& covered, bool ok) {
  Journal& j = journal();
  if (!j.enabled()) return;
  nlohmann::json keys = nlohmann::json::array();
  for (const DurableGroup::Receipt& r : covered) keys.push_back(r.key);
  j.event("transaction", {{"action", "barrier"}, {"receipts", keys}, {"ok", ok}});
}

void takeBarrier(RunContext& ctx) {
  DurableGroup& g = ctx.durable;
  const Status s = ctx.files().barrier();
  ++g.barriers;
  journalBarrier(g.waiting, s.ok());
  if (s.ok()) {
    ctx.report->placeWaiting();
    for (DurableGroup::Receipt& r : g.waiting)
      receiptDurableNow(ctx, r.key, r.foundGenerated, std::move(r.voucher));
  } else {
    // Their commits may or may not have reached the disk: no voucher, no count.
    ctx.report->dropWaiting();
    const std::string why = reasonOf(s, ctx.files());
    for (const DurableGroup::Receipt& r : g.waiting) {
      logMessage(ctx, "ERROR NO SE PUDO ASEGURAR EN EL DISCO EL RECIBO " + r.key +
                          " (PUEDE HABER QUEDADO GENERADO SIN COMPROBANTE): " + why);
      ++ctx.summary.failed;
    }
  }
  g.waiting.clear();
  g.since = std::chrono::steady_clock::now();
}

}  // namespace

void startDurableGroup(RunContext& ctx) {
  DurableGroup& g = ctx.durable;
  g = DurableGroup{};
  // Room for every key at once: no doubling of a long batch's list.
  ctx.summary.committedKeys.reserve(static_cast<size_t>(std::max(ctx.summary.entries, 0)));
  if (ctx.services.syncEvery <= 1) return;
  if (const Status s = ctx.files().setGroupCommit(true); !s.ok()) {
    // Every commit then stays durable on its own.
    logMessage(
        ctx, "AVISO: CADA RECIBO SE ASEGURA EN EL DISCO POR SEPARADO: " + reasonOf(s, ctx.files()));
    ctx.files().setGroupCommit(false);
    return;
  }
  g.on = true;
  g.every = ctx.services.syncEvery;
  g.within = ctx.services.syncWithin;
  g.since = std::chrono::steady_clock::now();
  ctx.report->waitKept(true);
}

void receiptDurableNow(RunContext& ctx, const std::string& key, bool foundGenerated,
                       VoucherSummary voucher) {
  ctx.summary.committedKeys.push_back(std::string(trimRight(key)));
  ctx.vouchers.push_back(std::move(voucher));
  if (foundGenerated) {
    ++ctx.summary.alreadyGenerated;
  } else {
    ++ctx.summary.generated;
  }
}

void receiptDurableLater(RunContext& ctx, const std::string& key, VoucherSummary voucher) {
  DurableGroup& g = ctx.durable;
  if (!g.on) return receiptDurableNow(ctx, key, ctx.foundGenerated, std::move(voucher));
  g.waiting.push_back({std::string(trimRight(key)), ctx.foundGenerated, std::move(voucher)});
}

void barrierIfDue(RunContext& ctx) {
  DurableGroup& g = ctx.durable;
  if (!g.on || g.waiting.empty()) return;
  if (static_cast<int>(g.waiting.size()) >= g.every ||
      std::chrono::steady_clock::now() - g.since >= g.within) {
    takeBarrier(ctx);
  }
}

void closeDurableGroup(RunContext& ctx) {
  DurableGroup& g = ctx.durable;
  if (!g.on) return;
  if (!g.waiting.empty()) takeBarrier(ctx);
  ctx.report->waitKept(false);
}

void endDurableGroup(RunContext& ctx) {
  DurableGroup& g = ctx.durable;
  if (!g.on) return;
  g.on = false;
  // The run record's marking and the error-log lines since the batch's barrier.
  const Status s = ctx.files().setGroupCommit(false);
  if (!s.ok()) {
    const std::string why = reasonOf(s, ctx.files());
    logMessage(ctx, "ERROR AL ASEGURAR EN EL DISCO EL FIN DE LA CORRIDA: " + why);
    ctx.summary.warnings.push_back(
        "no se pudo asegurar en el disco lo registrado al final de la corrida: " + why);
  }
}

}  // namespace ech31
