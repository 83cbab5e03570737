// The file layer on SQLite (one database file, WAL journal, synchronous=FULL).
//
// One instance owns one connection and serves one thread. Statements are prepared once and
// kept for the life of the connection: the layer's own (keyed read, insert, update, delete of
// a file, transaction control) are found without building their text again; the statements
// given to setSql are kept by their SQL text, apart from the layer's own.
//
// The connection goes through the VFS of commit_writes.h: a commit's WAL writes reach the
// file as one write, before the sync.
//
// Receipt transaction: begin() = BEGIN IMMEDIATE (the single write lock, waiting at most
// `wait` in short steps, taking turns with the other connections: writer_turns.h) followed by
// a savepoint. Error-log lines added meanwhile are inserted at once and
// remembered; rollback() returns to the savepoint, inserts the remembered lines again and
// commits, so the undoing of the receipt and its log lines become durable together. Outside a
// transaction a log line is its own autocommit insert (waiting for the lock up to 5 s).
// A transaction boundary (begin, commit, rollback) ends every statement still being read.
//
// Inside a transaction a keyed read that finds its row keeps the row's values (kept_rows.h):
// the same read asked again, in that transaction or a later one, is answered from them while
// neither this connection nor another has written to the file since; a statement of setSql
// read to its end likewise, while neither has written at all.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/dictionary/file_layer.h"
#include "host/dictionary/sql/own_statements.h"
#include "host/dictionary/sql/sql_file_layer.h"
#include "host/dictionary/sql/stored_value.h"
#include "host/dictionary/sql/values.h"
#include "host/dictionary/sqlite/kept_rows.h"
#include "host/dictionary/sqlite/run_lock_files.h"
#include "host/dictionary/sqlite/writer_turns.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ech31 {

// The reason of failure `rc` of connection `db`, in Spanish; a failure of the disk or of a file
// says the operating system's reason. Call it at once after the failed call (errno may hold
// the reason SQLite did not keep).
std::string sqliteFailureReason(sqlite3* db, int rc);

class SqliteFileLayer final : public SqlFileLayer {
 public:
  // Opens `path`. `create`: create the file when missing (init); otherwise a missing file is
  // an error. On failure returns nullptr and a Spanish message in `status`.
  static std::unique_ptr<SqliteFileLayer> connect(const std::string& path, bool create,
                                                  Status& status);
  ~SqliteFileLayer() override;

  Status fetch(FileId f, const KeyDesc& key, RecordRef buf) override;
  Status setSql(FileId f, std::string_view statement) override;
  Status next(FileId f, RecordRef buf) override;
  Status add(FileId f, ConstRecordRef buf) override;
  // The wait for the write lock at begin (SQLite's busy handler) is told.
  void setLockWaitObserver(std::function<void(bool waiting)> observer) override {
    turns_.setWaitObserver(std::move(observer), kLockWaitTold);
  }
  // Group durability: synchronous=NORMAL while on (commits not synced, their writes not
  // gathered: commit_writes.h relies on a sync at each commit); a barrier syncs the WAL.
  Status setGroupCommit(bool on) override;
  Status barrier() override;
  std::string backend() const override { return "sqlite"; }
  Status readLog(const LogQuery& query, std::vector<LogEntry>& out) override;
  // Runs alive: lock files beside the database file (run_lock_files.h); none for a database
  // without a file.
  Status markRunAlive(const std::string& runId) override;
  void markRunEnded(const std::string& runId) override;
  Status liveRuns(std::span<const std::string> ids, std::vector<std::string>& out) override;

  // Runs statements that return no rows (schema creation). Not for outside input.
  Status execute(const std::string& sql);
  // Creates the tables that are missing and migrates those made before, in one transaction
  // (initDatabase in host/dictionary/file_layer.h).
  Status createTables(InitReport& report);

