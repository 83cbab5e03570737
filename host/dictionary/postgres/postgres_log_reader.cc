// Reading the error log back with its own columns (the command line's `log`).
#include <libpq-fe.h>

#include "host/dictionary/postgres/postgres_file_layer.h"

namespace ech31 {

Status PostgresFileLayer::readLog(const LogQuery& query, std::vector<LogEntry>& out) {
  out.clear();
  // The inner query takes the newest rows by descending id and the outer one turns them back to
  // ascending: with ids 1 to 10 and a limit of 3, the caller gets 8, 9, 10. A null fecha or hora
  // arrives as an empty string.
  const char* sql =
      "SELECT id, coalesce(to_char(fecha, 'YYYY-MM-DD'), ''), coalesce(to_char(hora, "
      "'HH24:MI:SS'), ''), usuario, proceso, mensaje FROM (SELECT * FROM rru"
      " WHERE ($1::text = '' OR fecha >= $1::date) ORDER BY id DESC LIMIT $2::bigint) t"
      " ORDER BY id";
  const std::string last = query.last > 0 ? std::to_string(query.last) : std::string();
  // A null limit means no limit in PostgreSQL, so zero or a negative `last` reads every row that
  // passes the date condition.
  const char* values[2] = {query.sinceDate.c_str(), query.last > 0 ? last.c_str() : nullptr};
  PGresult* r = PQexecParams(conn_, sql, 2, nullptr, values, nullptr, nullptr, 0);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    Status s = errorOf(conn_, r, "RRU", kDatabaseError, "SELECT");
    PQclear(r);
    return result(s);
  }
  for (int i = 0; i < PQntuples(r); ++i) {
    LogEntry e;
    e.id = std::stoll(PQgetvalue(r, i, 0));
    e.date = PQgetvalue(r, i, 1);
    e.time = PQgetvalue(r, i, 2);
    e.user = PQgetvalue(r, i, 3);
    e.process = PQgetvalue(r, i, 4);
    e.message = PQgetvalue(r, i, 5);
    out.push_back(std::move(e));
  }
  PQclear(r);
  return ok();
}

}  // namespace ech31
