/*
 * Reads and writes the dictionary's records through libpq while keeping round trips few. BEGIN,
 * and writes whose effect on the row can be foreseen, are held back and travel with the next
 * statement that needs an answer, or with COMMIT. A failure among them is therefore found late: it
 * is kept in broken_, and later work in the transaction gets that error. Rows read or written in a
 * transaction are remembered to answer repeated reads, so a write must first drop what it makes
 * stale. The error log has its own connection, so its lines outlive a rollback.
 */
#include "host/dictionary/postgres/postgres_file_layer.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "data/text.h"
#include "host/dictionary/postgres/key_migration.h"
#include "host/dictionary/postgres/server_messages.h"
#include "host/dictionary/sql/schema.h"
#include "host/dictionary/sql/statement_text.h"
#include "host/dictionary/sql/stored_value.h"
#include "host/dictionary/url_display.h"

namespace ech31 {
namespace {

// Applied with SET LOCAL next to BEGIN, so it bounds the statements of a transaction and ends with
// it.
constexpr int kStatementTimeoutMs = 60000;

size_t idx(FileId f) {
  return static_cast<size_t>(f);
}

// Swallows the server's notices, which libpq would otherwise print on stderr.
void quietNotices(void*, const char*) {}

// "30 S", or "500 MS" for a wait below a second or not a whole number of them.
std::string waitText(std::chrono::milliseconds wait) {
  const auto ms = wait.count();
  return ms >= 1000 && ms % 1000 == 0 ? std::to_string(ms / 1000) + " S"
                                      : std::to_string(ms) + " MS";
}

// Every setting that changes how values cross, pinned on each connection whatever the
// server, the database, the role or PGOPTIONS set: amounts in their exact shortest form (a
// low extra_float_digits rounds them), dates as YYYY-MM-DD, texts in UTF-8 with backslashes
// as plain characters, and the tables found where `init` creates them (the server's default
// path), not in a schema a setting puts first.
constexpr const char* kSessionSettings =
    "SET extra_float_digits = 3; SET datestyle = 'ISO, YMD'; SET intervalstyle = 'postgres'; "
    "SET client_encoding = 'UTF8'; SET standard_conforming_strings = on; "
    "SET search_path = \"$user\", public; SET client_min_messages = warning";

std::string trimmedMessage(const char* m) {
  std::string s = m ? m : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string orEmpty(const char* s) {
  return s ? s : "";
}

// libpq's connection messages run over several lines ("...failed: Connection refused\n\tIs
// the server running..."): one line, for a log line.
std::string oneLine(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n') {
      out += s[i];
      continue;
    }
    while (i + 1 < s.size() && (s[i + 1] == '\t' || s[i + 1] == ' ')) ++i;
    out += ' ';
  }
  return out;
}

// Returns a connection with the session settings applied, owned by the caller, or null with the
// reason in `st`. A connection that fails half way is finished here. The URL and the server's text
// go through the masking functions before they enter a message.
PGconn* openConnection(const std::string& url, Status& st) {
  PGconn* c = PQconnectdb(url.c_str());
  if (!c || PQstatus(c) != CONNECTION_OK) {
    // PQconnectdb gives null only when it cannot allocate the connection object; otherwise the
    // connection itself holds the message.
    std::string why = "sin memoria";
    if (c) {
      why = connectionFaultText({oneLine(trimmedMessage(PQerrorMessage(c))), orEmpty(PQhost(c)),
                                 orEmpty(PQport(c)), orEmpty(PQuser(c)), orEmpty(PQdb(c))});
    }
    st = {kDatabaseError,
          "no se puede abrir la base de datos " + maskUrl(url) + ": " + maskSecrets(why, url)};
    PQfinish(c);
    return nullptr;
  }
  PQsetNoticeProcessor(c, quietNotices, nullptr);
  // PQexec runs the whole list and returns the last result, or the error that stopped it, so one
  // check covers all the settings.
  PGresult* r = PQexec(c, kSessionSettings);
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  if (!ok) {
    st = {kDatabaseError, "no se puede preparar la conexión a " + maskUrl(url) + ": " +
                              maskSecrets(trimmedMessage(PQerrorMessage(c)), url)};
    PQfinish(c);
    return nullptr;
  }
  st = Status::Ok();
  return c;
}

// Gives a value as the text sent to the server; an empty optional is sent as SQL NULL. The variant
// must hold the type that `kind` implies, with dates and times as int64_t, because std::get throws
// otherwise.
std::optional<std::string> paramOf(FieldKind kind, const FieldValue& v) {
  switch (kind) {
    case FieldKind::Text:
      return storedText(std::get<std::string>(v));
    case FieldKind::Integer:
      return std::to_string(std::get<int64_t>(v));
    case FieldKind::Real:
      return realText(std::get<double>(v));
    case FieldKind::Date:
    case FieldKind::Time:
      return storedDateTime(kind, std::get<int64_t>(v));
  }
  return std::nullopt;
}

// For a non-null column the text is a view into the libpq result, not a copy: it must be used
// before that result is cleared. SQL NULL gives the default StoredValue.
StoredValue storedValue(PGresult* r, int row, int col) {
  StoredValue v;
  if (PQgetisnull(r, row, col)) return v;
  v.kind = StoredValue::Kind::Text;
  v.text = std::string_view(PQgetvalue(r, row, col), static_cast<size_t>(PQgetlength(r, row, col)));
  return v;
}

constexpr const char* kStepSavepoint = "SAVEPOINT ech31_paso";
constexpr const char* kStepRelease = "RELEASE SAVEPOINT ech31_paso";
// A transaction-level advisory lock has no unlock statement: the server drops it at the commit or
// rollback.
constexpr const char* kStepKeyLock = "SELECT pg_advisory_xact_lock($1::int4, $2::int4)";
const std::string kBegin = "BEGIN";

// Whether a table is as `init` makes it, for the writes that may be queued: a plain table with
// one unique index (its primary key), no trigger, rule, check, exclusion or foreign key, no row
// security, its columns of the types `init` gives them without a length and with a collation
// that tells texts apart byte by byte (so equal keys are equal texts), none NOT NULL that a
// write may leave empty (no default, or a date or time, sent as NULL when empty), and this
// role may insert and update it.
constexpr const char* kPlainTable =
    "SELECT c.relkind = 'r' AND NOT c.relrowsecurity"
    " AND (SELECT count(*) FROM pg_index i WHERE i.indrelid = c.oid AND i.indisunique) = 1"
    " AND NOT EXISTS (SELECT 1 FROM pg_trigger t WHERE t.tgrelid = c.oid)"
    " AND NOT EXISTS (SELECT 1 FROM pg_rewrite w WHERE w.ev_class = c.oid)"
    " AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conrelid = c.oid"
    " AND k.contype IN ('c', 'f', 'x', 't'))"
    " AND NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0"
    " AND NOT a.attisdropped AND (a.atttypmod <> -1 OR a.attgenerated <> ''"
    " OR a.atttypid NOT IN ('varchar'::regtype, 'bpchar'::regtype, 'text'::regtype,"
    " 'int4'::regtype, 'int8'::regtype, 'float8'::regtype, 'date'::regtype, 'time'::regtype)"
    " OR a.attcollation NOT IN (0, 100, 950, 951)"
    " OR (a.attnotnull AND (NOT a.atthasdef OR a.atttypid IN ('date'::regtype, "
    "'time'::regtype)))))"
    " AND has_table_privilege(c.oid, 'INSERT') AND has_table_privilege(c.oid, 'UPDATE')"
    " FROM pg_class c WHERE c.oid = to_regclass($1::text)";

// Parameters as one text, to find a read or a row again.
std::string joined(const std::vector<std::optional<std::string>>& params) {
  // The length before each value keeps different lists apart: "ab", "c" gives "2:ab1:c" and "a",
  // "bc" gives "1:a2:bc". NULL gives "-", which differs from the empty text's "0:".
  std::string s;
  for (const auto& p : params) {
    if (p) {
      s += std::to_string(p->size());
      s += ':';
      s += *p;
    } else {
      s += '-';
    }
  }
  return s;
}

// A statement as bindLiterals gave it (its runs of blanks already one space) without the
// blank a trailing one left: statements that differ only in their spacing are prepared, and
// read, once.
std::string withoutTrailingBlank(std::string sql) {
  if (!sql.empty() && sql.back() == ' ') sql.pop_back();
  return sql;
}

// The deleter of the shared results: a result may be held by a cursor and by the remembered reads
// at once, and the last holder frees it.
void clearResult(PGresult* r) {
  PQclear(r);
}

// What a keyed read adds when the open transaction writes its file: the row is locked until
// the commit or rollback, so a read-then-write of a row shared by several runs (a balance,
// the numbering) waits for the other writer and then reads what it committed. Rows no other
// run wants are not waited for; a row not found is not locked.
// What a statement needs of its table, for the message when the server refuses it: its verb,
// and UPDATE for a read that locks its rows.
const char* privilegeOf(const std::string& sql) {
  size_t i = 0;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  // Only the statement's letters are turned to upper case, so the verbs given here must be in
  // upper case already.
  auto startsWith = [&](const char* verb) {
    const size_t n = std::strlen(verb);
    if (sql.size() - i < n) return false;
    for (size_t k = 0; k < n; ++k) {
      if (std::toupper(static_cast<unsigned char>(sql[i + k])) != verb[k]) return false;
    }
    return true;
  };
  if (startsWith("INSERT")) return "INSERT";
  if (startsWith("UPDATE")) return "UPDATE";
  if (startsWith("DELETE")) return "DELETE";
  if (startsWith("SELECT"))
    return sql.find(" FOR UPDATE") != std::string::npos ? "UPDATE" : "SELECT";
  return "";
}

}  // namespace

