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

class SqliteFileLayer final : public FileLayer {
 public:
  // Opens `path`. `create`: create the file when missing (init); otherwise a missing file is
  // an error. On failure returns nullptr and a Spanish message in `status`.
  static std::unique_ptr<SqliteFileLayer> connect(const std::string& path, bool create,
                                                  Status& status);
  ~SqliteFileLayer() override;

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
  // The wait for the write lock at begin (SQLite's busy handler) is told.
  void setLockWaitObserver(std::function<void(bool waiting)> observer) override {
    turns_.setWaitObserver(std::move(observer), kLockWaitTold);
  }
  Status commit() override;
  Status rollback() override;
  bool inTransaction() const override { return inTx_; }
  // Group durability: synchronous=NORMAL while on (commits not synced, their writes not
  // gathered: commit_writes.h relies on a sync at each commit); a barrier syncs the WAL.
  Status setGroupCommit(bool on) override;
  Status barrier() override;
  int errorCode() const override { return last_.code; }
  std::string errorText() const override { return last_.message; }
  void setLogContext(const LogContext& ctx) override { ctx_ = ctx; }
  void setLogKey(std::string_view key) override { logKey_ = key; }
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
  // What a statement of the layer's own does; with the file, the layout and the key it makes
  // the statement's text.
  enum class Op { Fetch, Insert, Update, Remove };
  struct OwnStatement {
    Op op;
    const RecordLayout* layout;
    std::vector<int> key;    // Fetch: the fields of the key it reads by
    std::vector<int> binds;  // the fields bound to its parameters, in order
    Prepared* p;
  };
  using PreparedCache = std::unordered_map<std::string, std::unique_ptr<Prepared>>;
  enum Control { kBegin, kSavepoint, kRelease, kCommit, kRollbackTo, kRollback, kControls };
  struct LogLine {
    int64_t id = 0;
    std::vector<FieldValue> values;  // the record's fields
    std::string fecha, hora, usuario, proceso;
  };

  explicit SqliteFileLayer(sqlite3* db) : db_(db) {}
  Status result(Status s);
  Status ok() { return result(Status::Ok()); }
  Status dbError(int rc, std::string_view what);
  Status checkOpen(FileId f);
  Prepared* prepareIn(PreparedCache& cache, const std::string& sql, Status& st);
  Prepared* prepare(const std::string& sql, Status& st) { return prepareIn(cache_, sql, st); }
  Prepared* prepareOwn(const std::string& sql, Status& st) { return prepareIn(ownCache_, sql, st); }
  // The statement of `op` on file `f` read into or from layout `l` (Fetch: by `key`).
  // Update or remove of the record with `buf`'s primary key; `verb` names it in messages.
  Status keyedWrite(Op op, FileId f, ConstRecordRef buf, const char* verb);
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
  void endAllCursors();
  Status insertLog(const LogLine& line, bool withId, int64_t* idOut);
  // The status of a row just read into `rec`: ok, or its first value the fields could not take.
  Status rowRead(FileId f, const RecordLayout& l, const RowFault& fault, const void* rec);
  // next() from a kept result, and from a statement whose rows are being kept.
  Status nextKept(FileId f, Cursor& c, RecordRef buf);
  Status nextRecorded(FileId f, Cursor& c, RecordRef buf);

  sqlite3* db_;
  PreparedCache cache_;     // setSql's, by text
  PreparedCache ownCache_;  // the layer's own, by text
  std::array<std::vector<OwnStatement>, kAllFiles> own_;
  std::array<Prepared*, kAllFiles> tableCheck_{};  // open's check that the table exists
  std::array<sqlite3_stmt*, kControls> controls_{};
  std::array<bool, kAllFiles> open_{};
  std::array<Cursor, kAllFiles> cursors_{};
  bool inTx_ = false;
  bool group_ = false;  // group durability on
  WriterTurns turns_;
  std::vector<LogLine> txLog_;
  // The error log's layout fields its table has (fewer in a log made before CLAVE).
  size_t logFields_ = fileLayout(FileId::RRU).fields.size();
  std::string logKey_;
  KeptRows kept_;
  unsigned keptVersion_ = 0;  // the data version the kept rows were read at
  std::string readName_;
  std::vector<StoredValue> rowValues_;
  ValueFaults faults_;
  LogContext ctx_;
  Status last_;
  // The runs this layer marked alive; made on the first use of runs alive.
  RunLockFiles* runLocks();
  std::unique_ptr<RunLockFiles> runLocks_;
  bool runLocksMade_ = false;
};

}  // namespace ech31
