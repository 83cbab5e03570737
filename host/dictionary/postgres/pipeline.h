// One exchange with a PostgreSQL server: statements sent together in libpq's pipeline mode and
// their results read after, in one round trip.
//
// Failure: a statement that fails makes the server skip the rest of the exchange (their results
// are PGRES_PIPELINE_ABORTED); a connection that breaks leaves the remaining results null.
// Not thread-safe: one connection, one thread, as the file layer that uses it.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace ech31 {

struct PipelineStep {
  enum class Kind { Prepared, Text, Prepare };
  Kind kind = Kind::Text;
  const char* name = nullptr;       // Prepared, Prepare: the statement's name
  const char* text = nullptr;       // Text, Prepare: the statement's text (Text: no parameters)
  std::vector<const char*> values;  // Prepared: its parameters (null for SQL NULL)
};

// What a connection cost: server waits, statements executed, transactions committed.
struct TripCounts {
  long roundTrips = 0;
  long statements = 0;
  long commits = 0;
};

// Sends `steps` and reads their results in order: `results[i]` is step i's (null when none came),
// owned by the caller. Returns false when the pipeline could not be sent or ended early; the
// connection is out of pipeline mode on return either way. Adds one round trip to `counts`.
// With `waitObserver`, an answer that has not come after `tellAfter` (a lock another
// connection holds keeps the server waiting) is told (true), and its end too (false), on the
// calling thread.
bool exchange(PGconn* c, std::span<const PipelineStep> steps, std::vector<PGresult*>& results,
              TripCounts& counts, const std::function<void(bool)>& waitObserver = {},
              std::chrono::milliseconds tellAfter = std::chrono::milliseconds(300));

// A result that reports success (a command or rows).
bool succeeded(const PGresult* r);

}  // namespace ech31
