// The checks that posting (CONT_CIG) and the bank movement (CREAR_MBC) both make on a receipt
// before they write anything (internal to host/accounting).
//
// A check gives a `Refusal`: nothing when it passes, otherwise the text that follows the
// service's own prefix in the error log. Checks never log and never write; the reads they
// make go into records of their own, on the calling thread's `Dictionary`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"
#include "data/status.h"
#include "host/dictionary/dictionary.h"

namespace ech31::accounting {

// Receipts and their detail rows are below 1,000,000,000,000.
inline constexpr int64_t kMaxReceiptCents = 100'000'000'000'000;

using Refusal = std::optional<std::string>;

// "WHAT (reason)": a call the database refused, for a log line.
std::string failedCall(std::string_view what, const Status& st);

// True when `value` fits `field` whole: a longer code is never cut to match another one.
template <typename Field>
bool fits(const Field& field, std::string_view value) {
  (void)field;
  return charCount(value) <= Field::kCapacity;
}

// The receipt names its company and its amount is finite, above 0 and below the limit; the
// amount in cents goes to `totalCents`.
Refusal checkReceipt(const CIGRecord& cig, int64_t& totalCents);

// The detail rows of receipt `key` in invoice order (SELECT ... ORDER BY CIGD.CNSFCT); a
// receipt without rows is refused with `noRows`.
Refusal readDetail(Dictionary& dict, const std::string& key, std::string_view noRows,
                   std::vector<CIGDRecord>& rows);

// Every row's amount is finite, not negative and below the limit; their sum in cents goes to
// `sumCents`.
Refusal checkRowAmounts(const std::vector<CIGDRecord>& rows, int64_t& sumCents);

// The rows add up to the receipt's amount, to the cent.
Refusal checkDetailSum(int64_t sumCents, int64_t totalCents);

// A deposit account: bank, branch and account number.
struct BankAccount {
  std::string bank, branch, account;
  std::string text() const { return bank + "/" + branch + "/" + account; }
  bool operator==(const BankAccount&) const = default;
};

// The key CNSMBC of the bank movement of receipt `key`: "CI-" and the key; a key too long for
// that gets its first characters and a hash of the whole key, so two long keys sharing a
// beginning still get two movements.
std::string bankMovementKey(const std::string& key);

// The bank movement's deposit: the first non-empty bank, branch and account of the rows, on
// the deposit date (FCHCONSIGNA, else the receipt's date).
BankAccount depositOfRows(const std::vector<CIGDRecord>& rows);
Date depositDate(const CIGRecord& cig);

// The key of the bank balance SBC(company, bank, branch, account, year, month) of a deposit;
// false when a part does not fit its field.
bool bankBalanceKey(const std::string& company, const BankAccount& b, Date day, SBCRecord& sbc);

// Fetches the deposit account BCT(company, bank, branch, account) into `bct`.
Refusal fetchDepositAccount(Dictionary& dict, const std::string& company, const BankAccount& b,
                            BCTRecord& bct);

}  // namespace ech31::accounting
