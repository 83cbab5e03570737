#include "host/dictionary/sqlite/sqlite_file_layer.h"

#include <sqlite3.h>

#include "data/date_time.h"
#include "host/dictionary/sql/schema.h"
#include "host/dictionary/sql/statement_text.h"

namespace ech31 {
namespace {

constexpr int kDefaultBusyMs = 5000;

size_t idx(FileId f) {
  return static_cast<size_t>(f);
}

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
      return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  }
}

int bindValue(sqlite3_stmt* st, int i, FieldKind kind, const FieldValue& v) {
  switch (kind) {
    case FieldKind::Text: {
      std::string s = storedText(std::get<std::string>(v));
      return sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    case FieldKind::Integer:
      return sqlite3_bind_int64(st, i, std::get<int64_t>(v));
    case FieldKind::Real:
      return sqlite3_bind_double(st, i, std::get<double>(v));
    case FieldKind::Date:
    case FieldKind::Time: {
      int64_t n = std::get<int64_t>(v);
      std::string s = kind == FieldKind::Date ? isoDate(Date{static_cast<int32_t>(n)})
                                              : isoTime(Time{static_cast<int32_t>(n)});
      if (n == 0 || s.empty()) return sqlite3_bind_null(st, i);
      return sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
  }
  return SQLITE_MISUSE;
}

int bindField(sqlite3_stmt* st, int i, const FieldDesc& f, const void* rec) {
  return bindValue(st, i, f.kind, f.get(rec));
}

std::string columnText(sqlite3_stmt* st, int col) {
  const unsigned char* p = sqlite3_column_text(st, col);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<size_t>(sqlite3_column_bytes(st, col)));
}

void readField(sqlite3_stmt* st, int col, const FieldDesc& f, void* rec) {
  const bool null = sqlite3_column_type(st, col) == SQLITE_NULL;
  switch (f.kind) {
    case FieldKind::Text:
      f.set(rec, columnText(st, col));
      break;
    case FieldKind::Integer:
      f.set(rec, static_cast<int64_t>(sqlite3_column_int64(st, col)));
      break;
    case FieldKind::Real:
      f.set(rec, sqlite3_column_double(st, col));
      break;
    case FieldKind::Date: {
      auto d = null ? std::nullopt : parseIsoDate(columnText(st, col));
      f.set(rec, static_cast<int64_t>(d ? d->day : 0));
      break;
    }
    case FieldKind::Time: {
      auto t = null ? std::nullopt : parseIsoTime(columnText(st, col));
      f.set(rec, static_cast<int64_t>(t ? t->t : 0));
      break;
    }
  }
}

std::string whereKey(const RecordLayout& l, const KeyDesc& k) {
  std::string s = " WHERE ";
  for (size_t i = 0; i < k.fields.size(); ++i) {
    const FieldDesc& f = l.fields[static_cast<size_t>(k.fields[i])];
    if (i) s += " AND ";
    s += f.name;
    s += (f.kind == FieldKind::Date || f.kind == FieldKind::Time) ? " IS ?" : " = ?";
  }
  return s;
}

}  // namespace

std::unique_ptr<SqliteFileLayer> SqliteFileLayer::connect(const std::string& path, bool create,
                                                          Status& status) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  const char* setup =
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA temp_store=MEMORY; "
      "SELECT count(*) FROM sqlite_master;";
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kDefaultBusyMs);
    rc = sqlite3_exec(db, setup, nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    status = {kDatabaseError, "no se puede abrir la base de datos " + path + ": " +
                                  openReason(db, sqlite3_extended_errcode(db))};
    sqlite3_close_v2(db);
    return nullptr;
  }
  status = Status::Ok();
  return std::unique_ptr<SqliteFileLayer>(new SqliteFileLayer(db));
}

SqliteFileLayer::~SqliteFileLayer() {
  if (inTx_) rollback();
  for (auto& [sql, p] : cache_) sqlite3_finalize(p->stmt);
  sqlite3_close_v2(db_);
}

Status SqliteFileLayer::result(Status s) {
  last_ = s;
  return s;
}

