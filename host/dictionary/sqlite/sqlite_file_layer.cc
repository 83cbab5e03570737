/*
 * Runs the dictionary's reads, writes and transactions on one SQLite connection, through prepared
 * statements that are cached by their text and reset for reuse. A keyed read or a cursor inside a
 * transaction first looks among the kept rows, and otherwise steps its statement and keeps what it
 * read; a write forgets them before it runs. A transaction is a BEGIN IMMEDIATE with a savepoint
 * inside it, so that undoing the records can still leave the log lines written. Cursors stay one
 * step ahead of the caller, and an error met on that step waits for the following call.
 */
#include "host/dictionary/sqlite/sqlite_file_layer.h"

#include <sqlite3.h>

#include <cerrno>

#include "data/os_error.h"
#include "host/dictionary/sql/schema.h"
#include "host/dictionary/sql/statement_text.h"
#include "host/dictionary/sql/stored_value.h"
#include "host/dictionary/sqlite/commit_writes.h"
#include "host/dictionary/sqlite/key_migration.h"

namespace ech31 {
namespace {

// The wait outside beginTransaction, which puts its own busy handler in place for BEGIN and then
// sets this one again.
constexpr int kDefaultBusyMs = 5000;
// Every page a receipt changes is written to the journal and synced at its commit; a receipt
// changes a dozen or so pages in as many tables, each holding a few rows of it. Pages of
// 2,048 bytes halve what is written and synced per receipt against the usual 4,096, with
// trees still shallow.
constexpr const char* kNewPageSize = "PRAGMA page_size=2048";
// With pages of 2,048 bytes this is about 8 MB of WAL between checkpoints (4,000 x 2,048 =
// 8,192,000 bytes, frame headers apart).
constexpr int kCheckpointPages = 4000;

size_t idx(FileId f) {
  return static_cast<size_t>(f);
}

// See sqliteFailureReason.
std::string failureReason(sqlite3* db, int rc) {
  // SQLite does not keep the system's error of every failure (a failed COMMIT's, for one);
  // errno still holds it when this is called right after the failed call.
  const int kept = db ? sqlite3_system_errno(db) : 0;
  const int sys = kept != 0 ? kept : errno;
  // The low byte is the primary code: SQLITE_IOERR_FSYNC is 1034, that is 4 x 256 + 10, and 10 is
  // SQLITE_IOERR. Extended and plain codes therefore take the same case.
  switch (rc & 0xff) {
    case SQLITE_FULL:
      return "no queda espacio en el disco para la base de datos";
    case SQLITE_IOERR:
      return "error de lectura o escritura de la base de datos: " + osErrorText(sys);
    case SQLITE_CANTOPEN:
      return "no se puede abrir un archivo de la base de datos: " + osErrorText(sys);
    case SQLITE_READONLY:
      return "la base de datos es de solo lectura";
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return "no hay permiso para usar la base de datos";
    case SQLITE_CORRUPT:
      return "el archivo de la base de datos está dañado";
    case SQLITE_NOTADB:
      return "el archivo no es una base de datos SQLite";
    case SQLITE_NOMEM:
      return "no queda memoria";
    case SQLITE_TOOBIG:
      return "el valor es demasiado grande para la base de datos";
    case SQLITE_NOLFS:
      return "el sistema no admite archivos tan grandes";
    default:
      return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  }
}

// The name of a result code's primary code, as Status::state holds it ("SQLITE_FULL").
std::string resultCodeName(int rc) {
  // A code without a case of its own keeps its number: SQLITE_TOOBIG, 18, becomes "SQLITE_18".
  switch (rc & 0xff) {
    case SQLITE_BUSY:
      return "SQLITE_BUSY";
    case SQLITE_LOCKED:
      return "SQLITE_LOCKED";
    case SQLITE_FULL:
      return "SQLITE_FULL";
    case SQLITE_IOERR:
      return "SQLITE_IOERR";
    case SQLITE_CANTOPEN:
      return "SQLITE_CANTOPEN";
    case SQLITE_READONLY:
      return "SQLITE_READONLY";
    case SQLITE_PERM:
      return "SQLITE_PERM";
    case SQLITE_CORRUPT:
      return "SQLITE_CORRUPT";
    case SQLITE_NOTADB:
      return "SQLITE_NOTADB";
    case SQLITE_NOMEM:
      return "SQLITE_NOMEM";
    case SQLITE_CONSTRAINT:
      return "SQLITE_CONSTRAINT";
    default:
      return "SQLITE_" + std::to_string(rc & 0xff);
  }
}

// While opening, the likely causes are a wrong path, a wrong file or missing permissions, so these
// codes are worded for that moment; the others fall to failureReason, which also copes with a null
// `db`.
std::string openReason(sqlite3* db, int rc) {
  switch (rc & 0xff) {
    case SQLITE_CANTOPEN:
      return "no existe el archivo o su carpeta, o no hay permiso para abrirlo";
    case SQLITE_NOTADB:
      return "el archivo no es una base de datos SQLite";
    case SQLITE_PERM:
    case SQLITE_READONLY:
      return "no hay permiso para escribir en ella";
    default:
      return failureReason(db, rc);
  }
}

// Texts are bound as stored (without trailing blanks) and not copied: the caller keeps the
// text alive and unchanged until the statement has been stepped.
int bindStoredText(sqlite3_stmt* st, int i, std::string_view s) {
  s = trimRight(s);
  // SQLite binds NULL when the pointer is null, whatever the length. A view without data gets a
  // real pointer and length 0, and so stays a text.
  return sqlite3_bind_text(st, i, s.data() ? s.data() : "", static_cast<int>(s.size()),
                           SQLITE_STATIC);
}

// `v` must outlive the statement's step (a text is not copied).
int bindValue(sqlite3_stmt* st, int i, FieldKind kind, const FieldValue& v) {
  // The alternative held by `v` must be the one that belongs to `kind`, or std::get throws. Dates
  // and times travel as int64_t and are stored as text.
  switch (kind) {
    case FieldKind::Text:
      return bindStoredText(st, i, std::get<std::string>(v));
    case FieldKind::Integer:
      return sqlite3_bind_int64(st, i, std::get<int64_t>(v));
    case FieldKind::Real:
      return sqlite3_bind_double(st, i, std::get<double>(v));
    case FieldKind::Date:
    case FieldKind::Time: {
      const std::optional<std::string> s = storedDateTime(kind, std::get<int64_t>(v));
      if (!s) return sqlite3_bind_null(st, i);
      // `s` dies at the end of this case, before the statement is stepped, so SQLite has to take a
      // copy.
      return sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    }
  }
  return SQLITE_MISUSE;
}

// The record `rec` must stay unchanged until the statement has been stepped.
int bindField(sqlite3_stmt* st, int i, const FieldDesc& f, const void* rec) {
  // A text is bound straight from the record. Through f.get() it would be a temporary FieldValue,
  // gone when this function returns, while the binding still pointed at its characters. The other
  // kinds can take that way because SQLite copies what they bind.
  if (f.kind == FieldKind::Text) return bindStoredText(st, i, f.text(rec));
  return bindValue(st, i, f.kind, f.get(rec));
}

// Valid until the statement steps again or is reset.
std::string_view columnText(sqlite3_stmt* st, int col) {
  // The text is asked for before its length: sqlite3_column_text may convert the value, and
  // sqlite3_column_bytes then measures the converted form. A NULL column gives a null pointer,
  // hence an empty view.
  const unsigned char* p = sqlite3_column_text(st, col);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p),
                          static_cast<size_t>(sqlite3_column_bytes(st, col)));
}