// Returns null with the reason in `status` when the connection cannot be opened or prepared. The
// layer takes the connection over and finishes it in its destructor; it needs the URL later, to
// reopen a lost connection and to open the error log's.
std::unique_ptr<PostgresFileLayer> PostgresFileLayer::connect(const std::string& url,
                                                              Status& status) {
  PGconn* c = openConnection(url, status);
  if (!c) return nullptr;
  return std::unique_ptr<PostgresFileLayer>(new PostgresFileLayer(c, url));
}

// Works on a connection of its own and in one transaction: PostgreSQL undoes table changes too, so
// an error at the last table also takes back the first. Key columns are migrated first; then each
// file's table is created when missing, or given the columns it lacks.
Status PostgresFileLayer::createTables(const std::string& url, InitReport& report) {
  bool& created = report.created;
  created = false;
  Status st;
  PGconn* c = openConnection(url, st);
  if (!c) return st;
  // The message is built first, because its fields point into `r` and the ROLLBACK replaces the
  // connection's error text. The connection is finished here as well, so the caller has to return
  // at once.
  auto fail = [&](PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    ServerFault fault{orEmpty(state), primary ? primary : trimmedMessage(PQerrorMessage(c)),
                      r ? orEmpty(PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL)) : "", "",
                      orEmpty(PQuser(c))};
    Status e{kDatabaseError,
             "NO SE PUDIERON CREAR LAS TABLAS: " + maskSecrets(serverFaultText(fault), url)};
    PQclear(r);
    PQclear(PQexec(c, "ROLLBACK"));
    PQfinish(c);
    return e;
  };
  PGresult* r = PQexec(c, "BEGIN");
  if (PQresultStatus(r) != PGRES_COMMAND_OK) return fail(r);
  PQclear(r);
  if (Status s = migratePostgresKeys(c, report); !s.ok()) {
    PQclear(PQexec(c, "ROLLBACK"));
    PQfinish(c);
    return s;
  }
  for (int i = 0; i < kAllFiles; ++i) {
    FileId f = static_cast<FileId>(i);
    std::string name = fileLabel(f);
    // The second query below compares names exactly, and the server stores unquoted names folded
    // to lower case.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const char* values[1] = {name.c_str()};
    // to_regclass answers NULL for a missing table, where naming the table directly would raise an
    // error and abort the transaction.
    r = PQexecParams(c, "SELECT to_regclass($1::text) IS NOT NULL", 1, nullptr, values, nullptr,
                     nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) return fail(r);
    bool exists = std::strcmp(PQgetvalue(r, 0, 0), "t") == 0;
    PQclear(r);
    if (exists) {
      r = PQexecParams(c,
                       "SELECT column_name FROM information_schema.columns WHERE table_schema = "
                       "current_schema() AND table_name = $1::text",
                       1, nullptr, values, nullptr, nullptr, 0);
      if (PQresultStatus(r) != PGRES_TUPLES_OK) return fail(r);
      std::vector<std::string> columns;
      for (int row = 0; row < PQntuples(r); ++row) columns.push_back(PQgetvalue(r, row, 0));
      PQclear(r);
      for (const std::string& alter :
           addColumnStatements(f, SqlDialect::Postgres, columns, report.added)) {
        r = PQexec(c, alter.c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK) return fail(r);
        PQclear(r);
      }
      continue;
    }
    r = PQexec(c, createTableStatement(f, SqlDialect::Postgres).c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) return fail(r);
    PQclear(r);
    created = true;
  }
  r = PQexec(c, "COMMIT");
  // COMMIT in a transaction already aborted is not an error to libpq: the command succeeds with
  // the tag ROLLBACK. Only the tag tells that the tables were kept.
  bool committed =
      PQresultStatus(r) == PGRES_COMMAND_OK && std::strcmp(PQcmdStatus(r), "COMMIT") == 0;
  if (!committed) return fail(r);
  PQclear(r);
  PQfinish(c);
  return Status::Ok();
}

// The rollback comes first so that its trip is in the counts. When ECH31_PG_ROUND_TRIPS names a
// file, one line of totals is appended to it; a file that cannot be opened is passed over.
PostgresFileLayer::~PostgresFileLayer() {
  if (inTx_) rollback();
  endAllCursors();
  if (const char* path = std::getenv("ECH31_PG_ROUND_TRIPS"); path && *path) {
    if (FILE* out = std::fopen(path, "a")) {
      std::fprintf(out, "round_trips %ld statements %ld commits %ld\n", trips_.roundTrips,
                   trips_.statements, trips_.commits);
      std::fclose(out);
    }
  }
  PQfinish(conn_);
  if (logConn_) PQfinish(logConn_);
}

