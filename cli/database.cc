/*
 * Connects the commands to their database and turns failures into Spanish messages. openDatabase
 * takes the file path out of the URL with sqlitePath; when the database must exist,
 * checkSqliteFile looks at that file first, and a fault there ends the attempt before
 * connectFileLayer runs. For a PostgreSQL URL the path is empty and the check is skipped. Small
 * helpers tell which account runs the command.
 */
#include "cli/database.h"

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "host/dictionary/sqlite/sqlite_file_layer.h"
#include "host/dictionary/url_display.h"

namespace ech31::cli {
namespace {

// A SQLite file that must already be a database is looked at read-only before connecting:
// the connection switches the journal to WAL, which would rewrite an empty file or another
// program's database. Returns the Spanish reason when it is not a database of ech31.
std::optional<std::string> checkSqliteFile(const std::string& path, const std::string& url) {
  const std::string create = " (créela con: ech31 init --db " + maskUrl(url) + ")";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "la base de datos " + path + " no existe" + create;
  if (!S_ISREG(st.st_mode)) return "la base de datos " + path + " no es un archivo";
  if (st.st_size == 0) return "la base de datos " + path + " es un archivo vacío" + create;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  // rc runs through the steps, each done only while the last one succeeded. Opening alone does not
  // prove the file is a database: SQLite reads it when the statement is prepared, so SQLITE_NOTADB
  // shows up there.
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    rc = sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'CIG'", -1, &stmt,
                            nullptr);
  }
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  std::optional<std::string> fault;
  if (rc == SQLITE_ROW) {
    if (sqlite3_column_int(stmt, 0) == 0) {
      fault = "la base de datos " + path + " no tiene las tablas de ech31" + create;
    }
  } else if ((rc & 0xFF) == SQLITE_NOTADB) {
    fault = "no se puede abrir la base de datos " + path +
            ": el archivo no es una base de datos SQLite";
  } else {
    fault = "no se puede abrir la base de datos " + path + ": " +
            (db ? sqliteFailureReason(db, sqlite3_extended_errcode(db)) : "sin memoria");
  }
  // The reason was copied out of db above. The statement must go before the connection, or the
  // close is refused; both calls accept null.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return fault;
}

}  // namespace

std::string sqlitePath(const std::string& url) {
  if (isPostgresUrl(url)) return {};
  if (url.rfind("sqlite:", 0) == 0) return url.substr(7);
  return url;
}

std::string statusText(const Status& st) {
  if (!st.message.empty()) return st.message;
  return "código " + std::to_string(st.code);
}

std::unique_ptr<FileLayer> openDatabase(const std::string& url, bool mustExist,
                                        std::string& error) {
  std::string path = sqlitePath(url);
  if (mustExist && !path.empty()) {
    if (auto fault = checkSqliteFile(path, url)) {
      error = *fault;
      return nullptr;
    }
  }
  Status st;
  auto files = connectFileLayer(url, st);
  if (!files) {
    error = statusText(st);
    // A message that already has this opening is passed on as it is, so the words are not doubled.
    if (error.rfind("no se puede abrir", 0) != 0) {
      error = "no se puede abrir la base de datos " + maskUrl(url) + ": " + error;
    }
  }
  return files;
}

std::string loginName() {
  uid_t uid = getuid();
  if (passwd* pw = getpwuid(uid)) return pw->pw_name;
  return std::to_string(uid);
}

bool runningAsRoot() {
  // The effective user id counts here, not the real one that loginName uses.
  return geteuid() == 0;
}

}  // namespace ech31::cli
