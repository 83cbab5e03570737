// Helpers shared by the accounting services (internal to host/accounting).
//
// Every helper works on the calling thread's `Dictionary`, never throws, and reads into the
// record the caller passes, so the procedure's own record buffers stay as they were (the
// error-log buffer excepted: `logLine` assigns RRU.MENSAJE and adds it).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "data/queue.h"
#include "data/working_data.h"
#include "host/accounting/receipt_checks.h"
#include "host/dictionary/dictionary.h"

namespace ech31::accounting {

// Adds one error-log line (cut to the width of RRU.MENSAJE); always returns 1, the failure
// result of the services.
uint8_t logLine(Dictionary& dict, std::string_view text);

// The reason of a failed call, for a log line: in capitals (accented letters too; options and
// file names kept as typed), but a stored value the file layer refused (kBadValue) is quoted
// as it is stored.
std::string reasonText(const Status& st);

// Marks the files a service touches as used (the procedure has opened its own already; the
// system-variable table is the library's alone). Logs and returns the first failure.
Status useFiles(Dictionary& dict, std::initializer_list<FileId> files, std::string_view who);

// Fetches `rec` by key number `keyIndex` of its layout (0 = primary); the key fields are
// filled by the caller.
template <typename Rec>
Status fetchBy(Dictionary& dict, FileId f, Rec& rec, size_t keyIndex = 0) {
  return dict.files().fetch(f, Rec::layout().keys[keyIndex], rec.ref());
}

// The shared row `rec` (its primary key filled by the caller) read and written back as `raise`
// changes it, or added as `start` makes it when there is none; a refused call gives "`what`
// (reason)". Inside a receipt's transaction the read locks the row until the commit
// (PostgreSQL). A run that added the row after this one found none makes this add a duplicate
// once that run committed: the row it committed is then read and raised instead.
template <typename Rec, typename Start, typename Raise>
Refusal raiseOrAdd(Dictionary& dict, FileId f, Rec& rec, std::string_view what, Start start,
                   Raise raise) {
  for (int attempt = 0;; ++attempt) {
    Status st = fetchBy(dict, f, rec);
    if (st.code == kNotFound) {
      start(rec);
      st = dict.files().add(f, rec.cref());
      if (st.code == kDuplicateKey && attempt == 0) continue;
    } else if (st.ok()) {
      if (Refusal why = raise(rec)) return why;
      st = dict.files().update(f, rec.cref());
    }
    if (!st.ok()) return failedCall(what, st);
    return std::nullopt;
  }
}

// An amount in cents as "12,345.67" (with a minus sign when negative) for messages.
std::string centsText(int64_t cents);

// Any amount for messages: its cents as above, or "NAN" / "INFINITO" / its plain digits.
std::string amountText(double v);

// The voucher type of receipts and the width of its numbers ("00000001").
inline constexpr std::string_view kReceiptVoucher = "CI";
std::string voucherNumberText(int32_t n);

// Year ("2021") and month ("03") of a day number; empty texts for no date.
std::string yearText(int32_t dayNumber);
std::string monthText(int32_t dayNumber);
std::string dayText(int32_t dayNumber);

// The user that the host set for this run (GLO:USUARIO).
std::string currentUser();

uint8_t postReceipt(Dictionary& dict, Queue<QCIGEntry>& qcig, Queue<QMCHEntry>& qmch,
                    DtoGroup& dto);
uint8_t createBankMovement(Dictionary& dict);
std::string readSystemVariable(Dictionary& dict, std::string_view key,
                               std::optional<std::string_view> description,
                               std::optional<std::string_view> valueType,
                               std::optional<std::string_view> defaultValue);

}  // namespace ech31::accounting