Status SqliteFileLayer::dbError(int rc, std::string_view what) {
  int primary = rc & 0xff;
  std::string msg = sqlite3_errmsg(db_);
  if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
    return result({kDuplicateKey, "CLAVE DUPLICADA EN " + std::string(what) + ": " + msg});
  }
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    return result({kBusy, "BASE DE DATOS OCUPADA EN " + std::string(what) + ": " + msg});
  }
  return result({kDatabaseError, "ERROR DE BASE DE DATOS EN " + std::string(what) + ": " + msg});
}

Status SqliteFileLayer::checkOpen(FileId f) {
  if (idx(f) >= open_.size() || !open_[idx(f)]) {
    return result({kFileNotOpen, "ARCHIVO NO ABIERTO: " +
                                     std::string(idx(f) < open_.size() ? fileLabel(f) : "?")});
  }
  return Status::Ok();
}

SqliteFileLayer::Prepared* SqliteFileLayer::prepare(const std::string& sql, Status& st) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    sqlite3_reset(it->second->stmt);
    sqlite3_clear_bindings(it->second->stmt);
    st = Status::Ok();
    return it->second.get();
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK || !stmt) {
    st = {kBadStatement, "SENTENCIA RECHAZADA: " + std::string(sqlite3_errmsg(db_))};
    sqlite3_finalize(stmt);
    return nullptr;
  }
  for (; tail && *tail; ++tail) {
    if (*tail != ' ' && *tail != '\t' && *tail != '\n' && *tail != '\r') {
      sqlite3_finalize(stmt);
      st = {kBadStatement, "SENTENCIA RECHAZADA: MÁS DE UNA SENTENCIA"};
      return nullptr;
    }
  }
  auto p = std::make_unique<Prepared>();
  p->stmt = stmt;
  Prepared* raw = p.get();
  cache_.emplace(sql, std::move(p));
  st = Status::Ok();
  return raw;
}

void SqliteFileLayer::endCursor(Cursor& c) {
  if (c.p) {
    sqlite3_reset(c.p->stmt);
    c.p->inUse = false;
  }
  c = Cursor{};
}

void SqliteFileLayer::endAllCursors() {
  for (Cursor& c : cursors_) endCursor(c);
}

Status SqliteFileLayer::execute(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (err) sqlite3_free(err);
  if (rc != SQLITE_OK) return dbError(sqlite3_extended_errcode(db_), "SENTENCIA");
  return ok();
}

Status SqliteFileLayer::createTables(bool& created) {
  created = false;
  if (inTx_) return result({kAlreadyInTransaction, "YA HAY UNA TRANSACCIÓN ABIERTA"});
  if (Status s = execute("BEGIN IMMEDIATE"); !s.ok()) return s;
  for (int i = 0; i < kAllFiles; ++i) {
    FileId f = static_cast<FileId>(i);
    Status st;
    Prepared* p = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", st);
    if (!p) {
      execute("ROLLBACK");
      return result({kDatabaseError, st.message});
    }
    sqlite3_bind_text(p->stmt, 1, fileLabel(f), -1, SQLITE_STATIC);
    bool exists = sqlite3_step(p->stmt) == SQLITE_ROW;
    sqlite3_reset(p->stmt);
    if (exists) continue;
    if (Status s = execute(createTableStatement(f, SqlDialect::Sqlite)); !s.ok()) {
      execute("ROLLBACK");
      return result(s);
    }
    created = true;
  }
  return execute("COMMIT");
}

Status SqliteFileLayer::open(FileId f) {
  if (idx(f) >= open_.size()) return checkOpen(f);
  Status st;
  Prepared* p = prepare(std::string("SELECT 1 FROM ") + fileLabel(f) + " LIMIT 0", st);
  if (!p) {
    return result({kDatabaseError, std::string("NO SE PUEDE ABRIR EL ARCHIVO ") + fileLabel(f) +
                                       ": " + sqlite3_errmsg(db_)});
  }
  open_[idx(f)] = true;
  return ok();
}

Status SqliteFileLayer::use(FileId f) {
  return open(f);
}

Status SqliteFileLayer::close(FileId f) {
  if (Status s = checkOpen(f); !s.ok()) return s;
  endCursor(cursors_[idx(f)]);
  open_[idx(f)] = false;
  return ok();
}

