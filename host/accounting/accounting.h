// The accounting library: posting, bank movement, SQL literal, system variables and the
// amount in words. The services run on the calling thread and work on that thread's
// `Dictionary` (its connection and record buffers), inside the receipt's transaction.
//
// Failure: CONT_CIG and CREAR_MBC return a non-zero byte and log their own reason to the
// error log (RRU) in upper-case Spanish; the caller logs nothing for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/queue.h"
#include "data/working_data.h"
#include "host/dictionary/dictionary.h"

namespace ech31 {

class Accounting {
 public:
  virtual ~Accounting() = default;

  // Posts the receipt whose key is the one entry of `qcig`: a voucher header (MCP) numbered
  // from the company's consecutive for receipt vouchers, balanced movements (MCH), the
  // invoices' payments, and the receipt's COMPROBANTE, DOCUMENTO and N_CBTE. Fills `qmch`
  // with the movements and `dto.N_CBTE` with the voucher number. A receipt already posted is
  // not posted again: the same number and movements are returned. 0 = posted.
  virtual uint8_t CONT_CIG(Dictionary& dict, Queue<QCIGEntry>& qcig, Queue<QMCHEntry>& qmch,
                           DtoGroup& dto) = 0;

  // Creates the bank movement (MBC, MBCD) of the receipt held in dict.CIG; idempotent in the
  // same way. 0 = created (or already there).
  virtual uint8_t CREAR_MBC(Dictionary& dict, std::string_view kind, uint8_t flag) = 0;

  // The SQL string literal equal to `text`: enclosed in single quotes, quotes doubled.
  virtual std::string FNSQLFMT(std::string_view text) = 0;

  // Reads the system variable `key` (letter case ignored), creating it with `defaultValue`
  // (and the description and type) when missing. Backslashes in the value are turned into
  // '/' so that stored Windows-style paths work here.
  virtual std::string LEERVSV(Dictionary& dict, std::string_view key, uint8_t flag = 0,
                              std::optional<std::string_view> description = std::nullopt,
                              std::optional<std::string_view> valueType = std::nullopt,
                              std::optional<std::string_view> defaultValue = std::nullopt) = 0;

  // The amount in Spanish words, upper case, Colombian pesos (see docs/amount-in-words.md).
  virtual std::string MONTOESC(double amount,
                               std::optional<std::string_view> text = std::nullopt) = 0;
};

// The real library.
std::unique_ptr<Accounting> makeAccounting();

// The rows the posting and the bank movement read inside the receipt's transaction, for a file
// layer that locks rows (FileLayer::setRowLocks): the invoices FCT are read to be written (what
// they were paid) though they are not among the transaction's files; the voucher type CBT is
// among them but every receipt of a company reads it only to see it exists (the first one adds
// it; a second that finds it added meanwhile goes on), so it is read without a lock. The
// voucher (MCP, by the number taken) with its movements (MCH) and the bank movement (MBC,
// MBCD) are added with keys no other run can take while the receipt's transaction holds the
// number and the receipt. The numbering (CBTN) and the
// balances (SAC, SBC) are added by the first receipt that finds them missing: their keys are
// locked when read.
// The host gives this to every file layer a run uses.
RowLocks accountingRowLocks();

// Pure helpers used by the library and tested on their own.
std::string amountInWords(double amount);
std::string sqlLiteral(std::string_view text);

}  // namespace ech31
