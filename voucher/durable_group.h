// What a run keeps of the receipts committed but not yet made durable (group durability:
// FileLayer::setGroupCommit, voucher/durable_group.cc).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/preview/preview.h"

namespace ech31 {

struct DurableGroup {
  struct Receipt {
    std::string key;
    bool foundGenerated = false;
    VoucherSummary voucher;  // as the console preview lists it
  };
  bool on = false;
  int every = 1;
  std::chrono::milliseconds within{0};
  // Committed since the last barrier, in commit order, and when that barrier was (or the
  // batch began).
  std::vector<Receipt> waiting;
  std::chrono::steady_clock::time_point since{};
  int barriers = 0;  // taken by this run
};

struct RunContext;

// Group durability, with the services' syncEvery above 1. Before the batch: the layer's
// group durability on and the report's vouchers kept waiting. For each receipt committed:
// `receiptDurableLater` in place of counting it; the barrier is taken by `barrierIfDue` once
// due and by `closeDurableGroup` at the batch's end, and each receipt it covers is then
// counted, its voucher placed and its key kept for the run record. A barrier that fails
// leaves those receipts uncounted, their vouchers dropped: each is logged and counted failed
// (it may be in the books, found again by --reprint --unprinted, or pending).
// `endDurableGroup`, on every way out of the call: a last barrier (the run record's marking
// and the error-log lines), group durability off. Without group durability each receipt is
// counted at its commit (`receiptDurableNow`) and these do nothing.
void startDurableGroup(RunContext& ctx);
void receiptDurableLater(RunContext& ctx, const std::string& key, VoucherSummary voucher);
void receiptDurableNow(RunContext& ctx, const std::string& key, bool foundGenerated,
                       VoucherSummary voucher);
void barrierIfDue(RunContext& ctx);
void closeDurableGroup(RunContext& ctx);
void endDurableGroup(RunContext& ctx);

}  // namespace ech31