Status SqliteFileLayer::fetch(FileId f, const KeyDesc& key, RecordRef buf) {
  if (Status s = checkOpen(f); !s.ok()) return s;
  const RecordLayout& l = *buf.layout;
  std::string sql = "SELECT " + columnList(l) + " FROM " + fileLabel(f) + whereKey(l, key);
  Status st;
  Prepared* p = prepare(sql, st);
  if (!p) return result({kDatabaseError, st.message});
  for (size_t i = 0; i < key.fields.size(); ++i) {
    bindField(p->stmt, static_cast<int>(i + 1), l.fields[static_cast<size_t>(key.fields[i])],
              buf.data);
  }
  int rc = sqlite3_step(p->stmt);
  if (rc == SQLITE_ROW) {
    for (size_t i = 0; i < l.fields.size(); ++i) {
      readField(p->stmt, static_cast<int>(i), l.fields[i], buf.data);
    }
    sqlite3_reset(p->stmt);
    return ok();
  }
  Status out = rc == SQLITE_DONE
                   ? result({kNotFound, std::string("REGISTRO NO ENCONTRADO EN ") + fileLabel(f)})
                   : dbError(sqlite3_extended_errcode(db_), fileLabel(f));
  sqlite3_reset(p->stmt);
  if (rc == SQLITE_DONE) clearAllBut(l, key, buf.data);
  return out;
}

Status SqliteFileLayer::setSql(FileId f, std::string_view statement) {
  if (Status s = checkOpen(f); !s.ok()) return s;
  Cursor& c = cursors_[idx(f)];
  endCursor(c);
  BoundStatement bs;
  if (Status s = bindLiterals(statement, SqlDialect::Sqlite, bs); !s.ok()) return result(s);
  Status st;
  Prepared* p = prepare(bs.sql, st);
  if (!p)
    return result({kBadStatement, st.message + " (" + std::string(statement.substr(0, 200)) + ")"});
  if (!sqlite3_stmt_readonly(p->stmt)) {
    return result({kBadStatement, "SENTENCIA RECHAZADA (SOLO SE ADMITE SELECT)"});
  }
  if (p->inUse) {
    for (Cursor& other : cursors_) {
      if (other.p == p) endCursor(other);
    }
  }
  for (size_t i = 0; i < bs.literals.size(); ++i) {
    const std::string& v = bs.literals[i];
    sqlite3_bind_text(p->stmt, static_cast<int>(i + 1), v.data(), static_cast<int>(v.size()),
                      SQLITE_TRANSIENT);
  }
  int rc = sqlite3_step(p->stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    Status e = dbError(sqlite3_extended_errcode(db_), fileLabel(f));
    sqlite3_reset(p->stmt);
    return e;
  }
  p->inUse = true;
  c.p = p;
  c.hasRow = rc == SQLITE_ROW;
  return ok();
}

Status SqliteFileLayer::next(FileId f, RecordRef buf) {
  if (Status s = checkOpen(f); !s.ok()) return s;
  Cursor& c = cursors_[idx(f)];
  if (!c.p || !c.hasRow) {
    Status pending = c.pending;
    endCursor(c);
    if (!pending.ok()) return result(pending);
    return result({kNoRow, std::string("NO HAY MÁS FILAS EN ") + fileLabel(f)});
  }
  Prepared* p = c.p;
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
  const RecordLayout& l = *buf.layout;
  for (size_t col = 0; col < p->columns.fieldOfColumn.size(); ++col) {
    int fi = p->columns.fieldOfColumn[col];
    if (fi >= 0)
      readField(p->stmt, static_cast<int>(col), l.fields[static_cast<size_t>(fi)], buf.data);
  }
  for (size_t fi : p->columns.missing) clearField(l, fi, buf.data);
  int rc = sqlite3_step(p->stmt);
  c.hasRow = rc == SQLITE_ROW;
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    c.pending = {kDatabaseError, std::string("ERROR DE BASE DE DATOS EN ") + fileLabel(f) + ": " +
                                     sqlite3_errmsg(db_)};
  }
  return ok();
}