// The type is read first, since asking for the text of a number may convert the column in place. A
// number meant for a text field, or a text found in a numeric field, is handed on as text; a text
// points into the statement and lasts until its next step or reset.
StoredValue storedValue(sqlite3_stmt* st, int col, FieldKind kind) {
  StoredValue v;
  const int type = sqlite3_column_type(st, col);
  if (type == SQLITE_NULL) return v;
  if (kind != FieldKind::Text && type == SQLITE_INTEGER) {
    v.kind = StoredValue::Kind::Integer;
    v.integer = sqlite3_column_int64(st, col);
  } else if (kind != FieldKind::Text && type == SQLITE_FLOAT) {
    v.kind = StoredValue::Kind::Real;
    v.real = sqlite3_column_double(st, col);
  } else {
    v.kind = StoredValue::Kind::Text;
    v.text = columnText(st, col);
  }
  return v;
}

// Process-wide: SQLite keeps no memory statistics (nothing reads them; keeping them takes a
// global lock on every allocation). SQLite takes settings only before its first use in the
// process, which may come from anywhere (the command line looks at a file before connecting),
// so this is set when the program starts.
[[maybe_unused]] const int kLibrarySettings = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

}  // namespace

std::unique_ptr<SqliteFileLayer> SqliteFileLayer::connect(const std::string& path, bool create,
                                                          Status& status) {
  sqlite3* db = nullptr;
  // NOMUTEX leaves out the connection's own lock, so only one thread at a time may use the
  // connection and its statements.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, commitWritesVfs());
  // The WAL is checkpointed every kCheckpointPages pages instead of SQLite's 1,000: a
  // checkpoint copies the pages changed since the last one and syncs the database file (and
  // the WAL's new start), in the commit that reaches the mark. A receipt changes the same
  // pages as the one before it (balances, numbering, the last leaf of each table), so the
  // rarer the checkpoint, the fewer pages it copies per receipt. A setting of the connection:
  // nothing in the file changes.
  const std::string setup =
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
      "PRAGMA temp_store=MEMORY; PRAGMA wal_autocheckpoint=" +
      std::to_string(kCheckpointPages) + "; SELECT count(*) FROM sqlite_master;";
  // A new database gets its page size before its first page is written (which turning WAL
  // on does); an existing one keeps its own.
  if (rc == SQLITE_OK && create) rc = sqlite3_exec(db, kNewPageSize, nullptr, nullptr, nullptr);
  // The busy timeout is set before the setup runs, so that turning WAL on waits for another
  // connection instead of failing at once. Opening alone does not read the file; the setup does,
  // and a file that is not a database is refused here rather than at the first read.
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kDefaultBusyMs);
    rc = sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    // The reason is taken from `db`, so the message is built before the handle is closed. SQLite
    // usually gives a handle even when opening failed, and it has to be closed; closing a null one
    // does nothing.
    status = {kDatabaseError, "no se puede abrir la base de datos " + path + ": " +
                                  openReason(db, sqlite3_extended_errcode(db))};
    sqlite3_close_v2(db);
    return nullptr;
  }
  status = Status::Ok();
  return std::unique_ptr<SqliteFileLayer>(new SqliteFileLayer(db));
}

