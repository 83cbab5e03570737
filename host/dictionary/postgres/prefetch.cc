// PostgresFileLayer::prefetch: the keyed reads of a batch in one round trip, kept as the reads
// made again of the transaction are (see the header).
#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "host/dictionary/postgres/postgres_file_layer.h"

namespace ech31 {

struct PostgresFileLayer::Ahead {
  const Prepared* p;  // kept by the cache: stays where it is while `own` adds statements
  Params params;
  std::string readKey;
  std::unordered_map<std::string, Read>* kept;  // null: a statement, kept in selected_
  bool locks;                                   // takes its row's lock
  FileId file = FileId::RRU;                    // a keyed read's
  std::array<std::string, 2> keyLock = {};      // taken before it when not empty (keyLocked)
  size_t step = 0, keyStep = kNoStep;
  // A joined read's: the keyed read its rows answer (a copy: `own` may move the others).
  std::optional<OwnStatement> joinedAs = std::nullopt;
  RecordRef scratch = {};
};

void PostgresFileLayer::prefetch(std::span<const KeyedRead> reads,
                                 std::span<const StatementRead> statements,
                                 std::span<const JoinedRead> joined) {
  if (!inTx_ || !broken_.ok() || !stepsPrepared_) return;
  std::vector<Ahead> ahead;
  Asked asked;
  if (!aheadOfKeyed(reads, ahead, asked)) return;
  aheadOfStatements(statements, ahead, asked);
  if (!aheadOfJoined(joined, ahead, asked)) return;
  if (ahead.empty()) return;

  std::vector<PipelineStep> steps;
  std::vector<std::vector<const char*>> queuedValues;
  sendQueued(steps, queuedValues);
  const size_t first = steps.size();
  size_t savepoint = kNoStep, release = kNoStep;
  aheadSteps(ahead, steps, savepoint, release);
  std::vector<PGresult*> results;
  exchange(conn_, steps, results, trips_, lockWaitObserver_, kLockWaitTold);
  readQueued(results);
  const bool begun = savepoint != kNoStep && succeeded(results[savepoint]);
  const bool released = begun && succeeded(results[release]);
  keepAhead(ahead, results, savepoint, released);
  for (size_t i = first; i < results.size(); ++i) PQclear(results[i]);
  if (begun && !released && broken_.ok()) simple(kStepUndo);
}

bool PostgresFileLayer::aheadOfKeyed(std::span<const KeyedRead> reads, std::vector<Ahead>& ahead,
                                     Asked& asked) {
  for (const KeyedRead& read : reads) {
    const size_t file = static_cast<size_t>(read.file);
    if (file >= open_.size() || !open_[file]) continue;
    const RecordLayout& l = *read.rec.layout;
    Status st;
    // The statement `fetch` uses, so that it finds the answer kept.
    const Op op = locked_[file] ? Op::FetchForUpdate : Op::Fetch;
    const OwnStatement* o = own(op, read.file, l, read.key, st);
    if (!o) return false;
    Params params = paramsOf(*o, read.rec.data);
    if (!paramsValid(params, kDatabaseError).ok()) continue;
    const bool byPrimary = !l.keys.empty() && l.keys[0].fields == o->key;
    std::string readKey = readKeyOf(*o, params, byPrimary);
    // A row of a file whose rows this transaction locks only when it holds that row already
    // or the read is the one that takes it: a lock another run holds would otherwise be
    // waited for here and again by the fetch.
    const bool takes = locked_[file] && read.take;
    if (locked_[file] && !takes) {
      auto held = known_[file].rows.find(readKey);
      if (!byPrimary || held == known_[file].rows.end() || !held->second) continue;
    }
    auto& kept = byPrimary ? known_[file].byKey : known_[file].reads;
    if (auto it = kept.find(readKey); it != kept.end() && it->second.p == o->p) continue;
    if (!asked.insert(o->p->name + '#' + readKey).second) continue;
    Ahead& a = ahead.emplace_back(Ahead{o->p, std::move(params), readKey, &kept, takes, read.file});
    if (takes && byPrimary && keyLocked(read.file)) a.keyLock = keyLockOf(read.file, readKey);
  }
  return true;
}

void PostgresFileLayer::aheadOfStatements(std::span<const StatementRead> statements,
                                          std::vector<Ahead>& ahead, Asked& asked) {
  for (const StatementRead& read : statements) {
    const size_t file = static_cast<size_t>(read.file);
    if (file >= open_.size() || !open_[file]) continue;
    Params params;
    std::string readKey;
    Status st;
    const Prepared* p = selectStatement(read.statement, params, readKey, st);
    // Only what setSql would keep: a read.
    if (!p || p->columns.empty() || selected_.count(readKey) || !asked.insert(readKey).second) {
      continue;
    }
    ahead.push_back({p, std::move(params), std::move(readKey), nullptr, false});
  }
}

bool PostgresFileLayer::aheadOfJoined(std::span<const JoinedRead> joined, std::vector<Ahead>& ahead,
                                      Asked& asked) {
  for (const JoinedRead& read : joined) {
    const size_t file = static_cast<size_t>(read.file);
    if (file >= open_.size() || !open_[file] || read.scratch.layout == nullptr) continue;
    // The keys are not known before the answer: a key lock cannot be taken ahead of it.
    if (keyLocked(read.file)) continue;
    const bool takes = locked_[file] && read.take;
    if (locked_[file] && !takes) continue;
    Status st;
    const Op op = locked_[file] ? Op::FetchForUpdate : Op::Fetch;
    const OwnStatement* o = own(op, read.file, *read.scratch.layout, read.key, st);
    if (!o) return false;
    Params params;
    const Prepared* p = joinedStatement(read.file, *o, read.keys, takes, params, st);
    std::string askedAs = p ? p->name : std::string();
    for (const auto& v : params) askedAs += '#' + v.value_or(std::string());
    if (!p || !asked.insert(askedAs).second) continue;
    Ahead& a = ahead.emplace_back(Ahead{p, std::move(params), {}, nullptr, takes, read.file});
    a.joinedAs = *o;
    a.scratch = read.scratch;
  }
  return true;
}

// The reads that lock nothing go first, in a savepoint, which a read that fails rolls back to
// alone. The reads that take their rows' locks follow it, outside (a row locked in a savepoint
// and then written by the transaction costs the server a multixact), last, so that the rows
// are held from as late as the batch allows.
void PostgresFileLayer::aheadSteps(std::vector<Ahead>& ahead, std::vector<PipelineStep>& steps,
                                   size_t& savepoint, size_t& release) {
  std::stable_partition(ahead.begin(), ahead.end(), [](const Ahead& a) { return !a.locks; });
  for (Ahead& a : ahead) {
    if (!a.locks && savepoint == kNoStep) {
      savepoint = steps.size();
      steps.push_back({PipelineStep::Kind::Prepared, kSavepointName, nullptr, {}});
    }
    if (a.locks && savepoint != kNoStep && release == kNoStep) {
      release = steps.size();
      steps.push_back({PipelineStep::Kind::Prepared, kReleaseName, nullptr, {}});
    }
    if (!a.keyLock[0].empty()) {
      a.keyStep = steps.size();
      steps.push_back({PipelineStep::Kind::Prepared,
                       kKeyLockName,
                       nullptr,
                       {a.keyLock[0].c_str(), a.keyLock[1].c_str()}});
    }
    std::vector<const char*> values;
    values.reserve(a.params.size());
    for (const auto& v : a.params) values.push_back(v ? v->c_str() : nullptr);
    a.step = steps.size();
    steps.push_back({PipelineStep::Kind::Prepared, a.p->name.c_str(), nullptr, values});
  }
  if (savepoint != kNoStep && release == kNoStep) {
    release = steps.size();
    steps.push_back({PipelineStep::Kind::Prepared, kReleaseName, nullptr, {}});
  }
}

void PostgresFileLayer::keepAhead(std::vector<Ahead>& ahead, std::vector<PGresult*>& results,
                                  size_t savepoint, bool released) {
  for (Ahead& a : ahead) {
    PGresult* r = results[a.step];
    results[a.step] = nullptr;
    // After a read that failed in the savepoint, the locking reads were not made.
    if (a.locks && broken_.ok() && (savepoint == kNoStep || released)) {
      // A lock that could not be taken (its wait ran out) ends the transaction, as its fetch
      // would have: that fetch gets the failure, every other call of the transaction too.
      PGresult* failed =
          a.keyStep != kNoStep && !succeeded(results[a.keyStep]) ? results[a.keyStep] : r;
      if (!succeeded(failed)) {
        broken_ = errorOf(conn_, failed, fileLabel(a.file), kDatabaseError, "UPDATE");
        if (!a.joinedAs) known_[static_cast<size_t>(a.file)].failed[a.readKey] = broken_;
      }
    }
    if (!broken_.ok() || PQresultStatus(r) != PGRES_TUPLES_OK) {
      PQclear(r);
      continue;
    }
    if (a.joinedAs) {
      keepJoined(a.file, *a.joinedAs, a.scratch, SharedResult(r, PQclear));
    } else if (a.kept) {
      (*a.kept)[a.readKey] = {a.p, SharedResult(r, PQclear)};
    } else {
      selected_[a.readKey] = SharedResult(r, PQclear);
    }
  }
}

}  // namespace ech31
