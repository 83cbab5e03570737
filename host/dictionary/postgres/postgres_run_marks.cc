// Runs alive on PostgreSQL: a session advisory lock per run on the run's own connection, seen
// by every session of the database through pg_locks (header: postgres_file_layer.h).
#include <libpq-fe.h>

#include <algorithm>
#include <set>

#include "data/text.h"
#include "host/dictionary/postgres/postgres_file_layer.h"

namespace ech31 {
namespace {

// The lock's second key: the run id's hash as the server's int4 holds it.
std::string runLockKey(const std::string& runId) {
  return std::to_string(static_cast<int32_t>(textHash(runId)));
}

}  // namespace

Status PostgresFileLayer::takeRunLock(const std::string& runId) {
  const std::string cls = std::to_string(kRunLockClass), key = runLockKey(runId);
  const char* values[2] = {cls.c_str(), key.c_str()};
  ++trips_.roundTrips;
  ++trips_.statements;
  PGresult* r = PQexecParams(conn_, "SELECT pg_advisory_lock_shared($1::int4, $2::int4)", 2,
                             nullptr, values, nullptr, nullptr, 0);
  Status s = PQresultStatus(r) == PGRES_TUPLES_OK
                 ? Status::Ok()
                 : errorOf(conn_, r, "LA MARCA DE LA CORRIDA " + runId, kDatabaseError);
  PQclear(r);
  return s;
}

Status PostgresFileLayer::markRunAlive(const std::string& runId) {
  if (inTx_) return result({kAlreadyInTransaction, "YA HAY UNA TRANSACCIÓN ABIERTA"});
  if (!runIdUsable(runId)) {
    return result({kDatabaseError, "NO SE PUEDE MARCAR LA CORRIDA \"" + runId +
                                       "\" COMO EN CURSO: SU IDENTIFICADOR NO ES VÁLIDO"});
  }
  if (std::find(aliveRuns_.begin(), aliveRuns_.end(), runId) != aliveRuns_.end()) return ok();
  // A connection lost meanwhile is opened again (and takes the marks it held) first.
  if (Status s = reopenIfLost(); !s.ok()) return result(s);
  if (Status s = takeRunLock(runId); !s.ok()) return result(s);
  aliveRuns_.push_back(runId);
  return ok();
}

void PostgresFileLayer::markRunEnded(const std::string& runId) {
  auto it = std::find(aliveRuns_.begin(), aliveRuns_.end(), runId);
  if (it == aliveRuns_.end()) return;
  aliveRuns_.erase(it);
  if (inTx_ || PQstatus(conn_) == CONNECTION_BAD) return;  // ends with the session
  const std::string cls = std::to_string(kRunLockClass), key = runLockKey(runId);
  const char* values[2] = {cls.c_str(), key.c_str()};
  ++trips_.roundTrips;
  ++trips_.statements;
  PQclear(PQexecParams(conn_, "SELECT pg_advisory_unlock_shared($1::int4, $2::int4)", 2, nullptr,
                       values, nullptr, nullptr, 0));
}

Status PostgresFileLayer::liveRuns(std::span<const std::string> ids,
                                   std::vector<std::string>& out) {
  out.clear();
  if (inTx_) return result({kAlreadyInTransaction, "YA HAY UNA TRANSACCIÓN ABIERTA"});
  if (ids.empty()) return ok();
  if (Status s = reopenIfLost(); !s.ok()) return result(s);
  // The pair (class, key) of an int4 pair shows as classid, objid with objsubid 2; both as
  // unsigned 32-bit numbers.
  const std::string cls = std::to_string(static_cast<uint32_t>(kRunLockClass));
  const char* values[1] = {cls.c_str()};
  PGresult* r = nullptr;
  // A connection the server ended is found so by its first query: opened again (taking this
  // layer's marks again) and asked once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (r) PQclear(r);
    ++trips_.roundTrips;
    ++trips_.statements;
    r = PQexecParams(
        conn_,
        "SELECT DISTINCT objid::int8 FROM pg_locks WHERE locktype = 'advisory' AND granted"
        " AND objsubid = 2 AND classid = $1::int8::oid"
        " AND database = (SELECT oid FROM pg_database WHERE datname = current_database())",
        1, nullptr, values, nullptr, nullptr, 0);
    if (PQresultStatus(r) == PGRES_TUPLES_OK || PQstatus(conn_) != CONNECTION_BAD) break;
    if (!reopenIfLost().ok()) break;
  }
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    Status s = errorOf(conn_, r, "LAS CORRIDAS EN CURSO", kDatabaseError);
    PQclear(r);
    return result(s);
  }
  std::set<uint32_t> held;
  for (int i = 0; i < PQntuples(r); ++i) {
    held.insert(static_cast<uint32_t>(std::stoll(PQgetvalue(r, i, 0))));
  }
  PQclear(r);
  std::set<std::string> given;
  for (const std::string& id : ids) {
    if (runIdUsable(id) && held.count(textHash(id)) && given.insert(id).second) out.push_back(id);
  }
  return ok();
}

}  // namespace ech31