// Turns a failure into the layer's Status, with the SQLSTATE in `state`. `r` may be null when no
// answer came: the connection's own message is used then. The result stays the caller's to clear.
// `classCode` says whose statement it was: with kBadStatement, a refusal of its text or a missing
// privilege is reported under that code.
Status PostgresFileLayer::errorOf(PGconn* c, PGresult* r, std::string_view what, int classCode,
                                  std::string_view privilege) {
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  std::string code = state ? state : "";
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  ServerFault fault{code, primary ? primary : trimmedMessage(PQerrorMessage(c)),
                    r ? orEmpty(PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL)) : "",
                    std::string(privilege), orEmpty(PQuser(c))};
  // Spanish first, the server's own words after it; no password of the URL in either.
  std::string msg = maskSecrets(serverFaultText(fault), url_);
  std::string where(what);
  // A connection libpq found cut carries no code from the server.
  if (code.empty() && PQstatus(c) == CONNECTION_BAD) code = "08006";
  auto with = [&code](int ec, std::string text) {
    Status s{ec, std::move(text)};
    s.state = code;
    return s;
  };
  // A missing privilege names the table and the user itself.
  if (isPrivilegeFault(code))
    return with(classCode == kBadStatement ? kBadStatement : kDatabaseError, msg);
  if (code == "23505") return with(kDuplicateKey, "CLAVE DUPLICADA EN " + where + ": " + msg);
  // An expired lock wait, a cancelled statement (the statement timeout cancels too) and a deadlock
  // share one code, so callers test for kBusy alone; `state` still tells them apart.
  if (code == "55P03" || code == "57014" || code == "40P01") {
    return with(kBusy, "BASE DE DATOS OCUPADA EN " + where + ": " + msg);
  }
  // A syntax error, 42601, is a rejected statement under kBadStatement; the same state under
  // kDatabaseError falls through to the general database error.
  if (code.starts_with("42") && classCode == kBadStatement) {
    return with(kBadStatement, "SENTENCIA RECHAZADA: " + msg);
  }
  if (PQstatus(c) == CONNECTION_BAD) {
    return with(kDatabaseError,
                "SE PERDIÓ LA CONEXIÓN CON LA BASE DE DATOS EN " + where + ": " + msg);
  }
  return with(kDatabaseError, "ERROR DE BASE DE DATOS EN " + where + ": " + msg);
}

// Runs text without parameters and tells only whether it succeeded. If BEGIN is still waiting, it
// is sent first with the queued writes: a savepoint outside a transaction block would be refused.
// A failure among those leaves its reason in broken_ and the text is not run.
bool PostgresFileLayer::simple(const char* sql) {
  if (beginPending_ && inTx_) {
    std::vector<PipelineStep> steps;
    std::vector<std::vector<const char*>> values;
    sendQueued(steps, values);
    std::vector<PGresult*> results;
    exchange(conn_, steps, results, trips_, lockWaitObserver_, kLockWaitTold);
    readQueued(results);
    if (!broken_.ok()) return false;
  }
  ++trips_.roundTrips;
  // Semicolons separate statements here, so "A; B" counts as two.
  trips_.statements += 1 + std::count(sql, sql + std::strlen(sql), ';');
  PGresult* r = PQexec(conn_, sql);
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  return ok;
}

Status PostgresFileLayer::paramsValid(const Params& params, int code) {
  for (const auto& p : params) {
    // Parameters are passed as C strings without lengths, so a zero byte would silently cut the
    // value short. Invalid UTF-8 would be refused by the server, and inside a transaction that
    // error would abort it.
    if (p && (!isValidUtf8(*p) || p->find('\0') != std::string::npos)) {
      return {code, "TEXTO NO ADMITIDO POR LA BASE DE DATOS (UTF-8 NO VÁLIDO O BYTE CERO)"};
    }
  }
  return Status::Ok();
}

// Prepares a text once for each cache and returns the same object afterwards. The cache owns it
// through a unique_ptr, so the pointer survives further insertions and is good until the cache is
// cleared. Cursors, own statements and queued writes hold such pointers.
PostgresFileLayer::Prepared* PostgresFileLayer::prepare(PGconn* c, PreparedCache& cache,
                                                        const std::string& sql, int classCode,
                                                        Status& st) {
  auto it = cache.find(sql);
  if (it != cache.end()) {
    st = Status::Ok();
    return it->second.get();
  }
  // In PostgreSQL a failed command aborts the whole transaction. The savepoint confines a rejected
  // PREPARE to itself, so the work done before it is kept. The log's connection has no transaction
  // open and needs none.
  const bool guard = inTx_ && c == conn_;
  if (guard && !simple(kStepSavepoint)) {
    st = errorOf(c, nullptr, "PREPARE", kDatabaseError);
    return nullptr;
  }
  auto p = std::make_unique<Prepared>();
  p->name = "ech31_" + std::to_string(nextName_++);
  p->privilege = privilegeOf(sql);
  // The prepare and the describe take one trip each; the savepoint's trips are counted in
  // simple().
  if (c == conn_) trips_.roundTrips += 2;
  PGresult* r = PQprepare(c, p->name.c_str(), sql.c_str(), 0, nullptr);
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  if (!ok) st = errorOf(c, r, "PREPARE", classCode);
  PQclear(r);
  if (ok) {
    // The column names are learned here, before a row is read: next() matches them to the record's
    // fields and keepWritten() names its columns with them.
    r = PQdescribePrepared(c, p->name.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (ok) {
      for (int i = 0; i < PQnfields(r); ++i) p->columns.emplace_back(PQfname(r, i));
    } else {
      st = errorOf(c, r, "PREPARE", kDatabaseError);
    }
    PQclear(r);
  }
  if (guard) simple(ok ? kStepRelease : kStepUndo);
  if (!ok) return nullptr;
  Prepared* raw = p.get();
  cache.emplace(sql, std::move(p));
  st = Status::Ok();
  return raw;
}

// Finds the layer's own statement for an operation, file, layout and key, calling back to prepare
// it when needed. It is classed kDatabaseError, because the caller did not write its text and
// should not be told that a statement of theirs was bad.
const PostgresFileLayer::OwnStatement* PostgresFileLayer::own(Op op, FileId f,
                                                              const RecordLayout& l,
                                                              const KeyDesc* key, Status& st) {
  return own_.get(op, f, l, key, dialect_, st, [&](const std::string& sql, Status& failed) {
    return prepare(conn_, cache_, sql, kDatabaseError, failed);
  });
}

// The values follow o.binds, the order of the statement's parameters, and not the order of the
// record's fields. Texts lose their trailing blanks, so "AB" and "AB  " make the same parameter
// and later the same read key.
PostgresFileLayer::Params PostgresFileLayer::paramsOf(const OwnStatement& o, const void* rec) {
  Params params;
  params.reserve(o.binds.size());
  for (int i : o.binds) {
    const FieldDesc& fd = o.layout->fields[static_cast<size_t>(i)];
    if (fd.kind == FieldKind::Text) {
      params.emplace_back(std::string(trimRight(fd.text(rec))));
    } else {
      params.push_back(paramOf(fd.kind, fd.get(rec)));
    }
  }
  return params;
}

// A primary key read is named by the key alone, which is also how writes name their row, so a
// write can find and drop it. Other reads carry the statement's name in front, as in
// "ech31_7|2:10", because the same value means something else under another key.
std::string PostgresFileLayer::readKeyOf(const OwnStatement& o, const Params& params,
                                         bool byPrimary) {
  return byPrimary ? joined(params) : o.p->name + '|' + joined(params);
}

// Runs a prepared statement and returns its result, owned by the caller, or null with `st` set.
// With nothing to send along it is a plain PQexecPrepared; otherwise it joins a pipeline. `guard`
// counts only inside a transaction on the main connection, and lets the transaction survive the
// statement's failure. `keyLock` holds the two values of the advisory lock to take first.
PGresult* PostgresFileLayer::run(PGconn* c, const Prepared& p, const Params& params, bool guard,
                                 std::string_view what, Status& st,
                                 const std::vector<const char*>* keyLock) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& v : params) values.push_back(v ? v->c_str() : nullptr);
  const bool main = c == conn_;
  if (main && inTx_ && !broken_.ok()) {
    st = broken_;
    return nullptr;
  }
  guard = guard && inTx_ && main;
  if (!main || (!guard && queued_.empty() && !beginPending_ && !keyLock)) {
    if (main) {
      ++trips_.roundTrips;
      ++trips_.statements;
    }
    PGresult* r = PQexecPrepared(c, p.name.c_str(), static_cast<int>(values.size()), values.data(),
                                 nullptr, nullptr, 0);
    if (!succeeded(r)) {
      st = errorOf(c, r, what, kBadStatement, p.privilege);
      PQclear(r);
      return nullptr;
    }
    st = Status::Ok();
    return r;
  }
  // The queued writes, then the savepoint, the statement and the release, in one round trip.
  // A failed statement makes the server skip the release; the savepoint is then rolled back
  // to and released.
  std::vector<PipelineStep> steps;
  std::vector<std::vector<const char*>> queuedValues;
  sendQueued(steps, queuedValues);
  const size_t first = steps.size();
  // Goes before the savepoint: a lock taken after it would be released by rolling back to it.
  if (keyLock) steps.push_back({PipelineStep::Kind::Prepared, kKeyLockName, nullptr, *keyLock});
  if (guard) steps.push_back({PipelineStep::Kind::Prepared, kSavepointName, nullptr, {}});
  steps.push_back({PipelineStep::Kind::Prepared, p.name.c_str(), nullptr, values});
  if (guard) steps.push_back({PipelineStep::Kind::Prepared, kReleaseName, nullptr, {}});
  std::vector<PGresult*> results;
  exchange(c, steps, results, trips_, lockWaitObserver_, kLockWaitTold);
  readQueued(results);
  PGresult* lock = keyLock ? results[first] : nullptr;
  const size_t own = first + (keyLock ? 1 : 0);
  PGresult* savepoint = guard ? results[own] : nullptr;
  // A reference to the slot: the result handed to the caller is replaced by null there, so the
  // clearing loop below does not free it.
  PGresult*& statement = results[own + (guard ? 1 : 0)];
  PGresult* out = nullptr;
  // Checked in the order sent. After a failure the later steps come back merely as aborted, so the
  // first one that failed holds the real cause.
  if (!broken_.ok()) {
    st = broken_;
  } else if (keyLock && !succeeded(lock)) {
    st = errorOf(c, lock, what, kDatabaseError);
  } else if (guard && !succeeded(savepoint)) {
    st = errorOf(c, savepoint, what, kDatabaseError);
  } else if (!succeeded(statement)) {
    st = errorOf(c, statement, what, kBadStatement, p.privilege);
    if (guard) simple(kStepUndo);
  } else {
    st = Status::Ok();
    out = statement;
    statement = nullptr;
  }
  // Starts at `first` because readQueued() has already cleared the results before it.
  for (size_t i = first; i < results.size(); ++i) PQclear(results[i]);
  return out;
}

