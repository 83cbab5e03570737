// One receipt of the batch, inside the transaction the batch loop holds for it
// (voucher/receipt.cc).
#pragma once

namespace ech31 {

struct RunContext;

// The receipt of the current entry (ctx.currentKey): read, checked, posted and given its
// bank movement (unless reprinting), marked generated (with its run record when this run
// generated it), and its voucher printed. A receipt that fails leaves LOC.ERROR set (the reason
// logged) for the batch to roll it back.
void processReceipt(RunContext& ctx);

}  // namespace ech31