Status SqliteFileLayer::update(FileId f, ConstRecordRef buf) {
  if (Status s = checkOpen(f); !s.ok()) return s;
  const RecordLayout& l = *buf.layout;
  if (l.keys.empty() || l.keys[0].fields.empty()) {
    return result({kBadStatement, std::string("EL ARCHIVO ") + fileLabel(f) +
                                      " NO TIENE LLAVE PRIMARIA PARA ACTUALIZAR"});
  }
  std::string sql = std::string("UPDATE ") + fileLabel(f) + " SET ";
  for (size_t i = 0; i < l.fields.size(); ++i) {
    if (i) sql += ", ";
    sql += l.fields[i].name;
    sql += " = ?";
  }
  sql += whereKey(l, l.keys[0]);
  Status st;
  Prepared* p = prepare(sql, st);
  if (!p) return result({kDatabaseError, st.message});
  int n = 1;
  for (const FieldDesc& fd : l.fields) bindField(p->stmt, n++, fd, buf.data);
  for (int k : l.keys[0].fields)
    bindField(p->stmt, n++, l.fields[static_cast<size_t>(k)], buf.data);
  int rc = sqlite3_step(p->stmt);
  Status out;
  if (rc != SQLITE_DONE) {
    out = dbError(sqlite3_extended_errcode(db_), fileLabel(f));
  } else if (sqlite3_changes(db_) == 0) {
    out = result({kNotFound, std::string("REGISTRO NO ENCONTRADO EN ") + fileLabel(f)});
  } else {
    out = ok();
  }
  sqlite3_reset(p->stmt);
  return out;
}

Status SqliteFileLayer::remove(FileId f, ConstRecordRef buf) {
  if (Status s = checkOpen(f); !s.ok()) return s;
  const RecordLayout& l = *buf.layout;
  if (l.keys.empty() || l.keys[0].fields.empty()) {
    return result({kBadStatement, std::string("EL ARCHIVO ") + fileLabel(f) +
                                      " NO TIENE LLAVE PRIMARIA PARA BORRAR"});
  }
  std::string sql = std::string("DELETE FROM ") + fileLabel(f) + whereKey(l, l.keys[0]);
  Status st;
  Prepared* p = prepare(sql, st);
  if (!p) return result({kDatabaseError, st.message});
  int n = 1;
  for (int k : l.keys[0].fields)
    bindField(p->stmt, n++, l.fields[static_cast<size_t>(k)], buf.data);
  int rc = sqlite3_step(p->stmt);
  Status out;
  if (rc != SQLITE_DONE) {
    out = dbError(sqlite3_extended_errcode(db_), fileLabel(f));
  } else if (sqlite3_changes(db_) == 0) {
    out = result({kNotFound, std::string("REGISTRO NO ENCONTRADO EN ") + fileLabel(f)});
  } else {
    out = ok();
  }
  sqlite3_reset(p->stmt);
  return out;
}

Status SqliteFileLayer::insertLog(const LogLine& line, bool withId, int64_t* idOut) {
  const RecordLayout& l = fileLayout(FileId::RRU);
  std::string sql = "INSERT INTO RRU (" + columnList(l) + ", " + (withId ? "ID, " : "") +
                    "FECHA, HORA, USUARIO, PROCESO) VALUES (";
  size_t count = l.fields.size() + (withId ? 5 : 4);
  for (size_t i = 0; i < count; ++i) sql += i ? ", ?" : "?";
  sql += ')';
  Status st;
  Prepared* p = prepare(sql, st);
  if (!p) return result({kDatabaseError, st.message});
  int n = 1;
  for (size_t i = 0; i < l.fields.size(); ++i)
    bindValue(p->stmt, n++, l.fields[i].kind, line.values[i]);
  if (withId) sqlite3_bind_int64(p->stmt, n++, line.id);
  bindValue(p->stmt, n++, FieldKind::Text, line.fecha);
  bindValue(p->stmt, n++, FieldKind::Text, line.hora);
  bindValue(p->stmt, n++, FieldKind::Text, line.usuario);
  bindValue(p->stmt, n++, FieldKind::Text, line.proceso);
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
    LogLine line;
    for (const FieldDesc& fd : fileLayout(FileId::RRU).fields)
      line.values.push_back(fd.get(buf.data));
    line.fecha = isoDate(today());
    line.hora = isoTime(timeOfDay());
    line.usuario = ctx_.user;
    line.proceso = ctx_.process;
    Status s = insertLog(line, false, &line.id);
    if (inTx_) txLog_.push_back(std::move(line));
    return s;
  }
  std::string sql =
      std::string("INSERT INTO ") + fileLabel(f) + " (" + columnList(l) + ") VALUES (";
  for (size_t i = 0; i < l.fields.size(); ++i) sql += i ? ", ?" : "?";
  sql += ')';
  Status st;
  Prepared* p = prepare(sql, st);
  if (!p) return result({kDatabaseError, st.message});
  int n = 1;
  for (const FieldDesc& fd : l.fields) bindField(p->stmt, n++, fd, buf.data);
  int rc = sqlite3_step(p->stmt);
  Status out = rc == SQLITE_DONE ? ok() : dbError(sqlite3_extended_errcode(db_), fileLabel(f));
  sqlite3_reset(p->stmt);
  return out;
}