// Adds the waiting BEGIN and the queued writes to `steps`, which must be empty, since readQueued()
// counts its results from index 0. The steps point into beginSql_ and queued_, so neither may
// change until the exchange is over. A call is followed by the exchange and then by readQueued(),
// which empties the queue.
void PostgresFileLayer::sendQueued(std::vector<PipelineStep>& steps,
                                   std::vector<std::vector<const char*>>& values) {
  sentBegin_ = 0;
  if (beginPending_) {
    for (const std::string& sql : beginSql_) {
      steps.push_back({PipelineStep::Kind::Text, nullptr, sql.c_str(), {}});
    }
    sentBegin_ = beginSql_.size();
    beginPending_ = false;
  }
  values.resize(queued_.size());
  for (size_t i = 0; i < queued_.size(); ++i) {
    for (const auto& v : queued_[i].params) values[i].push_back(v ? v->c_str() : nullptr);
    steps.push_back({PipelineStep::Kind::Prepared, queued_[i].p->name.c_str(), nullptr, values[i]});
  }
}

// Takes the results that belong to sendQueued()'s steps, clears them and keeps the first failure
// in broken_. With 3 BEGIN steps and 2 queued writes those are results 0 to 4; the caller's own
// start at 5 and stay its to clear.
void PostgresFileLayer::readQueued(const std::vector<PGresult*>& results) {
  for (size_t i = 0; i < sentBegin_; ++i) {
    if (broken_.ok() && !succeeded(results[i])) {
      broken_ = errorOf(conn_, results[i], "BEGIN", kDatabaseError);
    }
    PQclear(results[i]);
  }
  for (size_t i = 0; i < queued_.size(); ++i) {
    PGresult* r = results[sentBegin_ + i];
    if (broken_.ok()) {
      const FileId f = queued_[i].f;
      if (!succeeded(r)) {
        broken_ = errorOf(conn_, r, fileLabel(f), kDatabaseError, queued_[i].p->privilege);
        // Not a duplicate for the caller to resolve: the add it made went through.
        if (broken_.code == kDuplicateKey) broken_.code = kDatabaseError;
      } else if (queued_[i].op == Op::Update && std::strcmp(PQcmdTuples(r), "0") == 0) {
        // The caller was told the update had succeeded when it was queued, because the row was
        // known to be there. That answer cannot be taken back, so an update that touched no row
        // fails the transaction.
        broken_ = {kDatabaseError, std::string("ERROR DE BASE DE DATOS EN ") + fileLabel(f) +
                                       ": EL REGISTRO ACTUALIZADO YA NO ESTABA"};
      }
    }
    PQclear(r);
  }
  queued_.clear();
}

// Decides whether a write may wait for the next exchange. True means the caller is told at once
// that it succeeded, so the transaction must already know that the key is missing, for an add, or
// that the row is there, for an update. False changes nothing and leaves the caller to send the
// write itself.
bool PostgresFileLayer::queue(FileId f, Op op, const RecordLayout& l, const void* rec,
                              const Prepared& p, const Params& params) {
  if (!inTx_ || !broken_.ok() || l.keys.empty()) return false;
  const std::string key = keyText(l, l.keys[0].fields, rec);
  auto& rows = known_[idx(f)].rows;
  if (op == Op::Insert) {
    // A key found missing is not locked: another run may add it first, and the duplicate is
    // the caller's to see at once, unless no other run can take the key (heldKeys) and this
    // transaction found it missing.
    if (!(heldKeys_[idx(f)] || keyLocked(f)) || !knownMissing(f, key)) return false;
    queued_.push_back({&p, params, f, op, key});
    // From here the key counts as present although the server has not seen it yet: a second add of
    // it is not queued, so its duplicate is reported by the server at once.
    rows[key] = true;
    written(f, &key);
    return true;
  }
  if (!locked_[idx(f)] || op != Op::Update) return false;
  for (size_t k = 1; k < l.keys.size(); ++k) {
    // The new values could collide in that other key, which what is known of the primary key
    // cannot foretell.
    if (l.keys[k].unique) return false;
  }
  auto it = rows.find(key);
  if (it == rows.end() || !it->second) return false;
  // The transaction is already open here, so this only recalls an earlier answer. A table not yet
  // asked about counts as not plain and its updates go out at once.
  if (!plainTable(f)) return false;
  // An update of a row whose update waits still sets every column the first one set: it
  // takes its place.
  auto earlier = std::find_if(queued_.begin(), queued_.end(), [&](const Queued& q) {
    return q.op == Op::Update && q.f == f && q.p == &p && q.key == key;
  });
  if (earlier != queued_.end()) {
    earlier->params = params;
  } else {
    queued_.push_back({&p, params, f, op, key});
  }
  written(f, &key);
  return true;
}

