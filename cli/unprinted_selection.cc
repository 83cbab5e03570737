/*
 * Selects for reprinting the receipts whose vouchers did not come out, leaving aside those of runs
 * still alive. The rows are read, the live runs asked for, and the rows read again; only a row
 * found in both reads, with its run not alive, is taken. What was skipped is gathered on the way
 * and turned into one Spanish sentence, which goes to standard error without making the selection
 * fail.
 */
#include "cli/unprinted_selection.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "cli/database.h"
#include "data/records.h"
#include "host/accounting/accounting.h"

namespace ech31::cli {
namespace {

// (key, run) of every row of `company` whose vouchers did not come out, in key order.
using RunRows = std::vector<std::pair<std::string, std::string>>;

Status readUnprinted(FileLayer& files, const std::string& company, RunRows& rows) {
  rows.clear();
  Status st =
      files.setSql(FileId::CIGR, "SELECT * FROM CIGR WHERE CIGR.COMPANIA = " + sqlLiteral(company) +
                                     " AND CIGR.IMPRESO NOT IN ('1', 'C')");
  if (!st.ok()) return st;
  for (;;) {
    CIGRRecord row;
    st = files.next(FileId::CIGR, row.ref());
    if (st.code == kNoRow) break;
    if (!st.ok()) return st;
    rows.emplace_back(row.CNSCIG.trimmed(), row.CORRIDA.trimmed());
  }
  // Sorting the pairs gives the key order the caller is promised, and the binary search over the
  // second read depends on it.
  std::sort(rows.begin(), rows.end());
  return Status::Ok();
}

std::string receipts(size_t n) {
  return std::to_string(n) + (n == 1 ? " recibo" : " recibos");
}

}  // namespace

// Every error returns before the first key is added, so `out` is unchanged on failure.
Status unprintedOfEndedRuns(FileLayer& files, const std::string& company,
                            std::vector<QGCIGEntry>& out, LiveRunSkips& skipped) {
  skipped = LiveRunSkips{};
  Status st = files.use(FileId::CIGR);
  if (!st.ok()) return st;
  // A row is written by its run only once the run is marked alive, and the run's mark ends
  // only after its vouchers were recorded: read the rows first, then the runs alive, then the
  // rows again.
  RunRows before;
  if (st = readUnprinted(files, company, before); !st.ok()) return st;
  std::vector<std::string> runs;
  // Each run is kept once, in the order it first appears, so the live runs are later reported in
  // key order.
  for (const auto& row : before) {
    if (std::find(runs.begin(), runs.end(), row.second) == runs.end()) runs.push_back(row.second);
  }
  std::vector<std::string> alive;
  if (st = files.liveRuns(runs, alive); !st.ok()) return st;
  RunRows now;
  // Suppose a run ends after the first read, before the live runs are asked for. It is no longer
  // alive, but its vouchers were recorded before its mark ended, so this read lacks those rows and
  // they are not taken.
  if (st = readUnprinted(files, company, now); !st.ok()) return st;
  const std::set<std::string> live(alive.begin(), alive.end());
  for (const std::string& run : runs) {
    if (live.count(run)) skipped.runs.push_back(run);
  }
  std::set<std::string> taken;
  // Only rows of the first read are candidates. One that appears only in the second may belong to
  // a run whose state was never asked for.
  for (auto& row : before) {
    if (live.count(row.second)) {
      ++skipped.receipts;
      continue;
    }
    if (!std::binary_search(now.begin(), now.end(), row)) continue;
    if (!taken.insert(row.first).second) continue;  // keys that differ by trailing blanks
    // The key is moved out of the row, so the search and the duplicate test, which both need it,
    // have to come first.
    out.push_back(QGCIGEntry{std::move(row.first)});
  }
  return Status::Ok();
}

// Expects `runs` to name at least one run whenever `receipts` is not zero, as the selection above
// leaves it. One receipt of run R7 with others left to print gives "1 recibo omitido: su corrida
// R7 sigue en curso" and the reason.
std::string liveRunSkipsText(const LiveRunSkips& skipped, bool nothingLeft) {
  if (skipped.receipts == 0) return {};
  const bool one = skipped.receipts == 1;
  const std::string why = one ? " (no se reimprime para no duplicar comprobantes)"
                              : " (no se reimprimen para no duplicar comprobantes)";
  const size_t runs = skipped.runs.size();
  if (nothingLeft) {
    const std::string whose = runs == 1
                                  ? "de la corrida " + skipped.runs.front() + ", que sigue en curso"
                                  : "de " + std::to_string(runs) + " corridas que siguen en curso";
    return "no hay comprobantes para reimprimir: " +
           (one ? std::string("el recibo sin comprobante es ")
                : "los " + receipts(skipped.receipts) + " sin comprobante son ") +
           whose + why;
  }
  return receipts(skipped.receipts) + (one ? " omitido: " : " omitidos: ") +
         (runs == 1 ? "su corrida " + skipped.runs.front() + " sigue en curso"
                    : "sus " + std::to_string(runs) + " corridas siguen en curso") +
         why;
}

std::optional<std::string> selectUnprinted(FileLayer& files, const std::string& company,
                                           std::vector<QGCIGEntry>& out) {
  LiveRunSkips skipped;
  // `out` may already hold keys, so whether anything was selected is judged by its growth, not by
  // its being empty.
  const size_t given = out.size();
  Status st = unprintedOfEndedRuns(files, company, out, skipped);
  if (!st.ok()) return "no se pudieron leer los recibos sin comprobante: " + statusText(st);
  const std::string text = liveRunSkipsText(skipped, out.size() == given);
  if (!text.empty()) std::fprintf(stderr, "ECH31: %s\n", text.c_str());
  return std::nullopt;
}

}  // namespace ech31::cli