SqliteFileLayer::~SqliteFileLayer() {
  // An open transaction is undone first, while the statements that this needs still exist. The
  // statements are finalized before the connection is closed, because sqlite3_close_v2 would
  // otherwise put off the real closing until the last of them is gone.
  if (inTx_) rollback();
  for (auto& [sql, p] : cache_) sqlite3_finalize(p->stmt);
  for (auto& [sql, p] : ownCache_) sqlite3_finalize(p->stmt);
  for (sqlite3_stmt* c : controls_) sqlite3_finalize(c);
  sqlite3_close_v2(db_);
}

// `rc` has to be an extended code for a duplicate key to be told from other constraints. A UNIQUE
// failure is 2067 and gives kDuplicateKey; a NOT NULL failure is 1299 and gives kDatabaseError.
// Both have 19 as primary code, so the state is SQLITE_CONSTRAINT for both.
Status SqliteFileLayer::dbError(int rc, std::string_view what) {
  int primary = rc & 0xff;
  std::string msg = failureReason(db_, rc);
  auto with = [rc](int code, std::string text) {
    Status s{code, std::move(text)};
    s.state = resultCodeName(rc);
    return s;
  };
  if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
    return result(with(kDuplicateKey, "CLAVE DUPLICADA EN " + std::string(what) + ": " + msg));
  }
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    return result(with(kBusy, "BASE DE DATOS OCUPADA EN " + std::string(what) + ": " + msg));
  }
  return result(
      with(kDatabaseError, "ERROR DE BASE DE DATOS EN " + std::string(what) + ": " + msg));
}

// Every parameter of a statement is bound again before each use, so bindings are not cleared.
SqliteFileLayer::Prepared* SqliteFileLayer::prepareIn(PreparedCache& cache, const std::string& sql,
                                                      Status& st) {
  auto it = cache.find(sql);
  if (it != cache.end()) {
    // A statement left in the middle of its rows refuses new bindings, so a cached one is reset
    // before it is handed out. Whoever was still reading from it loses its place; setSql takes
    // care of such cursors.
    sqlite3_reset(it->second->stmt);
    st = Status::Ok();
    return it->second.get();
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  // A text that is empty or only a comment prepares without an error but yields no statement, and
  // is refused as well.
  if (rc != SQLITE_OK || !stmt) {
    st = {kBadStatement, "SENTENCIA RECHAZADA: " + std::string(sqlite3_errmsg(db_))};
    sqlite3_finalize(stmt);
    return nullptr;
  }
  // SQLite prepares the first statement and points `tail` at what follows it. Only blanks may
  // follow: "SELECT 1; " is taken, "SELECT 1; SELECT 2" is refused instead of having its second
  // half dropped in silence.
  for (; tail && *tail; ++tail) {
    if (*tail != ' ' && *tail != '\t' && *tail != '\n' && *tail != '\r') {
      sqlite3_finalize(stmt);
      st = {kBadStatement, "SENTENCIA RECHAZADA: MÁS DE UNA SENTENCIA"};
      return nullptr;
    }
  }
  auto p = std::make_unique<Prepared>();
  p->stmt = stmt;
  // The Prepared lives on the heap and keeps its address while the cache grows; cursors,
  // tableCheck_ and the names made by readName rely on that address.
  Prepared* raw = p.get();
  cache.emplace(sql, std::move(p));
  st = Status::Ok();
  return raw;
}

const SqliteFileLayer::OwnStatement* SqliteFileLayer::own(Op op, FileId f, const RecordLayout& l,
                                                          const KeyDesc* key, Status& st) {
  const OwnStatement* o = own_.get(
      op, f, l, key, dialect_, st,
      [&](const std::string& sql, Status& failed) { return prepareIn(ownCache_, sql, failed); });
  // Bindings are refused on a statement that was stepped and not reset, so the caller gets it
  // ready to be bound.
  if (o && sqlite3_stmt_busy(o->p->stmt)) sqlite3_reset(o->p->stmt);
  return o;
}

// Builds the name a row is kept under: the addresses of the statement and of the layout, then the
// value of each bound field. The layout is part of it because kept values are taken back by
// position. The addresses make the name meaningful only within this layer's life.
void SqliteFileLayer::readName(const OwnStatement& o, const void* rec, std::string& out) {
  const RecordLayout& l = *o.layout;
  out.assign(reinterpret_cast<const char*>(&o.p), sizeof o.p);
  out.append(reinterpret_cast<const char*>(&o.layout), sizeof o.layout);
  for (int b : o.binds) {
    const FieldDesc& fd = l.fields[static_cast<size_t>(b)];
    if (fd.kind == FieldKind::Text) {
      // Trimmed as bindStoredText trims it, so "X" and "X  " share one kept row. The length goes
      // before the text to keep neighbours apart: "AB", "C" becomes 2 AB 1 C, whereas "A", "BC"
      // becomes 1 A 2 BC.
      const std::string_view t = trimRight(fd.text(rec));
      const uint32_t n = static_cast<uint32_t>(t.size());
      out.append(reinterpret_cast<const char*>(&n), sizeof n);
      out.append(t);
      continue;
    }
    const FieldValue v = fd.get(rec);
    if (fd.kind == FieldKind::Real) {
      const double d = std::get<double>(v);
      out.append(reinterpret_cast<const char*>(&d), sizeof d);
    } else {
      const int64_t n = std::get<int64_t>(v);
      out.append(reinterpret_cast<const char*>(&n), sizeof n);
    }
  }
}

unsigned SqliteFileLayer::dataVersion() {
  unsigned version = 0;
  // 0 stands for a version that could not be read; beginTransaction treats it as a change and
  // forgets the kept rows.
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) return 0;
  return version;
}