bool PostgresFileLayer::keyLocked(FileId f) const {
  return locked_[idx(f)] && keyLocks_[idx(f)];
}

// The pair for the advisory lock: the first number tells the file, so file index 3 gives
// kKeyLockClass + 3, and the second is the key's hash cut to the int4 the statement takes. Two
// keys with the same hash share a lock, which costs a needless wait but never lets two runs hold
// the same key.
std::array<std::string, 2> PostgresFileLayer::keyLockOf(FileId f, const std::string& key) {
  return {std::to_string(kKeyLockClass + static_cast<int32_t>(idx(f))),
          std::to_string(static_cast<int32_t>(textHash(key)))};
}

// What writes and fetches recorded in `rows` comes before a kept read. A key that appears in
// neither is unknown, which is not the same as missing, so the answer is false.
bool PostgresFileLayer::knownMissing(FileId f, const std::string& key) const {
  const Known& known = known_[idx(f)];
  if (auto row = known.rows.find(key); row != known.rows.end()) return !row->second;
  auto read = known.byKey.find(key);
  return read != known.byKey.end() && PQntuples(read->second.res.get()) == 0;
}

// Builds a libpq result by hand with the row just written, so the next fetch by primary key takes
// it from memory as if the server had sent it. This only saves a trip: each early return leaves
// that fetch to ask the server. It has to run after queue(), whose call to written() drops what
// was kept for the key.
void PostgresFileLayer::keepWritten(FileId f, const RecordLayout& l, const OwnStatement& write,
                                    const Params& params, const void* rec) {
  // Must be the operation that fetch() will choose, since fetch() accepts a kept read only if it
  // came from the same prepared statement. If none was prepared yet, nothing is kept.
  const Op read = locked_[idx(f)] ? Op::FetchForUpdate : Op::Fetch;
  const OwnStatement* fetch = nullptr;
  for (const OwnStatement& o : own_.of(f)) {
    if (o.op == read && o.layout == &l && o.key == l.keys[0].fields) fetch = &o;
  }
  if (!fetch || fetch->p->columns.size() != l.fields.size()) return;
  // A receipt writes a few rows; a transaction that writes thousands (the marking of a batch's
  // vouchers) reads none of them back: memory stays bounded.
  if (keptWritten_ >= kMaxKeptWritten) return;
  ++keptWritten_;
  SharedResult r(PQmakeEmptyPGresult(conn_, PGRES_TUPLES_OK), clearResult);
  if (!r) return;
  std::vector<PGresAttDesc> columns(l.fields.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    // Format 0 marks the values as text, the form the other results have. libpq copies the names,
    // so the cast only satisfies its signature.
    columns[i] = {const_cast<char*>(fetch->p->columns[i].c_str()), 0, 0, 0, 0, -1, -1};
  }
  if (!PQsetResultAttrs(r.get(), static_cast<int>(columns.size()), columns.data())) return;
  for (size_t i = 0; i < l.fields.size(); ++i) {
    auto at = std::find(write.binds.begin(), write.binds.end(), static_cast<int>(i));
    // A field that the write does not set has a value unknown here, so the whole row is given up
    // rather than kept with a gap.
    if (at == write.binds.end()) return;
    const std::optional<std::string>& v = params[static_cast<size_t>(at - write.binds.begin())];
    const int col = static_cast<int>(i);
    // PQsetvalue copies the bytes and takes length -1 as SQL NULL.
    const bool set =
        v ? PQsetvalue(r.get(), 0, col, const_cast<char*>(v->data()), static_cast<int>(v->size()))
          : PQsetvalue(r.get(), 0, col, nullptr, -1);
    if (!set) return;
  }
  known_[idx(f)].byKey[keyText(l, l.keys[0].fields, rec)] = {fetch->p, r};
}

// Drops the remembered reads that a write may have changed. In a plain table, a write by key
// touches that key's row alone: after writing "2:10", the read kept for "2:11" stays. In other
// tables a trigger or rule could touch more rows, so all of the file's go, as they do with a null
// key. Reads by other keys and SELECT results are dropped in either case, as the row may have
// entered or left them.
void PostgresFileLayer::written(FileId f, const std::string* key) {
  Known& k = known_[idx(f)];
  if (key && plain_[idx(f)] > 0) {
    k.byKey.erase(*key);
  } else {
    k.byKey.clear();
  }
  k.reads.clear();
  selected_.clear();
}

// Clears what belongs to a single transaction, both when one starts and when one ends: rows
// remembered from an earlier one may have been changed since by other connections. It neither
// touches inTx_ nor talks to the server.
void PostgresFileLayer::forgetTransaction() {
  beginPending_ = false;
  keptWritten_ = 0;
  queued_.clear();
  broken_ = Status::Ok();
  locked_.fill(false);
  heldKeys_.fill(false);
  keyLocks_.fill(false);
  for (Known& k : known_) {
    k.rows.clear();
    k.byKey.clear();
    k.reads.clear();
    k.failed.clear();
  }
  selected_.clear();
}

// The answer is kept as 1 for plain, -1 for not plain and 0 for not asked yet. Inside a
// transaction nothing is asked, and 0 then reads as not plain. A failed query or a missing table
// is kept as -1, which only means that writes are sent at once and reads forgotten more widely.
bool PostgresFileLayer::plainTable(FileId f) {
  if (plain_[idx(f)] != 0 || inTx_) return plain_[idx(f)] > 0;
  std::string name = fileLabel(f);
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const char* values[1] = {name.c_str()};
  ++trips_.roundTrips;
  PGresult* r = PQexecParams(conn_, kPlainTable, 1, nullptr, values, nullptr, nullptr, 0);
  const bool plain = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 &&
                     std::strcmp(PQgetvalue(r, 0, 0), "t") == 0;
  PQclear(r);
  plain_[idx(f)] = plain ? 1 : -1;
  return plain;
}

// Names a row by the key fields in its record. For the primary key the text must equal what
// readKeyOf() gives, with texts trimmed and values joined in key order, or writes and reads of one
// row would not find each other. A text key "A1 " followed by the integer 7 gives "2:A11:7".
std::string PostgresFileLayer::keyText(const RecordLayout& l, const std::vector<int>& fields,
                                       const void* rec) {
  Params params;
  for (int i : fields) {
    const FieldDesc& fd = l.fields[static_cast<size_t>(i)];
    if (fd.kind == FieldKind::Text) {
      params.emplace_back(std::string(trimRight(fd.text(rec))));
    } else {
      params.push_back(paramOf(fd.kind, fd.get(rec)));
    }
  }
  return joined(params);
}

// Lets go of the cursor's share of the result; the same rows may still be held in selected_ for a
// repeated SELECT.
void PostgresFileLayer::endCursor(Cursor& c) {
  c = Cursor{};
}

// Preparing the check makes the server resolve the names in it without reading a row. Asking
// plainTable() here, outside a transaction, stores the answer that queue() can only look up later.
bool PostgresFileLayer::tableFound(FileId f, std::string& why) {
  Status st;
  if (!prepare(conn_, cache_, tableCheckText(f), kDatabaseError, st)) {
    why = st.message;
    return false;
  }
  plainTable(f);
  return true;
}

