// Voucher lines: up to seven accounting lines of the receipt (voucher/voucher_lines.cc).
#pragma once

namespace ech31 {

struct RunContext;

// LINES from the imputation lines (CIGH) of a receipt not posted here, otherwise from its
// movements (posted ones in QMCH, else those of MCH), with the invoices' amounts as they
// stand now. A statement the file layer refuses fails the receipt.
void voucherLines(RunContext& ctx);

}  // namespace ech31
