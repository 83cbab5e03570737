// The host's window (desktop library, Qt): the receipts of a company to pick from, and the
// runs of ECH31 on a selection. The window only selects and shows; reading the receipts and
// running the procedure are the desk's (the host side, which owns the database work).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace ech31 {

struct ReceiptRow {
  std::string key, date, payer, bank;  // date as YYYY-MM-DD; payer's name; deposit bank
  int64_t cents = 0;
  bool generated = false;
  // Pending, and its last attempt was rolled back: the error-log lines written for it.
  bool failed = false;
  std::vector<std::string> reasons;
};

struct ReceiptFailure {
  std::string key;
  std::vector<std::string> reasons;  // the error-log lines written while it was handled
};

struct BatchOutcome {
  bool ran = false;     // the batch ran (GlobalResponse 1)
  std::string summary;  // one Spanish line: counts, or why nothing ran
  std::vector<ReceiptFailure> failures;
  std::vector<std::string> otherProblems;  // error-log lines of the run outside any receipt
};

class ReceiptDesk {
 public:
  virtual ~ReceiptDesk() = default;
  virtual std::string company() const = 0;
  // Every receipt of the company, in key order, the failed ones with their reasons; "" or a
  // Spanish message.
  virtual std::string list(std::vector<ReceiptRow>& out) = 0;
  // Runs ECH31 on `keys` in that order (reprint: GLO:STRING99 "R"), with the device dialog,
  // progress window and preview in windows.
  virtual BatchOutcome run(const std::vector<std::string>& keys, bool reprint) = 0;
};

// The window over `desk` (not shown yet; deleted on close). The desktop must be started.
QWidget* makeHostWindow(ReceiptDesk& desk);
// Shows it and waits until the user closes it; returns the exit status (0).
int runHostWindow(ReceiptDesk& desk);

}  // namespace ech31