 private:
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    ColumnMap columns;  // for the layout it was first read into
    const RecordLayout* mappedFor = nullptr;
    bool inUse = false;
  };
  struct Cursor {
    Prepared* p = nullptr;
    bool hasRow = false;
    Status pending;  // an error met while stepping past the last row handed out
    // Answering from a kept result (p is null): the next row to hand out, and the columns
    // matched to the layout last read into.
    std::shared_ptr<const KeptRows::Result> replay;
    size_t at = 0;
    ColumnMap columns;
    const RecordLayout* mappedFor = nullptr;
    // Reading inside a transaction: the rows so far, kept under `statement` once read to the
    // end if nothing was forgotten since `epoch` and every value was taken.
    bool recording = false;
    std::string statement;
    uint64_t epoch = 0;
    KeptRows::Result recorded;
  };
  using OwnStatement = OwnStatements<Prepared>::Statement;
  using PreparedCache = std::unordered_map<std::string, std::unique_ptr<Prepared>>;
  enum Control { kBegin, kSavepoint, kRelease, kCommit, kRollbackTo, kRollback, kControls };

  explicit SqliteFileLayer(sqlite3* db) : SqlFileLayer(SqlDialect::Sqlite), db_(db) {}
  // A table found once stays found: its checking statement is kept, as every statement is.
  bool tableFound(FileId f, std::string& why) override;
  Status writeByKey(Op op, FileId f, ConstRecordRef buf) override;
  // BEGIN IMMEDIATE, waiting for the write lock in turns, and the receipt's savepoint.
  Status beginTransaction(std::span<const FileId> files, std::chrono::milliseconds wait) override;
  Status commitTransaction() override;
  Status rollbackTransaction() override;
  void endStatement(FileId f) override { endCursor(cursors_[static_cast<size_t>(f)]); }
  Status dbError(int rc, std::string_view what);
  Prepared* prepareIn(PreparedCache& cache, const std::string& sql, Status& st);
  Prepared* prepare(const std::string& sql, Status& st) { return prepareIn(cache_, sql, st); }
  Prepared* prepareOwn(const std::string& sql, Status& st) { return prepareIn(ownCache_, sql, st); }
  // The statement of `op` on file `f` read into or from layout `l` (Fetch: by `key`).
  const OwnStatement* own(Op op, FileId f, const RecordLayout& l, const KeyDesc* key, Status& st);
  void bind(const OwnStatement& o, const void* rec);
  // The name under which a read by `o` of the key in `rec` is kept (kept_rows.h), into `out`.
  static void readName(const OwnStatement& o, const void* rec, std::string& out);
  // The database's data version (SQLITE_FCNTL_DATA_VERSION); 0 when not known.
  unsigned dataVersion();
  // Runs a transaction control statement; SQLITE_OK or the failure's code.
  int control(Control c);
  int releaseAndCommit();  // "RELEASE comprobante; COMMIT"
  void endCursor(Cursor& c);
  Status insertLog(const LogLine& line, bool withId, int64_t* idOut);
  // next() from a kept result, and from a statement whose rows are being kept.
  Status nextKept(FileId f, Cursor& c, RecordRef buf);
  Status nextRecorded(FileId f, Cursor& c, RecordRef buf);

  sqlite3* db_;
  PreparedCache cache_;     // setSql's, by text
  PreparedCache ownCache_;  // the layer's own, by text
  OwnStatements<Prepared> own_;
  std::array<Prepared*, kAllFiles> tableCheck_{};  // open's check that the table exists
  std::array<sqlite3_stmt*, kControls> controls_{};
  std::array<Cursor, kAllFiles> cursors_{};
  bool group_ = false;  // group durability on
  WriterTurns turns_;
  std::vector<LogLine> txLog_;
  KeptRows kept_;
  unsigned keptVersion_ = 0;  // the data version the kept rows were read at
  std::string readName_;
  std::vector<StoredValue> rowValues_;
  // The runs this layer marked alive; made on the first use of runs alive.
  RunLockFiles* runLocks();
  std::unique_ptr<RunLockFiles> runLocks_;
  bool runLocksMade_ = false;
};

}  // namespace ech31
