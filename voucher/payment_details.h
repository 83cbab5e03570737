// Payment details and invoice list: the receipt's detail rows of CIGD, in invoice order
// (voucher/payment_details.cc).
#pragma once

#include <string>
#include <string_view>

namespace ech31 {

struct RunContext;

// The current receipt's detail rows: the first row's banks named and its deposit branch and
// bank checked (the receipt fails, logged, when either is missing), every row's invoice
// listed in QFCT with its amounts as stored, and each bank field of posting (DTO) taken from
// the first row that has it. A statement the file layer refuses is shown, logged and fails
// the receipt; a receipt without rows leaves the detail buffer cleared.
void paymentDetails(RunContext& ctx);

// An invoice's total and payments as stored now (0 and 0 when there is no such invoice);
// read into a buffer of its own, so the thread's FCT buffer is left as it was.
struct InvoiceAmounts {
  double total = 0, paid = 0;
};
InvoiceAmounts fetchInvoiceAmounts(RunContext& ctx, std::string_view cnsfct);

// The statement that reads the current receipt's detail rows (CIGD) in invoice order.
std::string detailStatement(RunContext& ctx);

}  // namespace ech31
