// The posting of one receipt (CONT_CIG) in two steps (internal to host/accounting):
// `planPosting` makes every check on the receipt, reading each record it needs once, and keeps
// what it read and what is to be written in a `PostingPlan`; `carryOut` writes the plan,
// inside the receipt's transaction, taking the rows every receipt writes (the number, the
// balances) last.
//
// Both run on the calling thread's `Dictionary`, read into records of their own and never
// log: a failure is a `Refusal`, which the caller logs. `planPosting` writes nothing; after a
// refusal of `carryOut` some rows may be written, and the caller's rollback of the receipt's
// transaction undoes them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/records.h"
#include "data/working_data.h"
#include "host/accounting/receipt_checks.h"
#include "host/dictionary/dictionary.h"

namespace ech31::accounting {

// One credit movement: what a detail row pays on its invoice.
struct CreditLine {
  std::string invoiceKey;     // FCT.CNSFCT
  std::string invoiceNumber;  // FCT.N_FACTURA, else CIGD.N_FACTURA
  std::string account;        // the invoice's receivable account
  std::string cheque;         // CIGD.N_CHEQUE
  int64_t cents = 0;
};

// What one ledger account gets in the balance of the receipt's month, in cents.
struct AccountSums {
  int64_t debits = 0, credits = 0;
};

struct PostingPlan {
  std::string key, company;
  CIGRecord cig;  // the receipt as read; written back with its voucher number
  int64_t totalCents = 0;
  BankAccount deposit;                          // from DTO
  std::string debitAccount;                     // the deposit account's ledger account
  std::vector<CIGDRecord> rows;                 // the detail rows, in invoice order
  std::vector<CreditLine> credits;              // detail rows paying something, in invoice order
  std::map<std::string, FCTRecord> invoices;    // every invoice paid, as read, by CNSFCT
  std::map<std::string, AccountSums> balances;  // by ledger account
  bool voucherTypeMissing = false;              // CBT(company, "CI") is to be created
};

// The checks of receipt `key`, read into `cig` and not posted yet, with the deposit account of
// `dto`, in the order of their messages (docs/accounting.md).
Refusal planPosting(Dictionary& dict, const std::string& key, const CIGRecord& cig,
                    const DtoGroup& dto, PostingPlan& plan);

// With a file layer that reads ahead (FileLayer::readsAhead), once the detail rows are read:
// the reads the checks and the writes make next, named together (posting_reads.cc). The
// ledger accounts of the deposit account and of the invoices; the bank movement by receipt
// and the keys the voucher (by `likelyNumber`), its movements and the bank movement will be
// added by; last, the rows every receipt of the company writes, in the order the writes take
// them (the numbering, the ledger balances by account, the bank balance), each locked there.
// Stops short at the first read that fails: the checks report it.
void readAheadOfPosting(Dictionary& dict, const DtoGroup& dto, const PostingPlan& plan);

// The receivable account of an invoice that names none: the payer's (`payer` read once).
Refusal payerAccount(Dictionary& dict, const PostingPlan& plan, std::optional<PRORecord>& payer,
                     std::string& account);
// The number after the one the last receipt of this thread took for `company`: the one a
// receipt most likely takes (a batch alone always does); none before the first.
std::optional<int32_t> likelyNumber(const std::string& company);
// NROASIENTO of the voucher's movement `i` (from 0): "0001", "0002"...
std::string entryNumber(size_t i);
// The key of SAC(company, year, month, account) in the receipt's month.
SACRecord balanceRow(const PostingPlan& plan, const std::string& account);

// Writes the plan: the voucher type when missing, the invoices' payments, then the number
// (CBTN), the ledger balances, the voucher (MCP, MCH) and the receipt. The movements written go to
// `movements`, the number to `number`.
Refusal carryOut(Dictionary& dict, PostingPlan& plan, std::vector<MCHRecord>& movements,
                 std::string& number);

}  // namespace ech31::accounting