// Parameter i + 1 takes the field named by binds[i], since SQLite counts parameters from 1. Texts
// are not copied, so `rec` has to stay as it is until the step.
void SqliteFileLayer::bind(const OwnStatement& o, const void* rec) {
  const RecordLayout& l = *o.layout;
  for (size_t i = 0; i < o.binds.size(); ++i) {
    bindField(o.p->stmt, static_cast<int>(i + 1), l.fields[static_cast<size_t>(o.binds[i])], rec);
  }
}

// COMMIT is not tried when the RELEASE fails; the code returned is that of the first one to fail.
int SqliteFileLayer::releaseAndCommit() {
  int rc = control(kRelease);
  return rc == SQLITE_OK ? control(kCommit) : rc;
}

int SqliteFileLayer::control(Control c) {
  // The texts stand in the order of the Control values that index them, and a change to one needs
  // the same change to the other. IMMEDIATE takes the write lock at BEGIN, so a busy database
  // shows there and not halfway through a receipt.
  static constexpr const char* kText[kControls] = {
      "BEGIN IMMEDIATE", "SAVEPOINT comprobante",   "RELEASE comprobante",
      "COMMIT",          "ROLLBACK TO comprobante", "ROLLBACK"};
  sqlite3_stmt*& stmt = controls_[c];
  if (!stmt) {
    int rc = sqlite3_prepare_v3(db_, kText[c], -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      stmt = nullptr;
      return rc;
    }
  }
  int rc = sqlite3_step(stmt);
  // The reset lets the statement run again at its next use; the code returned is still the one the
  // step gave.
  sqlite3_reset(stmt);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Gives the statement back and empties the cursor, a waiting error included, so whoever still
// needs `pending` copies it first. Ending a cursor that is not open changes nothing.
void SqliteFileLayer::endCursor(Cursor& c) {
  if (c.p) {
    sqlite3_reset(c.p->stmt);
    c.p->inUse = false;
  }
  c.p = nullptr;
  c.hasRow = false;
  c.pending = Status::Ok();
  c.replay.reset();
  c.at = 0;
  c.mappedFor = nullptr;
  c.recording = false;
  c.recorded = {};
}

Status SqliteFileLayer::execute(const std::string& sql) {
  // The SQL may touch any table, and may have changed something before failing, so everything is
  // forgotten whatever comes of it.
  kept_.forgetAll();
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (err) sqlite3_free(err);
  if (rc != SQLITE_OK) return dbError(sqlite3_extended_errcode(db_), "SENTENCIA");
  return ok();
}

// Migration, new tables and added columns share one write transaction, and a failure in any of
// these steps rolls all of them back. `created` tells that at least one table was missing; columns
// added to an existing table are listed in report.added instead.
Status SqliteFileLayer::createTables(InitReport& report) {
  bool& created = report.created;
  created = false;
  if (inTx_) return alreadyInTransaction();
  if (Status s = execute("BEGIN IMMEDIATE"); !s.ok()) return s;
  // Keys are migrated before the tables are looked at, so the columns compared below are those of
  // the rebuilt tables.
  if (Status s = migrateSqliteKeys(db_, report); !s.ok()) {
    execute("ROLLBACK");
    return result(s);
  }
  for (int i = 0; i < kAllFiles; ++i) {
    FileId f = static_cast<FileId>(i);
    Status st;
    Prepared* p = prepareOwn("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", st);
    if (!p) {
      execute("ROLLBACK");
      return result({kDatabaseError, st.message});
    }
    sqlite3_bind_text(p->stmt, 1, fileLabel(f), -1, SQLITE_STATIC);
    bool exists = sqlite3_step(p->stmt) == SQLITE_ROW;
    sqlite3_reset(p->stmt);
    if (exists) {
      std::vector<std::string> columns;
      Prepared* info = prepareOwn(std::string("PRAGMA table_info(") + fileLabel(f) + ")", st);
      if (!info) {
        execute("ROLLBACK");
        return result({kDatabaseError, st.message});
      }
      while (sqlite3_step(info->stmt) == SQLITE_ROW)
        columns.emplace_back(columnText(info->stmt, 1));
      // The names have been copied out, and the statement is reset so that no read is open when an
      // ALTER TABLE runs.
      sqlite3_reset(info->stmt);
      for (const std::string& alter :
           addColumnStatements(f, SqlDialect::Sqlite, columns, report.added)) {
        if (Status s = execute(alter); !s.ok()) {
          execute("ROLLBACK");
          return result(s);
        }
      }
      continue;
    }
    if (Status s = execute(createTableStatement(f, SqlDialect::Sqlite)); !s.ok()) {
      execute("ROLLBACK");
      return result(s);
    }
    created = true;
  }
  return execute("COMMIT");
}

bool SqliteFileLayer::tableFound(FileId f, std::string& why) {
  // Preparing the check is enough, as SQLite refuses to prepare a statement on a table that does
  // not exist. Only a success is remembered: a table made later is found at the next call.
  if (!tableCheck_[idx(f)]) {
    Status st;
    Prepared* p = prepareOwn(tableCheckText(f), st);
    if (!p) {
      why = failureReason(db_, sqlite3_extended_errcode(db_));
      return false;
    }
    tableCheck_[idx(f)] = p;
  }
  return true;
}

// Reads the key from `buf` and writes the row found into the same buffer.
Status SqliteFileLayer::fetch(FileId f, const KeyDesc& key, RecordRef buf) {
  if (Status s = checkOpen(f); !s.ok()) return s;
  const RecordLayout& l = *buf.layout;
  Status st;
  const OwnStatement* o = own(Op::Fetch, f, l, &key, st);
  if (!o) return result({kDatabaseError, st.message});
  // Rows are kept only inside a transaction, where the write lock stops other connections from
  // changing them and beginTransaction has compared the data version. Outside one, each fetch runs
  // its statement.
  const bool keep = inTx_;
  if (keep) {
    readName(*o, buf.data, readName_);
    // Kept values go through takeFields as fresh ones do, so the outcome is the same without a
    // step.
    if (const KeptRows::Row* row = kept_.find(f, readName_)) {
      const RowFault fault =
          takeFields(f, l, buf.data, [&](size_t i, FieldKind) -> StoredValue { return (*row)[i]; });
      return rowRead(f, l, fault, buf.data);
    }
  }
  Prepared* p = o->p;
  bind(*o, buf.data);
  int rc = sqlite3_step(p->stmt);
  if (rc == SQLITE_ROW) {
    rowValues_.clear();
    const RowFault fault = takeFields(f, l, buf.data, [&](size_t i, FieldKind kind) {
      const StoredValue v = storedValue(p->stmt, static_cast<int>(i), kind);
      if (keep) rowValues_.push_back(v);
      return v;
    });
    // The texts in rowValues_ point into the statement, so they are copied by keep() before the
    // reset ends their life. A row with a value some field refused is not kept.
    if (keep && fault.fault == ValueFault::None) kept_.keep(f, readName_, rowValues_);
    sqlite3_reset(p->stmt);
    return rowRead(f, l, fault, buf.data);
  }
  Status out =
      rc == SQLITE_DONE ? notFound(f) : dbError(sqlite3_extended_errcode(db_), fileLabel(f));
  sqlite3_reset(p->stmt);
  // When no row is found, the fields outside the key are cleared, so the record does not show a
  // mixture of this key and earlier data. After a database error `buf` is left as it was.
  if (rc == SQLITE_DONE) clearAllBut(l, key, buf.data);
  return out;
}

Status SqliteFileLayer::setSql(FileId f, std::string_view statement) {
  if (Status s = checkOpen(f); !s.ok()) return s;
  Cursor& c = cursors_[idx(f)];
  endCursor(c);
  BoundStatement bs;
  if (Status s = bindLiterals(statement, SqlDialect::Sqlite, bs); !s.ok()) return result(s);
  if (inTx_) {
    // The name of the result is the statement's text followed by each literal with its length, so
    // that ("1", "23") and ("12", "3") stay apart. A result found under it is replayed without
    // preparing anything.
    c.statement = bs.sql;
    for (const std::string& v : bs.literals) {
      const uint32_t n = static_cast<uint32_t>(v.size());
      c.statement.append(reinterpret_cast<const char*>(&n), sizeof n);
      c.statement.append(v);
    }
    if ((c.replay = kept_.findResult(c.statement))) return ok();
  }
  Status st;
  Prepared* p = prepare(bs.sql, st);
  if (!p)
    return result({kBadStatement, st.message + " (" + std::string(statement.substr(0, 200)) + ")"});
  if (!sqlite3_stmt_readonly(p->stmt)) {
    return result({kBadStatement, "SENTENCIA RECHAZADA (SOLO SE ADMITE SELECT)"});
  }
  // Two cursors cannot share one prepared statement. If another file's cursor is reading from it,
  // that cursor is ended, and its next read answers that there are no more rows instead of
  // returning rows of the new selection.
  if (p->inUse) {
    for (Cursor& other : cursors_) {
      if (other.p == p) endCursor(other);
    }
  }
  for (size_t i = 0; i < bs.literals.size(); ++i) {
    const std::string& v = bs.literals[i];
    // `bs` ends with this call while the cursor goes on stepping, so the literals are copied by
    // SQLite.
    sqlite3_bind_text(p->stmt, static_cast<int>(i + 1), v.data(), static_cast<int>(v.size()),
                      SQLITE_TRANSIENT);
  }
  // The first row is fetched now: an error in running the statement belongs to this call, and
  // hasRow tells next() whether a row is already waiting.
  int rc = sqlite3_step(p->stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    Status e = dbError(sqlite3_extended_errcode(db_), fileLabel(f));
    sqlite3_reset(p->stmt);
    return e;
  }
  p->inUse = true;
  c.p = p;
  c.hasRow = rc == SQLITE_ROW;
  if (inTx_) {
    c.recording = true;
    // Any write or forgetting after this point moves the epoch on, and nextRecorded then gives up
    // the recording.
    c.epoch = kept_.epoch();
    const int n = sqlite3_column_count(p->stmt);
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(p->stmt, i);
      c.recorded.columns.emplace_back(name ? name : "");
    }
    // With no rows there will be no call to nextRecorded, so the empty result is complete and is
    // kept here.
    if (!c.hasRow) kept_.keepResult(c.statement, std::move(c.recorded));
  }
  return ok();
}

