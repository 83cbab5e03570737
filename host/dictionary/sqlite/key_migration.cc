/*
 * Moves dictionary tables to key text columns that compare with RTRIM, by building a new table and
 * copying the rows, since SQLite cannot change the collation of an existing column.
 * migrateSqliteKeys takes the files one by one, skips those that need nothing, looks for keys that
 * would become equal, and only then has the table rebuilt. The work runs on the caller's
 * connection and transaction, and the first database error ends it, so tables already rebuilt by
 * then are undone only by the caller's rollback.
 */
#include "host/dictionary/sqlite/key_migration.h"

#include <strings.h>

#include <algorithm>

#include "host/dictionary/sql/schema.h"

namespace ech31 {
namespace {

// Finalizes on leaving the scope, so an early return leaves no statement open; one still reading
// would make a later DROP TABLE fail as locked. Finalizing null does nothing, so a failed prepare
// needs no case of its own.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

// Takes the connection's latest error text, so it must run before another call on `db` replaces
// it.
Status failure(sqlite3* db, const std::string& what) {
  return {kDatabaseError, "NO SE PUDO MIGRAR " + what + ": " + sqlite3_errmsg(db)};
}

Status run(sqlite3* db, const std::string& sql, const std::string& what) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return failure(db, what);
  }
  return Status::Ok();
}

// Doubles inner quotes as SQL literals need: D'A becomes 'D''A'.
std::string quoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Identifiers take double quotes, so a column name with blanks or equal to a keyword still works.
std::string quotedName(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

bool tableExists(sqlite3* db, const char* table) {
  Statement q;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1,
                         &q.stmt, nullptr) != SQLITE_OK) {
    return false;
  }
  sqlite3_bind_text(q.stmt, 1, table, -1, SQLITE_STATIC);
  return sqlite3_step(q.stmt) == SQLITE_ROW;
}

// Whether every key text column of the table already compares with RTRIM.
bool keysIgnoreBlanks(sqlite3* db, const char* table, const std::vector<std::string>& columns) {
  for (const std::string& c : columns) {
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(db, nullptr, table, c.c_str(), nullptr, &collation, nullptr,
                                      nullptr, nullptr) != SQLITE_OK) {
      return true;  // a column it lacks: nothing to compare, and the run reports the table
    }
    // SQLite compares collation names without regard to case, hence strcasecmp. One column with
    // another collation is enough to need the rebuild.
    if (!collation || strcasecmp(collation, "RTRIM") != 0) return false;
  }
  return true;
}

// Each row found becomes one line of the report, such as 'A1', '7', NULL. Numbers appear quoted
// too, because every column is read as text.
Status collisions(sqlite3* db, FileId f, KeyCollision& out) {
  for (const std::string& sql : keyCollisionQueries(f)) {
    Statement q;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q.stmt, nullptr) != SQLITE_OK) {
      return failure(db, fileLabel(f));
    }
    int rc;
    while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(q.stmt); ++i) {
        if (i) row += ", ";
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q.stmt, i));
        row += text ? quoted(text) : "NULL";
      }
      out.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return failure(db, fileLabel(f));
  }
  return Status::Ok();
}

struct Column {
  std::string name, type, defaultValue;
  bool notNull = false;
};

Status columnsOf(sqlite3* db, const char* table, std::vector<Column>& out) {
  Statement q;
  const std::string sql = std::string("PRAGMA table_info(") + quotedName(table) + ")";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q.stmt, nullptr) != SQLITE_OK) {
    return failure(db, table);
  }
  while (sqlite3_step(q.stmt) == SQLITE_ROW) {
    auto text = [&](int i) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(q.stmt, i));
      return std::string(t ? t : "");
    };
    // table_info gives the name in column 1, the type in 2, the NOT NULL flag in 3 and the default
    // in 4.
    out.push_back({text(1), text(2), text(4), sqlite3_column_int(q.stmt, 3) != 0});
  }
  return Status::Ok();
}