// Reads the row named by the key fields in `buf` into `buf`. In a transaction, four things are
// tried in order: a failure kept for this very read, the error of a broken transaction, a
// remembered result, and last the server. A row not found is remembered too, so asking again costs
// no trip.
Status PostgresFileLayer::fetch(FileId f, const KeyDesc& key, RecordRef buf) {
  if (Status s = checkOpen(f); !s.ok()) return s;
  const RecordLayout& l = *buf.layout;
  Status st;
  const Op read = inTx_ && locked_[idx(f)] ? Op::FetchForUpdate : Op::Fetch;
  const OwnStatement* o = own(read, f, l, &key, st);
  if (!o) return result(st);
  Params params = paramsOf(*o, buf.data);
  if (!paramsValid(params, kDatabaseError).ok()) {
    // No stored record can hold such a key.
    clearAllBut(l, key, buf.data);
    return notFound(f);
  }
  Known& known = known_[idx(f)];
  const bool byPrimary = !l.keys.empty() && l.keys[0].fields == o->key;
  // Reads by the primary key are kept by its value, the others by statement and parameters.
  const std::string readKey = inTx_ ? readKeyOf(*o, params, byPrimary) : std::string();
  if (inTx_) {
    if (auto it = known.failed.find(readKey); it != known.failed.end()) return result(it->second);
  }
  if (inTx_ && !broken_.ok()) return result(broken_);
  auto& reads = byPrimary ? known.byKey : known.reads;
  SharedResult r;
  if (inTx_) {
    auto it = reads.find(readKey);
    // The key alone does not say how the row was read: one kept by a statement without the row
    // lock, or for another layout, is not reused, and the row is read again.
    if (it != reads.end() && it->second.p == o->p) r = it->second.res;
  }
  if (!r) {
    // A key of a file whose missing rows this transaction adds is locked before it is read.
    std::array<std::string, 2> lockKey;
    std::vector<const char*> lockValues;
    const bool lock = inTx_ && byPrimary && keyLocked(f);
    if (lock) {
      lockKey = keyLockOf(f, readKey);
      lockValues = {lockKey[0].c_str(), lockKey[1].c_str()};
    }
    r = SharedResult(
        run(conn_, *o->p, params, false, fileLabel(f), st, lock ? &lockValues : nullptr),
        clearResult);
    if (!r) return result(st);
  }
  auto keep = [&] { reads[readKey] = {o->p, r}; };
  // This is what queue() relies on later: false can let an add wait, true an update.
  if (inTx_ && byPrimary) known.rows[readKey] = PQntuples(r.get()) > 0;
  if (PQntuples(r.get()) == 0) {
    if (inTx_) keep();
    clearAllBut(l, key, buf.data);
    return notFound(f);
  }
  const RowFault fault = takeFields(f, l, buf.data, [&](size_t i, FieldKind) {
    return storedValue(r.get(), 0, static_cast<int>(i));
  });
  // Only a row whose fields all converted is kept. One with a fault is dropped even if it came
  // from memory, so the next fetch asks the server again.
  if (inTx_ && fault.fault == ValueFault::None) keep();
  if (inTx_ && fault.fault != ValueFault::None) reads.erase(readKey);
  return rowRead(f, l, fault, buf.data);
}

// Runs a SELECT and leaves the file's cursor before its first row. The whole result arrives here,
// so next() never goes to the server. A file has one cursor, and a new statement ends the previous
// one even if it then fails. In a transaction the same statement with the same values reuses its
// rows until a write clears selected_.
Status PostgresFileLayer::setSql(FileId f, std::string_view statement) {
  if (Status s = checkOpen(f); !s.ok()) return s;
  Cursor& c = cursors_[idx(f)];
  endCursor(c);
  Params params;
  std::string readKey;
  Status st;
  Prepared* p = selectStatement(statement, params, readKey, st);
  if (!p) return result(st);
  SharedResult r;
  if (inTx_) {
    if (auto it = selected_.find(readKey); it != selected_.end()) r = it->second;
  }
  if (!r) {
    // Guarded by a savepoint because the text comes from the caller: an error in it must not cost
    // the transaction its earlier work.
    r = SharedResult(run(conn_, *p, params, true, fileLabel(f), st), clearResult);
    if (!r) return result(st);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
      return result({kBadStatement, "SENTENCIA RECHAZADA (SOLO SE ADMITE SELECT)"});
    }
    if (inTx_) selected_.emplace(readKey, r);
  }
  c.res = r;
  c.p = p;
  c.row = 0;
  return ok();
}

// Literals are taken out of the text as parameters, so a condition = 5 and the same condition = 6
// share one prepared statement. `readKey` puts the values back next to the statement's name, which
// keeps their results apart in selected_.
PostgresFileLayer::Prepared* PostgresFileLayer::selectStatement(std::string_view statement,
                                                                Params& params,
                                                                std::string& readKey, Status& st) {
  BoundStatement bs;
  if (st = bindLiterals(statement, SqlDialect::Postgres, bs); !st.ok()) return nullptr;
  params.assign(bs.literals.begin(), bs.literals.end());
  if (st = paramsValid(params, kBadStatement); !st.ok()) return nullptr;
  if (inTx_ && !broken_.ok()) {
    st = broken_;
    return nullptr;
  }
  Prepared* p = prepare(conn_, cache_, withoutTrailingBlank(std::move(bs.sql)), kBadStatement, st);
  if (p) readKey = p->name + '|' + joined(params);
  return p;
}

// Copies the cursor's current row into `buf` and moves on. After the last row the cursor is
// emptied, so further calls, like a call without a statement, report that there are no more rows.
Status PostgresFileLayer::next(FileId f, RecordRef buf) {
  if (Status s = checkOpen(f); !s.ok()) return s;
  Cursor& c = cursors_[idx(f)];
  if (!c.res || c.row >= PQntuples(c.res.get())) {
    endCursor(c);
    return noMoreRows(f);
  }
  Prepared* p = c.p;
  // The map from columns to fields is kept with the prepared statement and made again only when a
  // buffer of another layout arrives.
  if (p->mappedFor != buf.layout) {
    p->map = matchColumns(*buf.layout, p->columns);
    p->mappedFor = buf.layout;
  }
  const RecordLayout& l = *buf.layout;
  const RowFault fault = takeColumns(f, l, p->map, buf.data, [&](size_t col, FieldKind) {
    return storedValue(c.res.get(), c.row, static_cast<int>(col));
  });
  // Advanced before the fault is reported, so a row that cannot be converted is passed over by the
  // next call instead of being met for ever.
  ++c.row;
  return rowRead(f, l, fault, buf.data);
}

// Writes the row that the record's primary key names. If queue() takes the write, success is
// reported now and checked at the next exchange; otherwise it is sent at once under a savepoint,
// and the number of rows touched tells success from not found.
Status PostgresFileLayer::writeByKey(Op op, FileId f, ConstRecordRef buf) {
  const RecordLayout& l = *buf.layout;
  Status st;
  const OwnStatement* o = own(op, f, l, nullptr, st);
  if (!o) return result(st);
  Params params = paramsOf(*o, buf.data);
  if (Status s = paramsValid(params, kDatabaseError); !s.ok()) return result(s);
  if (inTx_ && !broken_.ok()) return result(broken_);
  if (queue(f, op, l, buf.data, *o->p, params)) {
    if (op == Op::Update) keepWritten(f, l, *o, params, buf.data);
    return ok();
  }
  auto& rows = known_[idx(f)].rows;
  const std::string key = inTx_ ? keyText(l, l.keys[0].fields, buf.data) : std::string();
  written(f, &key);
  // Forgotten before the statement is sent, so if it fails the row is unknown rather than wrongly
  // held as present or missing.
  rows.erase(key);
  PGresult* r = run(conn_, *o->p, params, true, fileLabel(f), st);
  if (!r) return result(st);
  bool none = std::strcmp(PQcmdTuples(r), "0") == 0;
  PQclear(r);
  // An update that touched a row proves it is there; a delete, or an update that touched none,
  // proves that it is not.
  if (inTx_) rows[key] = op == Op::Update && !none;
  if (none) return notFound(f);
  return ok();
}

