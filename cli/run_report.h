// The summary line of a run that completed, as the command line and the window tell it: the
// counts, where the reasons are, and what became of the vouchers, with the command that
// prints them when they did not come out (the same destination and output name when it can
// still be delivered; a new name, or a PDF in the working folder, when not).
#pragma once

#include <string>

#include "platform/printer/printer.h"
#include "voucher/run_summary.h"

namespace ech31::cli {

// Who ran the batch, as a reprint command repeats it.
struct RunIdentity {
  std::string url;      // shown masked
  std::string company;  // "01" is left out
  std::string user;     // given explicitly; empty: left out
  std::string app;      // "TESORERIA" is left out
};

// The line after "ECH31: " for a run whose procedure answered 1. Reads the output settings
// the device dialog left (QTV) and the printer's device, after the run. `resume` (the command
// that finishes a batch stopped by a lasting cause, cli/batch_resume.h) goes before what is
// said of the vouchers.
std::string completedRunLine(const RunSummary& summary, bool reprint, const RunIdentity& id,
                             const Printer& printer, const std::string& resume = {});

// The line written when a second signal ends a run at once (StopRequests::setLastWords).
std::string secondSignalLine(const RunIdentity& id, bool reprint);

}  // namespace ech31::cli
