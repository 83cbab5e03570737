// What the posting of a receipt read that its bank movement needs as well (internal to
// host/accounting): the detail rows and the deposit account, found to exist.
//
// CONT_CIG leaves it after it has written a voucher; the next CREAR_MBC of the same thread
// takes it, once, when it is called inside a transaction for that receipt as the posting left
// it (same dictionary, key, company and voucher number): the procedure's order, posting, the
// receipt fetched again, bank movement. Every CONT_CIG and every CREAR_MBC call ends what was
// left before, so any other call finds nothing and reads for itself. One slot per thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/records.h"
#include "host/accounting/receipt_checks.h"
#include "host/dictionary/dictionary.h"

namespace ech31::accounting {

struct PostedReceipt {
  const Dictionary* dict = nullptr;
  std::string key, company, number;
  BankAccount deposit;
  std::vector<CIGDRecord> rows;
};

void leavePosted(PostedReceipt posted);
void forgetPosted();
// What the posting of `cig` left on this thread, if `cig` is the receipt it posted; the slot
// is empty afterwards either way.
std::optional<PostedReceipt> takePosted(Dictionary& dict, const CIGRecord& cig);

}  // namespace ech31::accounting
