// The counts of the last run of ECH31 on this thread, for the host's summary line.
#pragma once

#include <string>
#include <vector>

namespace ech31 {

struct RunSummary {
  int entries = 0;    // entries of the selection queue handled by the batch
  int generated = 0;  // receipts committed
  int failed = 0;     // receipts rolled back
  // Why the vouchers did not come out whole (page images, copies, index, printing), each
  // also logged in RRU; empty when they did. The receipts stay generated: a reprint
  // brings the vouchers back.
  std::vector<std::string> outputProblems;
  // What the vouchers came out without (a logo that is not a readable picture), each also
  // logged in RRU.
  std::vector<std::string> warnings;
  // The keys of the receipts committed, in the order of the batch (what a reprint of this
  // run's vouchers selects).
  std::vector<std::string> committedKeys;
  // Whether the preview answered print (the pages were sent to the printer).
  bool printed = false;
  // A print job that was not confirmed and could not be cancelled: it may still print, so
  // the vouchers must not be printed again.
  bool printStillQueued = false;
};

// The summary of the last call of ECH31 on the calling thread (all zero before the first
// call, and for a run that ended before its batch).
RunSummary lastRunSummary();

}  // namespace ech31