// Serves a cursor from a kept result. The cursor shares ownership of it, so a write that forgets
// the result does not take the rows away from a reading under way. `at` moves on before the fields
// are taken, so a row with a refused value is not given twice.
Status SqliteFileLayer::nextKept(FileId f, Cursor& c, RecordRef buf) {
  if (c.at >= c.replay->rows.size()) {
    endCursor(c);
    return noMoreRows(f);
  }
  if (c.mappedFor != buf.layout) {
    c.columns = matchColumns(*buf.layout, c.replay->columns);
    c.mappedFor = buf.layout;
  }
  const RecordLayout& l = *buf.layout;
  const KeptRows::Row& row = c.replay->rows[c.at++];
  const RowFault fault = takeColumns(f, l, c.columns, buf.data, [&](size_t col, FieldKind kind) {
    return KeptRows::asField(row[col], kind);
  });
  return rowRead(f, l, fault, buf.data);
}

// Every column is read as SQLite stores it (its type first, before a text is asked of a
// number), and the fields take their values from that copy, as a later reading of it will.
Status SqliteFileLayer::nextRecorded(FileId f, Cursor& c, RecordRef buf) {
  Prepared* p = c.p;
  const RecordLayout& l = *buf.layout;
  const size_t n = c.recorded.columns.size();
  rowValues_.assign(n, StoredValue{});
  for (size_t col = 0; col < n; ++col) {
    StoredValue& v = rowValues_[col];
    const int i = static_cast<int>(col);
    switch (sqlite3_column_type(p->stmt, i)) {
      case SQLITE_NULL:
        // Leaves the value as the Null set by the assign above, with no text asked for.
        continue;
      case SQLITE_INTEGER:
        v.kind = StoredValue::Kind::Integer;
        v.integer = sqlite3_column_int64(p->stmt, i);
        break;
      case SQLITE_FLOAT:
        v.kind = StoredValue::Kind::Real;
        v.real = sqlite3_column_double(p->stmt, i);
        break;
      default:
        v.kind = StoredValue::Kind::Text;
    }
    // Numbers get their text as well, because a later replay may read the column into a text
    // field.
    v.text = columnText(p->stmt, i);
  }
  // The row is copied before the step below, which ends the life of the column texts. `row` refers
  // to this copy and is not used after `recorded` is emptied.
  c.recorded.rows.push_back(KeptRows::rowOf(rowValues_));
  const KeptRows::Row& row = c.recorded.rows.back();
  const RowFault fault = takeColumns(f, l, p->columns, buf.data, [&](size_t col, FieldKind kind) {
    return KeptRows::asField(row[col], kind);
  });
  const int rc = sqlite3_step(p->stmt);
  c.hasRow = rc == SQLITE_ROW;
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    // The row in hand is still good, so the failure is stored, and next() reports it on the
    // following call.
    c.pending = {kDatabaseError, std::string("ERROR DE BASE DE DATOS EN ") + fileLabel(f) + ": " +
                                     failureReason(db_, sqlite3_extended_errcode(db_))};
    c.pending.state = resultCodeName(sqlite3_extended_errcode(db_));
  }
  // Gives up on a refused value, a failed step, a write made since setSql or a row too many: the
  // 257th ends the recording, 256 are still kept. The cursor itself goes on, and next() reads its
  // remaining rows without copying them.
  if (fault.fault != ValueFault::None || !c.pending.ok() || kept_.epoch() != c.epoch ||
      c.recorded.rows.size() > KeptRows::kResultRows) {
    c.recording = false;
    c.recorded = {};
  } else if (rc == SQLITE_DONE) {
    c.recording = false;
    kept_.keepResult(c.statement, std::move(c.recorded));
    c.recorded = {};
  }
  return rowRead(f, l, fault, buf.data);
}

