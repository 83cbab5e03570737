// Chooses the backend from the database URL and creates the dictionary's tables.
#include <string_view>

#include "host/dictionary/file_layer.h"
#include "host/dictionary/postgres/postgres_file_layer.h"
#include "host/dictionary/sql/schema.h"
#include "host/dictionary/sql/values.h"
#include "host/dictionary/sqlite/sqlite_file_layer.h"
#include "host/dictionary/url_display.h"

namespace ech31 {
namespace {

// The prefix is optional: "sqlite:data.db" and "data.db" both give "data.db", while a bare
// "sqlite:" gives an empty path.
std::string sqlitePath(std::string_view url) {
  if (url.starts_with("sqlite:")) url.remove_prefix(7);
  return std::string(url);
}

}  // namespace

std::unique_ptr<FileLayer> connectFileLayer(const std::string& url, Status& status) {
  if (url.empty()) {
    status = {kDatabaseError, "no se puede abrir la base de datos: no se indicó ninguna"};
    return nullptr;
  }
  // Tested before the SQLite path, because sqlitePath accepts any text and would take a PostgreSQL
  // URL for a file name.
  if (isPostgresUrl(url)) return PostgresFileLayer::connect(url, status);
  if (sqlitePath(url).empty()) {
    status = {kDatabaseError, "no se puede abrir la base de datos " + url +
                                  ": falta la ruta del archivo (sqlite:RUTA)"};
    return nullptr;
  }
  return SqliteFileLayer::connect(sqlitePath(url), false, status);
}

Status initDatabase(const std::string& url, InitReport& report) {
  // Cleared first, so an early return leaves no values from a previous call in the caller's
  // report.
  report = InitReport{};
  if (isPostgresUrl(url)) return PostgresFileLayer::createTables(url, report);
  Status st;
  if (sqlitePath(url).empty()) {
    return {kDatabaseError, "falta la ruta del archivo SQLite (sqlite:RUTA)"};
  }
  auto db = SqliteFileLayer::connect(sqlitePath(url), true, st);
  // The null pointer only tells that connecting failed; the reason is in `st`.
  if (!db) return st;
  return db->createTables(report);
}

Status initDatabase(const std::string& url, bool& created) {
  InitReport report;
  Status st = initDatabase(url, report);
  // Set on failure too, from whatever the report then holds, so the caller looks at the returned
  // status before relying on `created`.
  created = report.created;
  return st;
}

}  // namespace ech31
