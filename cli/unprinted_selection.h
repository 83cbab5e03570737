// `run --reprint --unprinted`: the receipts whose vouchers never came out, leaving alone those
// of a run still alive (its vouchers may still come out: printed twice, a voucher could be
// used to claim a payment twice).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/shared_values.h"
#include "host/dictionary/file_layer.h"

namespace ech31::cli {

// The receipts `--unprinted` left out: those of runs still alive.
struct LiveRunSkips {
  size_t receipts = 0;
  std::vector<std::string> runs;  // the live runs, in the order of their first receipt's key
};

// Adds the receipts of `company` that a run generated and whose vouchers never came out
// (table CIGR), in byte order of the key, except those whose run (CIGR.CORRIDA) is alive
// (FileLayer::liveRuns), counted in `skipped`. The rows are read again after the runs alive
// were asked for, and a receipt is taken only when its row still names the same run and its
// vouchers still had not come out: a run that ended between the two reads and printed its
// vouchers meanwhile is not printed again.
Status unprintedOfEndedRuns(FileLayer& files, const std::string& company,
                            std::vector<QGCIGEntry>& out, LiveRunSkips& skipped);

// The line that says which receipts were left out and why, for standard error (without
// "ECH31: "); `nothingLeft`: every candidate was left out, so there is nothing to print.
// Empty when nothing was left out.
std::string liveRunSkipsText(const LiveRunSkips& skipped, bool nothingLeft);

// The `--unprinted` selection of `run`: adds the keys to `out` and says on standard error what
// was left out. The reason when the selection could not be read.
std::optional<std::string> selectUnprinted(FileLayer& files, const std::string& company,
                                           std::vector<QGCIGEntry>& out);

}  // namespace ech31::cli