Status SqliteFileLayer::next(FileId f, RecordRef buf) {
  if (Status s = checkOpen(f); !s.ok()) return s;
  Cursor& c = cursors_[idx(f)];
  if (c.replay) return nextKept(f, c, buf);
  if (!c.p || !c.hasRow) {
    // Copied before endCursor clears it. The error is thus reported once, and the calls after it
    // answer that there are no more rows.
    Status pending = c.pending;
    endCursor(c);
    if (!pending.ok()) return result(pending);
    return noMoreRows(f);
  }
  Prepared* p = c.p;
  // The match of columns to fields is kept with the statement and made again only when a record of
  // another layout is read.
  if (p->mappedFor != buf.layout) {
    std::vector<std::string> names;
    int n = sqlite3_column_count(p->stmt);
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(p->stmt, i);
      names.emplace_back(name ? name : "");
    }
    p->columns = matchColumns(*buf.layout, names);
    p->mappedFor = buf.layout;
  }
  if (c.recording) return nextRecorded(f, c, buf);
  const RecordLayout& l = *buf.layout;
  const RowFault fault = takeColumns(f, l, p->columns, buf.data, [&](size_t col, FieldKind kind) {
    return storedValue(p->stmt, static_cast<int>(col), kind);
  });
  // Stepping comes after the fields have taken their values, since it invalidates the column
  // texts. The row it reaches waits for the next call.
  int rc = sqlite3_step(p->stmt);
  c.hasRow = rc == SQLITE_ROW;
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    c.pending = {kDatabaseError, std::string("ERROR DE BASE DE DATOS EN ") + fileLabel(f) + ": " +
                                     failureReason(db_, sqlite3_extended_errcode(db_))};
    c.pending.state = resultCodeName(sqlite3_extended_errcode(db_));
  }
  return rowRead(f, l, fault, buf.data);
}