// Records go through the transaction's connection, queued when queue() allows it. Lines of the
// error log take the second half of the method and a connection of their own, so they are stored
// at once and stay when the transaction is rolled back.
Status PostgresFileLayer::add(FileId f, ConstRecordRef buf) {
  if (Status s = checkOpen(f); !s.ok()) return s;
  const RecordLayout& l = *buf.layout;
  if (f != FileId::RRU) {
    if (inTx_ && faults_.spoiled()) return result(faults_.fault());
    Status st;
    const OwnStatement* o = own(Op::Insert, f, l, nullptr, st);
    if (!o) return result(st);
    Params params = paramsOf(*o, buf.data);
    if (Status s = paramsValid(params, kDatabaseError); !s.ok()) return result(s);
    if (inTx_ && !broken_.ok()) return result(broken_);
    if (queue(f, Op::Insert, l, buf.data, *o->p, params)) return ok();
    const std::string key =
        inTx_ && !l.keys.empty() ? keyText(l, l.keys[0].fields, buf.data) : std::string();
    written(f, l.keys.empty() ? nullptr : &key);
    PGresult* r = run(conn_, *o->p, params, true, fileLabel(f), st);
    if (!r) return result(st);
    PQclear(r);
    if (inTx_ && !l.keys.empty()) known_[idx(f)].rows[key] = true;
    return ok();
  }
  // The error log: the layer's own columns too, through the log's connection.
  // A log made before its later columns (CLAVE) takes the lines without them until `init`
  // adds them: a line is never lost for a column.
  Params params;
  std::string sql;
  // Builds the text and the values for the first `fields` fields of the log's record, followed by
  // date, time, user and process. Being callable again, it lets the same line be sent in its
  // shorter form when the table lacks a column.
  auto statement = [&](size_t fields) {
    params.clear();
    const LogLine line = logLine(l, buf.data, fields);
    for (size_t i = 0; i < fields; ++i) params.push_back(paramOf(l.fields[i].kind, line.values[i]));
    params.push_back(line.fecha);
    params.push_back(line.hora);
    params.push_back(storedText(line.usuario));
    params.push_back(storedText(line.proceso));
    sql = logInsertText(l, fields, false, dialect_);
  };
  statement(logFields_);
  if (Status s = paramsValid(params, kDatabaseError); !s.ok()) return result(s);
  // A log connection the server dropped is opened again, and a line it lost sent once more.
  Status st;
  // Three attempts leave room for both repairs on one line: the first finds the connection
  // dropped, the second is refused for the missing column, the third stores the shorter line.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (logConn_ && PQstatus(logConn_) == CONNECTION_BAD) {
      PQfinish(logConn_);
      logConn_ = nullptr;
      // Prepared statements live in the server's session, so the names in this cache mean nothing
      // to the next connection.
      logCache_.clear();
    }
    if (!logConn_) {
      Status opened;
      logConn_ = openConnection(url_, opened);
      if (!logConn_) {
        return result(
            {kDatabaseError, "NO SE PUDO ABRIR EL REGISTRO DE ERRORES: " + opened.message});
      }
    }
    Prepared* p = prepare(logConn_, logCache_, sql, kDatabaseError, st);
    PGresult* r = p ? run(logConn_, *p, params, true, fileLabel(f), st) : nullptr;
    if (r) {
      PQclear(r);
      return ok();
    }
    if (PQstatus(logConn_) == CONNECTION_BAD) continue;
    // With the short form already in use, or the column present, the refusal has another cause and
    // the same insert would fail again. The count is kept in a member so that later lines need not
    // fail first.
    if (logFields_ == 1 || !logLacksKeyColumn()) break;
    logFields_ = 1;
    statement(logFields_);
  }
  return result(st);
}

// Whether the log's table is one made before its column CLAVE (asked on the log's connection
// after an insert failed, so the answer costs nothing while the log takes its lines).
bool PostgresFileLayer::logLacksKeyColumn() {
  PGresult* r = PQexec(logConn_,
                       "SELECT 1 FROM information_schema.columns WHERE table_schema = "
                       "current_schema() AND table_name = 'rru' AND column_name = 'clave'");
  // A query that fails counts as not lacking the column, which ends the attempts and leaves the
  // insert's own error to be reported.
  const bool lacks = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 0;
  PQclear(r);
  return lacks;
}

// Called before a transaction begins, when no open work can be lost by changing connections.
// PQstatus sends nothing: it only knows of a loss that an earlier call ran into. On failure the
// old connection stays in place, so the next begin tries again.
Status PostgresFileLayer::reopenIfLost() {
  if (PQstatus(conn_) != CONNECTION_BAD) return Status::Ok();
  endAllCursors();
  Status st;
  // Tried again with pauses that grow from 0.1 s to 2 s, for at most the wait set.
  const auto deadline = std::chrono::steady_clock::now() + reconnectWait_;
  std::chrono::milliseconds pause{100};
  auto givenUp = [this] { return giveUp_ && giveUp_(); };
  PGconn* fresh = openConnection(url_, st);
  while (!fresh && std::chrono::steady_clock::now() < deadline && !givenUp()) {
    // The pause in slices of 0.1 s at most, so that giving up is not waited for.
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + pause);
    while (std::chrono::steady_clock::now() < until && !givenUp()) {
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          until - std::chrono::steady_clock::now(), std::chrono::milliseconds(100)));
    }
    // The pauses run 100, 200, 400, 800, 1600 and then 2000 ms. A pause cut short by the deadline
    // is still followed by one last try.
    pause = std::min(pause * 2, std::chrono::milliseconds(2000));
    if (!givenUp()) fresh = openConnection(url_, st);
  }
  if (!fresh) {
    const std::string waited = givenUp() ? std::string("SIN ESPERAR MÁS (SE PIDIÓ DETENER)")
                                         : "EN " + waitText(reconnectWait_);
    Status lost{kDatabaseError, "SE PERDIÓ LA CONEXIÓN CON LA BASE DE DATOS Y NO SE PUDO REABRIR " +
                                    waited + ": " + st.message};
    lost.state = "08001";
    return lost;
  }
  // The old connection is closed only once the new one is open, so conn_ never becomes null or
  // dangling.
  PQfinish(conn_);
  conn_ = fresh;
  groupCommitReconnected();
  // What belonged to the old session goes with it: its prepared statements, the own statements
  // that point to them, the savepoint and key lock statements, and the answers about plain tables.
  cache_.clear();
  own_.clear();
  stepsPrepared_ = false;
  plain_.fill(0);
  // The runs marked alive lost their locks with the old connection.
  for (const std::string& run : aliveRuns_) {
    if (Status s = takeRunLock(run); !s.ok()) return s;
  }
  return Status::Ok();
}

