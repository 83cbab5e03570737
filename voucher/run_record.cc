// The run's record of the receipts it generated (table CIGR) and of the vouchers that came
// out, so that receipts whose vouchers never came out (a run killed, a power loss) can be
// found again: ech31 run --reprint --unprinted.
#include "voucher/run_record.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "data/date_time.h"
#include "data/shared_values.h"
#include "voucher/run_context.h"

namespace ech31 {
namespace {

constexpr std::chrono::milliseconds kMarkWait{5000};

// Rows of the marking read ahead together, from `first` on (with a layer that reads ahead).
constexpr size_t kMarksAhead = 256;
// Rows marked in one transaction.
constexpr size_t kMarksPerCommit = 4 * kMarksAhead;

void readAheadOfMarks(FileLayer& files, const KeyDesc& key, const std::vector<std::string>& keys,
                      size_t first) {
  if (!files.readsAhead()) return;
  std::vector<CIGRRecord> rows(std::min(kMarksAhead, keys.size() - first));
  std::vector<KeyedRead> reads;
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].CNSCIG = keys[first + i];
    reads.push_back({FileId::CIGR, &key, rows[i].cref(), true});
  }
  files.prefetch(reads);
}

}  // namespace

std::string newRunId() {
  const Date d = today();
  const Time t = timeOfDay();
  uint8_t random[3] = {0, 0, 0};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<uint8_t>(now >> (8 * i));
  }
  std::string id;
  for (char c : isoDate(d) + isoTime(t)) {
    if (c != '-' && c != ':') id += c;
  }
  if (id.size() > 8) id.insert(8, "-");
  char tail[32];
  std::snprintf(tail, sizeof tail, "-%d-%02x%02x%02x", static_cast<int>(::getpid()), random[0],
                random[1], random[2]);
  return id + tail;
}

RowLocks receiptRowLocks() {
  RowLocks locks = accountingRowLocks();
  locks.heldKeys.push_back(FileId::CIGR);
  return locks;
}

Status recordGeneration(RunContext& ctx) {
  FileLayer& files = ctx.files();
  CIGRRecord row;
  row.CNSCIG = ctx.dict.CIG.CNSCIG.view();
  const Status found = files.fetch(FileId::CIGR, *CIGRRecord::layout().key("CIGRLLAVE"), row.ref());
  if (!found.ok() && found.code != kNotFound) return found;
  row.COMPANIA = ctx.dict.CIG.COMPANIA.view();
  row.CORRIDA = ctx.summary.runId;
  row.USUARIO = shared()([](SharedValues& v) { return v.GLO.USUARIO.trimmed(); });
  row.FECHA = today();
  row.HORA = timeOfDay();
  row.IMPRESO = "";
  return found.ok() ? files.update(FileId::CIGR, row.cref()) : files.add(FileId::CIGR, row.cref());
}

Status recordVouchersOut(RunContext& ctx, const char* mark) {
  if (ctx.summary.committedKeys.empty()) return Status::Ok();
  FileLayer& files = ctx.files();
  // No table lock: other runs go on adding their receipts' rows; each row is its own, locked
  // when read (PostgreSQL).
  const FileId marked[] = {FileId::CIGR};
  const KeyDesc& key = *CIGRRecord::layout().key("CIGRLLAVE");
  // Rows taken in key order, whatever the batch's order: two runs marking the same receipts
  // wait for each other instead of deadlocking. The keys are sorted by reference, not copied.
  const KeyList& keys = ctx.summary.committedKeys;
  std::vector<std::string_view> order(keys.begin(), keys.end());
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  std::vector<std::string> ahead;
  for (size_t i = 0; i < order.size(); ++i) {
    // A transaction for every kMarksPerCommit rows: what a database keeps for a transaction
    // stays bounded however long the batch. Each row's mark stands on its own.
    if (i % kMarksPerCommit == 0) {
      if (i > 0) {
        if (Status st = files.commit(); !st.ok()) return st;
      }
      if (Status st = files.begin(marked, kMarkWait); !st.ok()) return st;
    }
    if (i % kMarksAhead == 0) {
      ahead.clear();
      for (size_t j = i; j < std::min(order.size(), i + kMarksAhead); ++j)
        ahead.emplace_back(order[j]);
      readAheadOfMarks(files, key, ahead, 0);
    }
    CIGRRecord row;
    row.CNSCIG = order[i];
    Status st = files.fetch(FileId::CIGR, key, row.ref());
    if (st.code == kNotFound || (st.ok() && (row.IMPRESO == kPrintedMark || row.IMPRESO == mark)))
      continue;
    if (st.ok()) {
      row.IMPRESO = mark;
      st = files.update(FileId::CIGR, row.cref());
    }
    if (!st.ok()) {
      files.rollback();
      return st;
    }
  }
  return files.commit();
}

}  // namespace ech31