Status SqliteFileLayer::writeByKey(Op op, FileId f, ConstRecordRef buf) {
  kept_.forget(f);
  const RecordLayout& l = *buf.layout;
  Status st;
  const OwnStatement* o = own(op, f, l, nullptr, st);
  if (!o) return result({kDatabaseError, st.message});
  Prepared* p = o->p;
  bind(*o, buf.data);
  int rc = sqlite3_step(p->stmt);
  Status out;
  if (rc != SQLITE_DONE) {
    out = dbError(sqlite3_extended_errcode(db_), fileLabel(f));
  } else if (sqlite3_changes(db_) == 0) {
    out = notFound(f);
  } else {
    out = ok();
  }
  sqlite3_reset(p->stmt);
  return out;
}

// The parameters are numbered in the order of the text: the first logFields_ fields, the id when
// `withId`, then date, time, user and process. `idOut` is set only when the line was written.
Status SqliteFileLayer::insertLog(const LogLine& line, bool withId, int64_t* idOut) {
  const RecordLayout& l = fileLayout(FileId::RRU);
  // A log made before its later columns (CLAVE) takes the lines without them until `init`
  // adds them: a line is never lost for a column.
  auto statement = [&](size_t fields) { return logInsertText(l, fields, withId, dialect_); };
  Status st;
  Prepared* p = prepareOwn(statement(logFields_), st);
  // Tried with one field only when the full statement cannot be prepared. If that works,
  // logFields_ stays at 1 and later lines go straight to the short form; if not, the first error
  // is the one reported.
  if (!p && logFields_ > 1) {
    Status older;
    if ((p = prepareOwn(statement(1), older))) logFields_ = 1;
  }
  if (!p) return result({kDatabaseError, st.message});
  kept_.forget(FileId::RRU);
  int n = 1;
  for (size_t i = 0; i < logFields_; ++i) bindValue(p->stmt, n++, l.fields[i].kind, line.values[i]);
  if (withId) sqlite3_bind_int64(p->stmt, n++, line.id);
  bindStoredText(p->stmt, n++, line.fecha);
  bindStoredText(p->stmt, n++, line.hora);
  bindStoredText(p->stmt, n++, line.usuario);
  bindStoredText(p->stmt, n++, line.proceso);
  int rc = sqlite3_step(p->stmt);
  Status out = rc == SQLITE_DONE ? ok() : dbError(sqlite3_extended_errcode(db_), "RRU");
  if (rc == SQLITE_DONE && idOut) *idOut = sqlite3_last_insert_rowid(db_);
  sqlite3_reset(p->stmt);
  return out;
}

Status SqliteFileLayer::add(FileId f, ConstRecordRef buf) {
  if (Status s = checkOpen(f); !s.ok()) return s;
  const RecordLayout& l = *buf.layout;
  if (f == FileId::RRU) {
    const RecordLayout& log = fileLayout(FileId::RRU);
    LogLine line = logLine(log, buf.data, log.fields.size());
    Status s = insertLog(line, false, &line.id);
    // Remembered with its id even when the insert failed, so that ending the transaction without
    // its records can write the line again. Log lines are handled before the check for a spoiled
    // transaction and are therefore taken in one too.
    if (inTx_) txLog_.push_back(std::move(line));
    return s;
  }
  if (inTx_ && faults_.spoiled()) return result(faults_.fault());
  kept_.forget(f);
  Status st;
  const OwnStatement* o = own(Op::Insert, f, l, nullptr, st);
  if (!o) return result({kDatabaseError, st.message});
  Prepared* p = o->p;
  bind(*o, buf.data);
  int rc = sqlite3_step(p->stmt);
  Status out = rc == SQLITE_DONE ? ok() : dbError(sqlite3_extended_errcode(db_), fileLabel(f));
  sqlite3_reset(p->stmt);
  return out;
}

