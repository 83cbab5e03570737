/*
 * Finds the key text columns whose type does not yet ignore trailing blanks and turns them to
 * bpchar, with one ALTER TABLE for each table that needs it. Before a table is altered its rows
 * are searched for keys that would become equal; a table with such rows goes to the report and is
 * passed over, and the walk continues. The first statement the server refuses ends the walk with
 * an error. No transaction is opened or closed here, so after an error the one on the connection
 * is aborted until it is rolled back.
 */
#include "host/dictionary/postgres/key_migration.h"

#include <cctype>
#include <cstring>
#include <string>

#include "host/dictionary/postgres/server_messages.h"
#include "host/dictionary/sql/schema.h"

namespace ech31 {
namespace {

// Clears the result on each way out of the scope, early returns included. PQclear accepts null, so
// an unused one is harmless.
struct Result {
  PGresult* r = nullptr;
  ~Result() { PQclear(r); }
};

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

Status failure(PGconn* c, const std::string& what) {
  std::string m = PQerrorMessage(c);
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  // "ERROR:  must be owner" becomes "must be owner": the search from position 6 skips the blanks
  // after the colon.
  if (m.rfind("ERROR:", 0) == 0) m.erase(0, m.find_first_not_of(' ', 6));
  // A table of another owner is the usual cause: said in Spanish, the server's text after it.
  const bool privilege = m.find("must be owner") != std::string::npos ||
                         m.find("permission denied") != std::string::npos;
  const char* user = PQuser(c);
  ServerFault fault{privilege ? "42501" : "?", m, "", "ALTER", user ? user : ""};
  return {kDatabaseError, "NO SE PUDO MIGRAR " + what + ": " + serverFaultText(fault)};
}

std::string quoted(std::string_view s) {
  std::string out = "'";
  for (char ch : s) {
    out += ch;
    if (ch == '\'') out += '\'';
  }
  return out + "'";
}

// The type of `column` of `table` ("character varying", "bpchar", "character(5)", ...); empty
// when the table or column does not exist.
std::string columnType(PGconn* c, const std::string& table, const std::string& column) {
  const char* values[2] = {table.c_str(), column.c_str()};
  Result q;
  q.r = PQexecParams(c,
                     "SELECT format_type(a.atttypid, a.atttypmod) FROM pg_attribute a WHERE "
                     "a.attrelid = to_regclass($1::text) AND a.attname = $2::text AND "
                     "NOT a.attisdropped",
                     2, nullptr, values, nullptr, nullptr, 0);
  if (PQresultStatus(q.r) != PGRES_TUPLES_OK || PQntuples(q.r) == 0) return {};
  return PQgetvalue(q.r, 0, 0);
}

// Empty means no such table or column, so there is nothing to alter. "character(5)" matches by its
// prefix; "character varying(5)" does not and is migrated.
bool ignoresBlanks(const std::string& type) {
  return type.empty() || type == "bpchar" || type.rfind("character(", 0) == 0 ||
         type == "character";
}

}  // namespace

Status migratePostgresKeys(PGconn* c, InitReport& report) {
  for (int i = 0; i < kAllFiles; ++i) {
    const FileId f = static_cast<FileId>(i);
    const std::string table = lower(fileLabel(f));
    std::string alter;
    for (const std::string& column : textKeyColumns(f)) {
      if (ignoresBlanks(columnType(c, table, lower(column)))) continue;
      alter += std::string(alter.empty() ? "" : ",") + " ALTER COLUMN " + column + " TYPE bpchar";
    }
    if (alter.empty()) continue;

    // Looked for before the ALTER: colliding keys would make the rebuild of the key's index fail
    // and abort the whole transaction, the tables already migrated included.
    KeyCollision found{fileLabel(f), {}};
    for (const std::string& sql : keyCollisionQueries(f)) {
      Result q;
      q.r = PQexec(c, sql.c_str());
      if (PQresultStatus(q.r) != PGRES_TUPLES_OK) return failure(c, fileLabel(f));
      for (int row = 0; row < PQntuples(q.r); ++row) {
        std::string shown;
        for (int col = 0; col < PQnfields(q.r); ++col) {
          if (col) shown += ", ";
          shown += PQgetisnull(q.r, row, col) ? "NULL" : quoted(PQgetvalue(q.r, row, col));
        }
        found.rows.push_back(std::move(shown));
      }
    }
    if (!found.rows.empty()) {
      report.collisions.push_back(std::move(found));
      continue;
    }
    Result q;
    q.r = PQexec(c, (std::string("ALTER TABLE ") + fileLabel(f) + alter).c_str());
    if (PQresultStatus(q.r) != PGRES_COMMAND_OK) return failure(c, fileLabel(f));
    report.migrated.push_back(fileLabel(f));
  }
  return Status::Ok();
}

}  // namespace ech31
