#include "host/dictionary/postgres/pipeline.h"

#include <libpq-fe.h>

namespace ech31 {

bool succeeded(const PGresult* r) {
  ExecStatusType s = PQresultStatus(r);
  return r && (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK);
}

bool exchange(PGconn* c, std::span<const PipelineStep> steps, std::vector<PGresult*>& results,
              TripCounts& counts) {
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
  for (size_t i = 0; sent && i <= steps.size();) {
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
    if (i < steps.size() && !results[i]) {
      results[i] = r;
    } else {
      PQclear(r);
    }
  }
  PQexitPipelineMode(c);
  return sent && synced;
}

}  // namespace ech31
