/*
 * Hands the posting's reads to the bank movement through one thread-local slot, which is emptied
 * before its content is checked, so a receipt that does not match discards it too.
 */
#include "host/accounting/posted_receipt.h"

#include "host/accounting/service_support.h"

namespace ech31::accounting {
namespace {

std::optional<PostedReceipt>& slot() {
  thread_local std::optional<PostedReceipt> s;
  return s;
}

}  // namespace

void leavePosted(PostedReceipt posted) {
  slot() = std::move(posted);
}

void forgetPosted() {
  slot().reset();
}

std::optional<PostedReceipt> takePosted(Dictionary& dict, const CIGRecord& cig) {
  std::optional<PostedReceipt> p = std::move(slot());
  // Moving from an optional leaves it engaged; only the reset empties the slot.
  slot().reset();
  if (!p || p->dict != &dict || !dict.files().inTransaction()) return std::nullopt;
  if (p->key != cig.CNSCIG.trimmed() || p->company != cig.COMPANIA.trimmed() ||
      !(cig.COMPROBANTE == kReceiptVoucher) || p->number != cig.DOCUMENTO.trimmed() ||
      p->number != cig.N_CBTE.trimmed()) {
    return std::nullopt;
  }
  return p;
}

}  // namespace ech31::accounting
