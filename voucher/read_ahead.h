// The reads of a receipt named ahead to the file layer (voucher/read_ahead.cc).
#pragma once

#include <cstddef>

namespace ech31 {

struct RunContext;

// The keyed reads a receipt will make, named ahead to the file layer (`FileLayer::prefetch`)
// so that a server sends them back together (only with a layer that reads ahead,
// FileLayer::readsAhead); nothing is read into the dictionary's buffers.
// Before the receipt is read: the receipt, the logo's system variable, the company, the
// receipt's run record and voucher, the voucher type and the detail rows. Once it is read:
// its payer and, from the detail rows read ahead, the first row's banks and deposit account
// and every row's invoice. Before the voucher lines:
// the receipt's invoices and the accounts of the lines printed.
void readAheadOfKey(RunContext& ctx);
void readAheadOfReceipt(RunContext& ctx);
void readAheadLines(RunContext& ctx, size_t lines);

}  // namespace ech31