Status rebuild(sqlite3* db, FileId f) {
  const char* table = fileLabel(f);
  const RecordLayout& l = fileLayout(f);
  std::vector<Column> columns;
  if (Status s = columnsOf(db, table, columns); !s.ok()) return s;
  std::vector<std::string> own, kept;
  std::string extra;
  for (const Column& c : columns) {
    const bool known =
        l.fieldIndex(c.name) >= 0 ||
        (f == FileId::RRU &&
         std::any_of(std::begin(kLogOwnColumns), std::end(kLogOwnColumns),
                     [&](const char* n) { return strcasecmp(n, c.name.c_str()) == 0; }));
    // All the old columns are copied, known or not; only the unknown ones must also be added to
    // the new declaration.
    kept.push_back(quotedName(c.name));
    if (known) continue;
    extra += ", " + quotedName(c.name) + (c.type.empty() ? "" : " " + c.type) +
             (c.notNull ? " NOT NULL" : "") +
             (c.defaultValue.empty() ? "" : " DEFAULT " + c.defaultValue);
  }
  // The table's own indexes and triggers, made again once it has its name back.
  std::vector<std::string> again;
  {
    // Read before the old table is dropped, because DROP TABLE removes its indexes and triggers as
    // well. Entries with a null sql are the automatic indexes of keys, which the new declaration
    // makes itself. The block finalizes the query before the tables change.
    Statement q;
    if (sqlite3_prepare_v2(db,
                           "SELECT sql FROM sqlite_master WHERE tbl_name = ? AND type IN "
                           "('index', 'trigger') AND sql IS NOT NULL",
                           -1, &q.stmt, nullptr) != SQLITE_OK) {
      return failure(db, table);
    }
    sqlite3_bind_text(q.stmt, 1, table, -1, SQLITE_STATIC);
    while (sqlite3_step(q.stmt) == SQLITE_ROW) {
      again.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q.stmt, 0)));
    }
  }
  const std::string fresh = std::string(table) + "_MIGRADA";
  std::string create = createTableStatement(f, SqlDialect::Sqlite, fresh);
  if (!extra.empty()) {
    // The columns the layout does not know go after its fields, before the keys.
    const size_t keys = create.find(", PRIMARY KEY");
    // SQLite wants every column before the table constraints: with an extra column N, "(A TEXT,
    // PRIMARY KEY (A))" becomes "(A TEXT, "N", PRIMARY KEY (A))". Without that clause the columns
    // go before the last parenthesis.
    create.insert(keys == std::string::npos ? create.rfind(')') : keys, extra);
  }
  std::string list;
  for (size_t i = 0; i < kept.size(); ++i) list += (i ? ", " : "") + kept[i];
  // The order matters: the rows are copied before the old table is dropped, and the name is free
  // for the rename only after that. Naming the columns on both sides of the copy makes their order
  // in each table irrelevant.
  const std::string steps[] = {
      "DROP TABLE IF EXISTS " + fresh,
      create,
      "INSERT INTO " + fresh + " (" + list + ") SELECT " + list + " FROM " + table,
      std::string("DROP TABLE ") + table,
      "ALTER TABLE " + fresh + " RENAME TO " + table,
  };
  for (const std::string& sql : steps) {
    if (Status s = run(db, sql, table); !s.ok()) return s;
  }
  // These texts name the original table, so they can run only after the rename.
  for (const std::string& sql : again) {
    if (Status s = run(db, sql, table); !s.ok()) return s;
  }
  return Status::Ok();
}

}  // namespace

Status migrateSqliteKeys(sqlite3* db, InitReport& report) {
  for (int i = 0; i < kAllFiles; ++i) {
    const FileId f = static_cast<FileId>(i);
    const std::vector<std::string> columns = textKeyColumns(f);
    if (columns.empty() || !tableExists(db, fileLabel(f))) continue;
    if (keysIgnoreBlanks(db, fileLabel(f), columns)) continue;
    KeyCollision found{fileLabel(f), {}};
    if (Status s = collisions(db, f, found); !s.ok()) return s;
    // 'A' and 'A ' are two keys before RTRIM and one after it, so the copy would break the new
    // key. The loop goes on with the other tables.
    if (!found.rows.empty()) {
      report.collisions.push_back(std::move(found));
      continue;
    }
    if (Status s = rebuild(db, f); !s.ok()) return s;
    report.migrated.push_back(fileLabel(f));
  }
  return Status::Ok();
}

}  // namespace ech31