Status SqliteFileLayer::begin(std::span<const FileId> files, std::chrono::milliseconds wait) {
  if (inTx_) return result({kAlreadyInTransaction, "YA HAY UNA TRANSACCIÓN ABIERTA"});
  for (FileId f : files) {
    if (Status s = checkOpen(f); !s.ok()) return s;
  }
  endAllCursors();
  sqlite3_busy_timeout(db_, static_cast<int>(std::max<int64_t>(0, wait.count())));
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_busy_timeout(db_, kDefaultBusyMs);
  if (rc != SQLITE_OK) {
    int ext = sqlite3_extended_errcode(db_);
    if ((ext & 0xff) == SQLITE_BUSY || (ext & 0xff) == SQLITE_LOCKED) {
      return result({kBusy, "BASE DE DATOS OCUPADA: NO SE OBTUVO EL BLOQUEO EN " +
                                std::to_string(wait.count()) + " MS"});
    }
    return dbError(ext, "BEGIN");
  }
  rc = sqlite3_exec(db_, "SAVEPOINT comprobante", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    Status e = dbError(sqlite3_extended_errcode(db_), "BEGIN");
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return e;
  }
  inTx_ = true;
  txLog_.clear();
  return ok();
}

Status SqliteFileLayer::commit() {
  if (!inTx_) return result({kNotInTransaction, "NO HAY TRANSACCIÓN ABIERTA"});
  endAllCursors();
  int rc = sqlite3_exec(db_, "RELEASE comprobante; COMMIT", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    inTx_ = false;
    txLog_.clear();
    return ok();
  }
  Status e = dbError(sqlite3_extended_errcode(db_), "COMMIT");
  // The receipt is lost; its log lines must not be.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  for (const LogLine& line : txLog_) insertLog(line, false, nullptr);
  inTx_ = false;
  txLog_.clear();
  return result({kDatabaseError, "NO SE PUDO CONFIRMAR LA TRANSACCIÓN: " + e.message});
}

Status SqliteFileLayer::rollback() {
  if (!inTx_) return result({kNotInTransaction, "NO HAY TRANSACCIÓN ABIERTA"});
  endAllCursors();
  inTx_ = false;
  std::vector<LogLine> lines = std::move(txLog_);
  txLog_.clear();
  Status out = Status::Ok();
  if (!sqlite3_get_autocommit(db_) &&
      sqlite3_exec(db_, "ROLLBACK TO comprobante", nullptr, nullptr, nullptr) == SQLITE_OK) {
    for (const LogLine& line : lines) {
      if (!insertLog(line, true, nullptr).ok()) insertLog(line, false, nullptr);
    }
    if (sqlite3_exec(db_, "RELEASE comprobante; COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
      return ok();
    }
    out = dbError(sqlite3_extended_errcode(db_), "ROLLBACK");
  }
  // The savepoint is gone (the database ended the transaction itself): undo everything and
  // write the log lines on their own.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  for (const LogLine& line : lines) insertLog(line, false, nullptr);
  return out.ok() ? ok() : result(out);
}

}  // namespace ech31
