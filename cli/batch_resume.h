// What the run's summary tells when the batch stopped by a cause of its own
// (RunSummary::stopCause): the command that finishes the batch, and for a voucher number
// held by another voucher, the command that repairs the numbering first.
#pragma once

#include <string>
#include <vector>

#include "voucher/run_summary.h"

namespace ech31::cli {

// The run as the command that finishes it repeats it.
struct ResumeTarget {
  std::string url;      // shown masked (no password)
  std::string company;  // "01" is left out
  std::string user;     // given with --user; empty: left out
  bool reprint = false;
  // How the run selected its receipts: --pending and --reprint --unprinted are given again
  // (they select what is left); otherwise the keys from where the batch stopped.
  bool pending = false, unprinted = false;
  std::string destino;  // --dest, given again
  std::string tmpfile;  // given again with "-resto" added to its stem ("v-resto.pdf"), so the
                        // vouchers of the stopped run stay
  std::string printer;  // --printer, when given
  int copies = 1;
};

// Empty when the batch was not stopped by such a cause; otherwise
// "; termine el lote con: ech31 run --db URL ... --pending" (or the keys not processed: on
// the command itself when few, else in a new keys file "ech31-pendientes-...txt" beside the
// output), preceded for a voucher number already used by
// "; corrija la numeración con: ech31 numbering --db URL --company C --fix".
// `keys` are the entries of the batch in order (as given to the queue).
std::string resumeAdvice(const RunSummary& s, const ResumeTarget& t,
                         const std::vector<std::string>& keys);

}  // namespace ech31::cli
