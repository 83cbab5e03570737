// The file layer on PostgreSQL (libpq).
//
// One instance serves one thread and owns two connections to the same database: the main
// one, for everything but the error log, and a second autocommit one, opened on the first
// log line, through which every RRU line is inserted, so a line is durable at once whatever
// becomes of the receipt transaction. Both pin, when they connect, every session
// setting that changes how values cross (extra_float_digits, DateStyle, IntervalStyle,
// client_encoding, standard_conforming_strings, search_path), so that what the database,
// the role or PGOPTIONS set for them changes nothing. Statements are prepared once per connection
// and kept by their SQL text; the layer's own (keyed read, insert, update, delete of a file) are
// found again without building their text.
//
// Receipt transaction: begin() = BEGIN (read committed), SET LOCAL lock_timeout = `wait` and a
// statement timeout; no table is locked. A keyed read (fetch) of one of the listed files locks
// the row it finds (SELECT ... FOR UPDATE) until the commit or rollback: a second transaction
// reading that row waits at most `wait` and gets kBusy, then reads what the first committed.
// Statements and reads of other files lock nothing. A read that waited too long, or that the
// server chose to end a deadlock, fails with kBusy and leaves the transaction refusing every
// further write and its commit: the receipt is rolled back whole.
// A write or statement refused inside the transaction is undone alone (savepoint), so it does
// not spoil the rest of the receipt; the savepoint, the statement and the savepoint's release
// go to the server together, in one round trip.
//
// Texts that PostgreSQL cannot hold (invalid UTF-8, a zero byte) are refused before they are
// sent (kBadStatement from setSql, kDatabaseError from the others).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/dictionary/file_layer.h"
#include "host/dictionary/sql/stored_value.h"
#include "host/dictionary/sql/values.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace ech31 {

class PostgresFileLayer final : public FileLayer {
 public:
  // Connects to `url` ("postgresql://..." or "postgres://..."). On failure returns nullptr
  // and a Spanish message (password masked) in `status`.
  static std::unique_ptr<PostgresFileLayer> connect(const std::string& url, Status& status);
  // Creates the missing tables and migrates those made before, in one transaction
  // (initDatabase in host/dictionary/file_layer.h).
  static Status createTables(const std::string& url, InitReport& report);
  ~PostgresFileLayer() override;

  Status open(FileId f) override;
  Status close(FileId f) override;
  Status use(FileId f) override;
  Status fetch(FileId f, const KeyDesc& key, RecordRef buf) override;
  Status setSql(FileId f, std::string_view statement) override;
  Status next(FileId f, RecordRef buf) override;
  Status update(FileId f, ConstRecordRef buf) override;
  Status remove(FileId f, ConstRecordRef buf) override;
  Status add(FileId f, ConstRecordRef buf) override;
  Status begin(std::span<const FileId> files, std::chrono::milliseconds wait) override;
  Status commit() override;
  Status rollback() override;
  bool inTransaction() const override { return inTx_; }
  int errorCode() const override { return last_.code; }
  std::string errorText() const override { return last_.message; }
  void setLogContext(const LogContext& ctx) override { ctx_ = ctx; }
  std::string backend() const override { return "postgresql"; }
  Status readLog(const LogQuery& query, std::vector<LogEntry>& out) override;

 private:
  using Params = std::vector<std::optional<std::string>>;
  struct Prepared {
    std::string name;
    std::vector<std::string> columns;
    ColumnMap map;
    const RecordLayout* mappedFor = nullptr;
  };
  struct Cursor {
    PGresult* res = nullptr;
    Prepared* p = nullptr;
    int row = 0;
  };
  using PreparedCache = std::unordered_map<std::string, std::unique_ptr<Prepared>>;
  // What a statement of the layer's own does; with the file, the layout and the key it makes
  // the statement's text.
  enum class Op { Fetch, FetchForUpdate, Insert, Update, Remove };
  struct OwnStatement {
    Op op;
    const RecordLayout* layout;
    std::vector<int> key;    // Fetch: the fields of the key it reads by
    std::vector<int> binds;  // the fields sent as its parameters, in order
    Prepared* p;
  };

  PostgresFileLayer(PGconn* conn, std::string url) : conn_(conn), url_(std::move(url)) {}
  Status result(Status s);
  Status ok() { return result(Status::Ok()); }
  Status checkOpen(FileId f);
  // A main connection the server dropped is opened again, once, before the next
  // transaction; its prepared statements start afresh. A log connection that was dropped
  // is opened again by the next log line.
  Status reopenIfLost();
  Status errorOf(PGconn* c, PGresult* r, std::string_view what, int classCode);
  Prepared* prepare(PGconn* c, PreparedCache& cache, const std::string& sql, int classCode,
                    Status& st);
  // The statement of `op` on file `f` read into or from layout `l` (Fetch: by `key`), on the
  // main connection.
  // Update or remove of the record with `buf`'s primary key; `verb` names it in messages.
  Status keyedWrite(Op op, FileId f, ConstRecordRef buf, const char* verb);
  const OwnStatement* own(Op op, FileId f, const RecordLayout& l, const KeyDesc* key, Status& st);
  Params paramsOf(const OwnStatement& o, const void* rec);
  // Runs a prepared statement; inside a transaction with `guard` its failure is undone alone.
  PGresult* run(PGconn* c, const Prepared& p, const Params& params, bool guard,
                std::string_view what, Status& st);
  PGresult* runGuarded(PGconn* c, const Prepared& p, const std::vector<const char*>& values,
                       std::string_view what, Status& st);
  Status paramsValid(const Params& params, int code);
  // The status of a row just read into `rec`: ok, or its first value the fields could not take.
  Status rowRead(FileId f, const RecordLayout& l, const RowFault& fault, const void* rec);
  void endCursor(Cursor& c);
  void endAllCursors();
  bool simple(const char* sql);

  PGconn* conn_;
  PGconn* logConn_ = nullptr;
  std::string url_;
  PreparedCache cache_, logCache_;
  std::array<std::vector<OwnStatement>, kAllFiles> own_;
  int nextName_ = 0;
  std::array<bool, kAllFiles> open_{};
  std::array<Cursor, kAllFiles> cursors_{};
  bool inTx_ = false;
  std::array<bool, kAllFiles> txFiles_{};  // the files the open transaction was begun with
  ValueFaults faults_;
  LogContext ctx_;
  Status last_;
};

}  // namespace ech31