Status SqliteFileLayer::beginTransaction(std::span<const FileId>, std::chrono::milliseconds wait) {
  endAllCursors();
  turns_.beforeBegin(walTurnFd(db_));
  // A negative wait counts as 0. The handler set below replaces the connection's timeout, since
  // SQLite holds only one of the two, and it has the deadline to go by.
  turns_.arm(WriterTurns::Clock::now() + std::max(wait, std::chrono::milliseconds(0)));
  sqlite3_busy_handler(db_, &WriterTurns::busy, &turns_);
  int rc = control(kBegin);
  sqlite3_busy_timeout(db_, kDefaultBusyMs);
  turns_.afterBegin(rc == SQLITE_OK);
  if (rc != SQLITE_OK) {
    int ext = sqlite3_extended_errcode(db_);
    // Masked so that extended forms count as busy as well, such as SQLITE_BUSY_SNAPSHOT (517,
    // whose low byte is 5).
    if ((ext & 0xff) == SQLITE_BUSY || (ext & 0xff) == SQLITE_LOCKED) {
      return result({kBusy, "BASE DE DATOS OCUPADA: NO SE OBTUVO EL BLOQUEO EN " +
                                std::to_string(wait.count()) + " MS"});
    }
    return dbError(ext, "BEGIN");
  }
  // The snapshot is taken: a change made meanwhile by another connection shows here.
  if (const unsigned version = dataVersion(); version == 0 || version != keptVersion_) {
    kept_.forgetAll();
    keptVersion_ = version;
  }
  // The savepoint lies just inside the transaction: going back to it undoes every record while the
  // write lock stays held for the log lines. If it cannot be set, the transaction is undone and
  // the turn given up before returning.
  rc = control(kSavepoint);
  if (rc != SQLITE_OK) {
    Status e = dbError(sqlite3_extended_errcode(db_), "BEGIN");
    control(kRollback);
    turns_.ended();
    return e;
  }
  inTx_ = true;
  txLog_.clear();
  faults_.reset();
  return ok();
}

Status SqliteFileLayer::commitTransaction() {
  endAllCursors();
  int rc = control(kRelease);
  if (rc == SQLITE_OK && group_) {
    rc = control(kCommit);  // not synced: nothing may be held back from the file
  } else if (rc == SQLITE_OK) {
    // Lives only for this COMMIT, so that writes made after it go straight to the file.
    GatheredCommit gathered(db_);
    rc = control(kCommit);
  }
  if (rc == SQLITE_OK) {
    // This connection's own commit moves the data version on; what it wrote is forgotten.
    keptVersion_ = dataVersion();
    turns_.ended();
    inTx_ = false;
    txLog_.clear();
    return ok();
  }
  kept_.forgetAll();
  // Read before the rollback and the inserts below, which would put their own outcome in its
  // place.
  Status e = dbError(sqlite3_extended_errcode(db_), "COMMIT");
  // The receipt is lost; its log lines must not be.
  if (!sqlite3_get_autocommit(db_)) control(kRollback);
  // No transaction is open any more, so each line commits on its own and takes a new id. The turn
  // is given up after they are written.
  for (const LogLine& line : txLog_) insertLog(line, false, nullptr);
  turns_.ended();
  inTx_ = false;
  txLog_.clear();
  Status out{kDatabaseError, "NO SE PUDO CONFIRMAR LA TRANSACCIÓN: " + e.message};
  out.state = e.state;
  return result(out);
}

Status SqliteFileLayer::rollbackTransaction() {
  endAllCursors();
  kept_.forgetAll();
  inTx_ = false;
  std::vector<LogLine> lines = std::move(txLog_);
  txLog_.clear();
  Status out = Status::Ok();
  // SQLite leaves autocommit mode during a transaction, so being back in it means that SQLite has
  // already ended this one. ROLLBACK TO undoes the records but keeps both the transaction and its
  // savepoint open.
  if (!sqlite3_get_autocommit(db_) && control(kRollbackTo) == SQLITE_OK) {
    for (const LogLine& line : lines) {
      // Lines undone with ids 41 and 42 are put back as 41 and 42, which no other connection could
      // take under the lock. A line refused with its id is written with a new one.
      if (!insertLog(line, true, nullptr).ok()) insertLog(line, false, nullptr);
    }
    if (releaseAndCommit() == SQLITE_OK) {
      turns_.ended();
      return ok();
    }
    out = dbError(sqlite3_extended_errcode(db_), "ROLLBACK");
  }
  // The savepoint is gone (the database ended the transaction itself): undo everything and
  // write the log lines on their own.
  if (!sqlite3_get_autocommit(db_)) control(kRollback);
  for (const LogLine& line : lines) insertLog(line, false, nullptr);
  turns_.ended();
  // `out` is still Ok when the savepoint could not be used; the transaction has been undone all
  // the same, and that counts as success. Only a failed release or commit of the log lines is
  // reported.
  return out.ok() ? ok() : result(out);
}

Status SqliteFileLayer::setGroupCommit(bool on) {
  if (inTx_) return alreadyInTransaction();
  if (on == group_) return ok();
  if (!on) {
    // Commits made in group mode may not be on the disk yet, so they are synced before leaving it.
    // This has to come while group_ is still true, because barrier() does nothing otherwise.
    if (Status s = barrier(); !s.ok()) return s;
  }
  const char* pragma = on ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL";
  if (int rc = sqlite3_exec(db_, pragma, nullptr, nullptr, nullptr); rc != SQLITE_OK) {
    return dbError(sqlite3_extended_errcode(db_), "PRAGMA synchronous");
  }
  group_ = on;
  return ok();
}

Status SqliteFileLayer::barrier() {
  if (inTx_) return alreadyInTransaction();
  // Outside group mode each commit was synced as it was made, and nothing is left to wait for.
  if (!group_) return ok();
  if (int rc = syncWal(db_); rc != SQLITE_OK) {
    return result({kDatabaseError,
                   "NO SE PUDO ASEGURAR EN EL DISCO LO CONFIRMADO: " + failureReason(db_, rc)});
  }
  return ok();
}

std::string sqliteFailureReason(sqlite3* db, int rc) {
  return failureReason(db, rc);
}

}  // namespace ech31
