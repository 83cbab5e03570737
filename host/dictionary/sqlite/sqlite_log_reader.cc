// Reading the error log back with its own columns (the command line's `log`).
#include <sqlite3.h>

#include "host/dictionary/sqlite/sqlite_file_layer.h"

namespace ech31 {
namespace {

// The bytes are copied because SQLite's pointer holds only until the next step or finalize. A NULL
// column gives an empty string.
std::string columnText(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  return t ? std::string(reinterpret_cast<const char*>(t),
                         static_cast<size_t>(sqlite3_column_bytes(s, i)))
           : std::string();
}

}  // namespace

Status SqliteFileLayer::readLog(const LogQuery& query, std::vector<LogEntry>& out) {
  out.clear();
  // The inner query takes the newest rows and the outer one puts them back in ascending ID: with
  // IDs 1 to 10 and a limit of 3 the result is 8, 9, 10. An empty ?1 switches the date filter off.
  const std::string sql =
      "SELECT ID, FECHA, HORA, USUARIO, PROCESO, MENSAJE FROM (SELECT * FROM RRU"
      " WHERE (?1 = '' OR FECHA >= ?1) ORDER BY ID DESC LIMIT ?2) ORDER BY ID";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    Status s = dbError(sqlite3_extended_errcode(db_), "RRU");
    sqlite3_finalize(stmt);
    return s;
  }
  sqlite3_bind_text(stmt, 1, query.sinceDate.c_str(), -1, SQLITE_TRANSIENT);
  // SQLite takes a negative LIMIT as no limit.
  sqlite3_bind_int64(stmt, 2, query.last > 0 ? query.last : -1);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    LogEntry e;
    e.id = sqlite3_column_int64(stmt, 0);
    e.date = columnText(stmt, 1);
    e.time = columnText(stmt, 2);
    e.user = columnText(stmt, 3);
    e.process = columnText(stmt, 4);
    e.message = columnText(stmt, 5);
    out.push_back(std::move(e));
  }
  // The status is taken before the finalize, while the connection still holds the step's error.
  // Rows read before a failure stay in `out`.
  Status s = rc == SQLITE_DONE ? ok() : dbError(sqlite3_extended_errcode(db_), "RRU");
  sqlite3_finalize(stmt);
  return s;
}

}  // namespace ech31
