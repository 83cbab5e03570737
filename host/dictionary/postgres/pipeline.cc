/*
 * Sends a list of statements and one sync point without waiting in between, then reads the answers
 * in the order sent. The reading loop advances on the nulls that libpq puts after each step's
 * results and stops at the sync result. With an observer, a polling wait goes before each read, so
 * a long wait can be told while it lasts; without one, PQgetResult simply blocks.
 */
#include "host/dictionary/postgres/pipeline.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>

namespace ech31 {
namespace {

// Waits until a result can be read without blocking; once the wait has lasted `tellAfter`,
// tells `observer` (once: `told`). False when the connection failed meanwhile.
bool awaitAnswer(PGconn* c, const std::function<void(bool)>& observer,
                 std::chrono::steady_clock::time_point start, std::chrono::milliseconds tellAfter,
                 bool& told) {
  using std::chrono::steady_clock;
  while (PQisBusy(c)) {
    // Until the observer is told, poll sleeps only the time left: with tellAfter 300 ms and 120 ms
    // gone, 180 ms. Afterwards it wakes once a second to look again.
    int timeout = 1000;
    if (!told) {
      const auto left = tellAfter - std::chrono::duration_cast<std::chrono::milliseconds>(
                                        steady_clock::now() - start);
      timeout = static_cast<int>(std::max<long long>(0, left.count()));
    }
    pollfd p{PQsocket(c), POLLIN, 0};
    const int ready = poll(&p, 1, timeout);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && PQconsumeInput(c) != 1) return false;
    if (!told && steady_clock::now() - start >= tellAfter) {
      told = true;
      observer(true);
    }
  }
  return true;
}

}  // namespace

bool succeeded(const PGresult* r) {
  ExecStatusType s = PQresultStatus(r);
  return r && (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK);
}

bool exchange(PGconn* c, std::span<const PipelineStep> steps, std::vector<PGresult*>& results,
              TripCounts& counts, const std::function<void(bool)>& waitObserver,
              std::chrono::milliseconds tellAfter) {
  results.assign(steps.size(), nullptr);
  ++counts.roundTrips;
  if (PQenterPipelineMode(c) != 1) return false;
  bool sent = true;
  for (const PipelineStep& s : steps) {
    switch (s.kind) {
      case PipelineStep::Kind::Prepared:
        sent = PQsendQueryPrepared(c, s.name, static_cast<int>(s.values.size()), s.values.data(),
                                   nullptr, nullptr, 0) == 1;
        ++counts.statements;
        break;
      case PipelineStep::Kind::Text:
        sent = PQsendQueryParams(c, s.text, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
        ++counts.statements;
        break;
      case PipelineStep::Kind::Prepare:
        sent = PQsendPrepare(c, s.name, s.text, 0, nullptr) == 1;
        break;
    }
    if (!sent) break;
  }
  sent = sent && PQpipelineSync(c) == 1;
  // Each step's results end with a null; the sync point ends them all. A connection that is
  // gone gives nulls only.
  bool synced = false;
  bool told = false;
  const auto start = std::chrono::steady_clock::now();
  // The index goes one past the last step because the sync result comes after that step's closing
  // null: with 3 steps it is read while i is 3.
  for (size_t i = 0; sent && i <= steps.size();) {
    if (waitObserver && !awaitAnswer(c, waitObserver, start, tellAfter, told)) break;
    PGresult* r = PQgetResult(c);
    if (!r) {
      ++i;
      continue;
    }
    if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
      PQclear(r);
      synced = true;
      break;
    }
    // The first result of a step is the one kept; a further one is cleared here, since the caller
    // has a single slot per step to free.
    if (i < steps.size() && !results[i]) {
      results[i] = r;
    } else {
      PQclear(r);
    }
  }
  PQexitPipelineMode(c);
  if (told) waitObserver(false);
  return sent && synced;
}

}  // namespace ech31