// Sends BEGIN and waits for the answer, which is needed while the connection's savepoint and key
// lock statements are not prepared: they go ahead of it in the same trip. Once stepsPrepared_ is
// set, beginTransaction() lets BEGIN wait instead.
Status PostgresFileLayer::beginNow(const std::string& lockTimeout,
                                   const std::string& statementTimeout,
                                   std::chrono::milliseconds wait) {
  std::vector<PipelineStep> steps;
  if (!stepsPrepared_) {
    steps.push_back({PipelineStep::Kind::Prepare, kSavepointName, kStepSavepoint, {}});
    steps.push_back({PipelineStep::Kind::Prepare, kReleaseName, kStepRelease, {}});
    steps.push_back({PipelineStep::Kind::Prepare, kKeyLockName, kStepKeyLock, {}});
  }
  // Loops over pointers, not copies: the steps keep c_str() pointers that must stay good until the
  // exchange below is over.
  for (const std::string* sql : {&kBegin, &lockTimeout, &statementTimeout}) {
    steps.push_back({PipelineStep::Kind::Text, nullptr, sql->c_str(), {}});
  }
  std::vector<PGresult*> results;
  exchange(conn_, steps, results, trips_, lockWaitObserver_, kLockWaitTold);
  // Statements prepared stay prepared whatever becomes of the transaction.
  if (!stepsPrepared_) {
    stepsPrepared_ = succeeded(results[0]) && succeeded(results[1]) && succeeded(results[2]);
  }
  PGresult* failed = nullptr;
  bool begun = true;
  for (PGresult* r : results) {
    // The first failure holds the cause; the results after it only say that their step was
    // skipped.
    if (begun && !succeeded(r)) {
      begun = false;
      failed = r;
    }
  }
  Status e = begun ? Status::Ok() : errorOf(conn_, failed, "BEGIN", kDatabaseError);
  for (PGresult* r : results) PQclear(r);
  if (!begun) {
    // BEGIN may have gone through and a setting after it failed, which leaves a transaction open
    // on the server that nothing else would end.
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) simple("ROLLBACK");
    if (e.code == kBusy) {
      return {kBusy, "BASE DE DATOS OCUPADA: NO SE OBTUVO EL BLOQUEO EN " +
                         std::to_string(wait.count()) + " MS"};
    }
    return e;
  }
  return Status::Ok();
}

// Usually speaks to no server at all: BEGIN and its limits are stored for the first exchange, so a
// failure of theirs appears at the first statement or at the commit. The old transaction's state
// is cleared before the lock sets are filled, since forgetTransaction() empties those too.
Status PostgresFileLayer::beginTransaction(std::span<const FileId> files,
                                           std::chrono::milliseconds wait) {
  if (Status s = reopenIfLost(); !s.ok()) return result(s);
  endAllCursors();
  forgetTransaction();
  // PostgreSQL takes a lock_timeout of 0 as no limit, so a wait of zero or less becomes 1 ms
  // instead of an endless one.
  int64_t ms = std::max<int64_t>(1, wait.count());
  const std::string lockTimeout = "SET LOCAL lock_timeout = '" + std::to_string(ms) + "ms'";
  const std::string statementTimeout =
      "SET LOCAL statement_timeout = '" + std::to_string(kStatementTimeoutMs) + "ms'";
  if (stepsPrepared_) {
    // Sent with the transaction's first statement, in the same round trip.
    beginSql_ = {kBegin, lockTimeout, statementTimeout};
    beginPending_ = true;
  } else if (Status s = beginNow(lockTimeout, statementTimeout, wait); !s.ok()) {
    return result(s);
  }
  // The error log is never locked: its lines go through the other connection.
  for (FileId f : files) {
    if (f != FileId::RRU) locked_[idx(f)] = true;
  }
  // The order settles a file named twice: `plain` takes it out of the files asked for, and `also`
  // puts it back even after `plain`.
  for (FileId f : rowLocks_.plain) locked_[idx(f)] = false;
  for (FileId f : rowLocks_.also) {
    if (f != FileId::RRU) locked_[idx(f)] = true;
  }
  for (FileId f : rowLocks_.heldKeys) {
    if (f != FileId::RRU) heldKeys_[idx(f)] = true;
  }
  for (FileId f : rowLocks_.keyLocks) {
    if (f != FileId::RRU) keyLocks_[idx(f)] = true;
  }
  inTx_ = true;
  faults_.reset();
  return ok();
}

// Reports success only when the server answered COMMIT. Whatever the result, the transaction is
// over afterwards and its remembered state is gone. A transaction already known to be broken is
// rolled back without trying to commit.
Status PostgresFileLayer::commitTransaction() {
  if (!broken_.ok()) {
    // Copied before the rollback, because ending the transaction resets broken_.
    const Status broken = broken_;
    rollback();
    Status out = broken;
    out.message = "NO SE PUDO CONFIRMAR LA TRANSACCIÓN: " + broken.message;
    return result(out);
  }
  endAllCursors();
  inTx_ = false;
  // The queued writes and the commit, in one round trip.
  std::vector<PipelineStep> steps;
  std::vector<std::vector<const char*>> queuedValues;
  sendQueued(steps, queuedValues);
  const size_t last = steps.size();
  steps.push_back({PipelineStep::Kind::Text, nullptr, "COMMIT", {}});
  std::vector<PGresult*> results;
  exchange(conn_, steps, results, trips_, lockWaitObserver_, kLockWaitTold);
  readQueued(results);
  PGresult* r = results[last];
  Status out = Status::Ok();
  if (!broken_.ok()) {
    // A queued write that failed is the cause to report; the COMMIT behind it was only skipped.
    out = broken_;
    out.message = "NO SE PUDO CONFIRMAR LA TRANSACCIÓN: " + broken_.message;
  } else if (PQresultStatus(r) != PGRES_COMMAND_OK) {
    out = errorOf(conn_, r, "COMMIT", kDatabaseError);
    out.message = "NO SE PUDO CONFIRMAR LA TRANSACCIÓN: " + out.message;
  } else if (std::strcmp(PQcmdStatus(r), "COMMIT") != 0) {
    // As in createTables(), the tag shows that the server answered COMMIT by rolling back.
    out = {kDatabaseError, "NO SE PUDO CONFIRMAR LA TRANSACCIÓN: LA BASE DE DATOS LA ANULÓ"};
  } else {
    ++trips_.commits;
    // With group commit this transaction may not be on disk yet; barrier() reads the flag to know
    // that there is something to flush.
    undurable_ = group_;
  }
  PQclear(r);
  forgetTransaction();
  // When a queued write fails the server skips the COMMIT as well, and the aborted transaction
  // would stay open on the connection.
  if (PQtransactionStatus(conn_) != PQTRANS_IDLE) simple("ROLLBACK");
  return result(out);
}

Status PostgresFileLayer::rollbackTransaction() {
  if (beginPending_) {
    // Nothing reached the server.
    forgetTransaction();
    inTx_ = false;
    return ok();
  }
  endAllCursors();
  // Queued writes are dropped without being sent: the server would only have to undo them.
  forgetTransaction();
  inTx_ = false;
  ++trips_.roundTrips;
  ++trips_.statements;
  PGresult* r = PQexec(conn_, "ROLLBACK");
  Status out = PQresultStatus(r) == PGRES_COMMAND_OK
                   ? Status::Ok()
                   : errorOf(conn_, r, "ROLLBACK", kDatabaseError);
  PQclear(r);
  return result(out);
}

}  // namespace ech31
