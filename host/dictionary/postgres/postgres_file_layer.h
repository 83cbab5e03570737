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
// statement timeout, sent with the transaction's first statement (on a connection's first
// transaction, at once); no table is locked. A BEGIN refused then makes the transaction
// unusable, as a queued write refused (below); a rollback before any statement sends nothing. A
// keyed read (fetch) of one of the listed files locks the row it finds (SELECT ... FOR UPDATE)
// until the commit or rollback: a second transaction reading that row waits at most `wait` and gets
// kBusy, then reads what the first committed. Statements and reads of other files lock nothing. A
// read that waited too long, or that the server chose to end a deadlock, fails with kBusy and
// leaves the transaction refusing every further write and its commit: the receipt is rolled back
// whole. A write or statement refused inside the transaction is undone alone (savepoint), so it
// does not spoil the rest of the receipt; the savepoint, the statement and the savepoint's release
// go to the server together.
//
// Round trips inside a transaction (each costs a wait for the server; see docs/database.md):
// - Reads again: a keyed read or a statement of `setSql` already made in this transaction,
//   with the same parameters, is answered from its first result when nothing was written
//   since to its row (a read by primary key, on a table checked as below), to its file (a
//   read by another key) or to any file (a statement; two that differ only in their spacing
//   are one). Under READ COMMITTED this gives what a read at the first moment gave, as if
//   both reads had happened then: a row of the listed files that was found is locked, so only
//   this layer changes it; a row found missing is forgotten once this layer adds it.
// - Writes that cannot be refused are queued and sent with the next statement or the commit,
//   in the same round trip, without a savepoint: an `update` of a row this transaction read by
//   its primary key (or wrote) on a file of `begin` whose table is as `init` makes it: no other
//   unique key, trigger, rule, check or foreign key, texts compared byte by byte, no NOT NULL
//   column a write may leave empty (asked of the catalogue when the file is opened). The read
//   locked the row, so no other writer can change or remove it: such a write never misses its
//   row, and its `Status` (ok) is the one it would get at once. A later fetch of that row by
//   its primary key is answered with the values written, as the server would give them back,
//   and a second update of it while the first waits takes the first one's place (it sets
//   every column the first set).
//   An `add` is sent at once (another run may add the same key after this one found none: a
//   duplicate the caller must see), except on a file of `RowLocks::heldKeys`, whose keys no
//   other run can take, when this transaction read that key and found no row: it is queued
//   too (a row added meanwhile by something else than a run would be refused later). What is left,
//   the server failing (disk full, out of memory, the connection lost) or a queued add refused all
//   the same, leaves the transaction unusable: every later call of the transaction returns that
//   failure (never as a duplicate key), naming the file, and `commit` rolls back and reports it, as
//   after a lost connection. Every other write is sent at once.
// - Reads ahead: `prefetch` sends the keyed reads of a batch in one pipeline, inside a
//   savepoint, and keeps each answer as if the read had been made then (the rule above); a
//   read that fails is not kept, and the savepoint is rolled back to, so the transaction goes
//   on and the later `fetch` gets its own status from the server. A read marked `take` locks
//   its row there (FOR UPDATE, waiting at most `wait`, its key first when the file's keys are
//   locked), ahead of the others and outside the savepoint (a row locked in a savepoint and
//   then written by the transaction would cost the server a multixact): one that fails (its
//   wait ran out, a deadlock) leaves the transaction unusable, as the fetch's failure would
//   have; that fetch gets the failure, and every other call of the transaction too.
// - `ECH31_PG_ROUND_TRIPS=FILE` (for the benchmarks): when the layer closes it appends a line
//   "round_trips N statements S commits C" for its main connection to FILE.
//
// Texts that PostgreSQL cannot hold (invalid UTF-8, a zero byte) are refused before they are
// sent (kBadStatement from setSql, kDatabaseError from the others).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/dictionary/file_layer.h"
#include "host/dictionary/postgres/pipeline.h"
#include "host/dictionary/sql/own_statements.h"
#include "host/dictionary/sql/sql_file_layer.h"
#include "host/dictionary/sql/stored_value.h"
#include "host/dictionary/sql/values.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace ech31 {

class PostgresFileLayer final : public SqlFileLayer {
 public:
  // Connects to `url` ("postgresql://..." or "postgres://..."). On failure returns nullptr
  // and a Spanish message (password masked) in `status`.
  static std::unique_ptr<PostgresFileLayer> connect(const std::string& url, Status& status);
  // Creates the missing tables and migrates those made before, in one transaction
  // (initDatabase in host/dictionary/file_layer.h).
  static Status createTables(const std::string& url, InitReport& report);
  ~PostgresFileLayer() override;

  Status fetch(FileId f, const KeyDesc& key, RecordRef buf) override;
  Status setSql(FileId f, std::string_view statement) override;
  Status next(FileId f, RecordRef buf) override;
  Status add(FileId f, ConstRecordRef buf) override;
  void prefetch(std::span<const KeyedRead> reads, std::span<const StatementRead> statements = {},
                std::span<const JoinedRead> joined = {}) override;
  bool readsAhead() const override { return true; }
  // Group durability (group_commit.cc): the main connection's synchronous_commit off while on;
  // a barrier is a small transaction committed synchronously that writes to the server's log
  // (a logical message), so that its commit flushes the log up to it.
  Status setGroupCommit(bool on) override;
  Status barrier() override;
  void setRowLocks(const RowLocks& locks) override { rowLocks_ = locks; }
  void setReconnectWait(std::chrono::milliseconds wait, std::function<bool()> giveUp) override {
    reconnectWait_ = wait;
    giveUp_ = std::move(giveUp);
  }
  // A statement of a transaction whose answer is slow to come (the server waits for a row
  // another connection locks) is told.
  void setLockWaitObserver(std::function<void(bool waiting)> observer) override {
    lockWaitObserver_ = std::move(observer);
  }
  std::string backend() const override { return "postgresql"; }
  Status readLog(const LogQuery& query, std::vector<LogEntry>& out) override;
  // Runs alive (postgres_run_marks.cc): a session advisory lock, shared, of the class
  // kRunLockClass and the run id's hash, on the main connection (taken again when that
  // connection is opened again); live runs are read from pg_locks of this database in one
  // query. Two run ids that share a hash both hold it (it is shared): while one lives, the
  // other is seen alive too, never the reverse. Outside a transaction only
  // (kAlreadyInTransaction).
  Status markRunAlive(const std::string& runId) override;
  void markRunEnded(const std::string& runId) override;
  Status liveRuns(std::span<const std::string> ids, std::vector<std::string>& out) override;
  // What the main connection cost so far (the benchmarks and the tests count round trips).
  const TripCounts& trips() const { return trips_; }

 private:
  using Params = std::vector<std::optional<std::string>>;
  struct Prepared {
    std::string name;
    const char* privilege = "";  // what it needs of its table (SELECT, INSERT...), for messages
    std::vector<std::string> columns;
    ColumnMap map;
    const RecordLayout* mappedFor = nullptr;
  };
  using SharedResult = std::shared_ptr<PGresult>;
  struct Cursor {
    SharedResult res;
    Prepared* p = nullptr;
    int row = 0;
  };
  using PreparedCache = std::unordered_map<std::string, std::unique_ptr<Prepared>>;
  using OwnStatement = OwnStatements<Prepared>::Statement;
  // A write queued until the next statement or the commit.
  struct Queued {
    const Prepared* p;
    Params params;
    FileId f;
    Op op;
    std::string key;  // the row's primary key
  };
  // What this transaction knows of a file: its rows by primary key (true: there, false: not),
  // and its keyed reads by statement and parameters.
  // `row`: the row of `res` that answers it (a joined read keeps several in one result);
  // none there: the row was found missing.
  struct Read {
    const Prepared* p = nullptr;
    SharedResult res;
    int row = 0;
  };
  struct Known {
    std::unordered_map<std::string, bool> rows;
    std::unordered_map<std::string, Read> byKey;     // by the primary key's value
    std::unordered_map<std::string, Read> reads;     // by statement and parameters
    std::unordered_map<std::string, Status> failed;  // reads ahead that took no lock, by key
  };

  // The savepoint around a statement that may fail alone, prepared by `begin`.
  static constexpr const char* kSavepointName = "ech31_paso_abre";
  static constexpr const char* kReleaseName = "ech31_paso_cierra";
  // The lock of a key (RowLocks::keyLocks): a transaction-scoped advisory lock of the file
  // (kKeyLockClass + its index) and a hash of the key's text. Two keys that share a hash
  // wait for each other (and may meet as a deadlock, which fails one transaction whole).
  static constexpr const char* kKeyLockName = "ech31_llave";
  static constexpr int32_t kKeyLockClass = 0x45430000;
  // The class of the runs' advisory locks (a session lock of the key pair (class, hash)).
  static constexpr int32_t kRunLockClass = 0x45437200;
  // Takes the run lock of `runId` on the main connection.
  Status takeRunLock(const std::string& runId);
  static constexpr const char* kStepUndo =
      "ROLLBACK TO SAVEPOINT ech31_paso; RELEASE SAVEPOINT ech31_paso";

  PostgresFileLayer(PGconn* conn, std::string url)
      : SqlFileLayer(SqlDialect::Postgres), conn_(conn), url_(std::move(url)) {}
  // Prepares the table's check, and asks whether its writes may be queued.
  bool tableFound(FileId f, std::string& why) override;
  Status writeByKey(Op op, FileId f, ConstRecordRef buf) override;
  Status beginTransaction(std::span<const FileId> files, std::chrono::milliseconds wait) override;
  Status commitTransaction() override;
  Status rollbackTransaction() override;
  void endStatement(FileId f) override { endCursor(cursors_[static_cast<size_t>(f)]); }
  // A main connection the server dropped is opened again, once, before the next
  // transaction; its prepared statements start afresh. A log connection that was dropped
  // is opened again by the next log line.
  Status reopenIfLost();
  // BEGIN and the transaction's settings sent at once (the connection's first transaction,
  // which also prepares the savepoint statements).
  Status beginNow(const std::string& lockTimeout, const std::string& statementTimeout,
                  std::chrono::milliseconds wait);
  // The failure of `r` in Spanish (server_messages.h), the server's text kept after it;
  // `privilege`: what the statement needed of its table, named when the server refused it.
  Status errorOf(PGconn* c, PGresult* r, std::string_view what, int classCode,
                 std::string_view privilege = {});
  Prepared* prepare(PGconn* c, PreparedCache& cache, const std::string& sql, int classCode,
                    Status& st);
  // The statement of `op` on file `f` read into or from layout `l` (Fetch: by `key`), on the
  // main connection.
  const OwnStatement* own(Op op, FileId f, const RecordLayout& l, const KeyDesc* key, Status& st);
  Params paramsOf(const OwnStatement& o, const void* rec);
  // What a keyed read is kept by in `Known`: byKey by the primary key's value, reads by the
  // statement and its parameters.
  static std::string readKeyOf(const OwnStatement& o, const Params& params, bool byPrimary);
  // Runs a prepared statement, with the queued writes first on the main connection; inside a
  // transaction with `guard` its failure is undone alone. `keyLock`: the values of the key
  // lock taken, in the same round trip, before it.
  PGresult* run(PGconn* c, const Prepared& p, const Params& params, bool guard,
                std::string_view what, Status& st,
                const std::vector<const char*>* keyLock = nullptr);
  // Whether the keys of `f` are locked when read (RowLocks::keyLocks), and the lock of `key`.
  bool keyLocked(FileId f) const;
  static std::array<std::string, 2> keyLockOf(FileId f, const std::string& key);
  // Queues the write `p` of file `f` when it cannot be refused (header comment); false when
  // it must be sent at once.
  bool queue(FileId f, Op op, const RecordLayout& l, const void* rec, const Prepared& p,
             const Params& params);
  // The statement `setSql` runs for `statement`, prepared, with its parameters and the key its
  // result is kept by in `selected_`; null (and `st`) when it cannot run.
  Prepared* selectStatement(std::string_view statement, Params& params, std::string& readKey,
                            Status& st);
  // The statement of a joined read (JoinedRead): the file's columns, as its keyed read `o`
  // gives them, of the rows whose keys `keys` selects, in key order, locked when `lock`;
  // null (and `st`) when it cannot be made.
  const Prepared* joinedStatement(FileId f, const OwnStatement& o, std::string_view keys, bool lock,
                                  Params& params, Status& st);
  // Keeps every row of `r` as the keyed read `o` of it (JoinedRead), unless one is kept.
  void keepJoined(FileId f, const OwnStatement& o, RecordRef scratch, const SharedResult& r);
  // The parts of `prefetch` (prefetch.cc). A read sent ahead, and what was asked already.
  struct Ahead;
  using Asked = std::unordered_set<std::string>;
  // The reads not answered yet, added to `ahead`; false when a statement cannot be made (the
  // batch is then not sent).
  bool aheadOfKeyed(std::span<const KeyedRead> reads, std::vector<Ahead>& ahead, Asked& asked);
  void aheadOfStatements(std::span<const StatementRead> statements, std::vector<Ahead>& ahead,
                         Asked& asked);
  bool aheadOfJoined(std::span<const JoinedRead> joined, std::vector<Ahead>& ahead, Asked& asked);
  // The pipeline's steps for `ahead` (its reads ordered: those that lock nothing first, in a
  // savepoint); `savepoint` and `release` are their steps' places, or kNoStep.
  static constexpr size_t kNoStep = static_cast<size_t>(-1);
  void aheadSteps(std::vector<Ahead>& ahead, std::vector<PipelineStep>& steps, size_t& savepoint,
                  size_t& release);
  // Keeps the answers of `ahead` from `results` (taken from it), or the failure that ends the
  // transaction.
  void keepAhead(std::vector<Ahead>& ahead, std::vector<PGresult*>& results, size_t savepoint,
                 bool released);
  // Whether this transaction read the row of primary key `key` of `f` and found none.
  bool knownMissing(FileId f, const std::string& key) const;
  // After a queued update of `rec` by `write`: its fetch by the primary key in this
  // transaction is answered with the values written, as the server would give them back
  // (for the first kMaxKeptWritten rows updated in the transaction; the later ones are read
  // from the server again).
  void keepWritten(FileId f, const RecordLayout& l, const OwnStatement& write, const Params& params,
                   const void* rec);
  // Appends a BEGIN not sent yet and the queued writes to `steps`; `readQueued` then takes
  // their results, and makes the transaction unusable when one failed.
  void sendQueued(std::vector<PipelineStep>& steps, std::vector<std::vector<const char*>>& values);
  void readQueued(const std::vector<PGresult*>& results);
  // A file written (by primary key `key` when given): its reads by that key and by its other
  // keys, and every statement's, are made again.
  void written(FileId f, const std::string* key);
  void forgetTransaction();
  // Whether writes of file `f` may be queued (its table as `init` makes it); asked once.
  bool plainTable(FileId f);
  std::string keyText(const RecordLayout& l, const std::vector<int>& fields, const void* rec);
  Status paramsValid(const Params& params, int code);
  void endCursor(Cursor& c);
  bool simple(const char* sql);

  PGconn* conn_;
  PGconn* logConn_ = nullptr;
  std::string url_;
  std::chrono::milliseconds reconnectWait_ = kDefaultReconnectWait;
  std::function<bool()> giveUp_;
  PreparedCache cache_, logCache_;
  OwnStatements<Prepared> own_;
  int nextName_ = 0;
  std::array<Cursor, kAllFiles> cursors_{};
  bool logLacksKeyColumn();
  // The transaction's state.
  std::array<bool, kAllFiles> locked_{};
  std::array<bool, kAllFiles> heldKeys_{};
  std::array<bool, kAllFiles> keyLocks_{};
  RowLocks rowLocks_;
  std::array<Known, kAllFiles> known_;
  std::unordered_map<std::string, SharedResult> selected_;
  std::vector<Queued> queued_;
  bool beginPending_ = false;
  static constexpr size_t kMaxKeptWritten = 64;
  size_t keptWritten_ = 0;
  std::array<std::string, 3> beginSql_;
  size_t sentBegin_ = 0;  // of the steps `sendQueued` added last
  Status broken_;
  // The connection's: savepoint statements prepared, tables whose writes may be queued.
  bool stepsPrepared_ = false;
  std::array<signed char, kAllFiles> plain_{};  // 0 not asked, 1 yes, -1 no
  TripCounts trips_;
  std::vector<std::string> aliveRuns_;  // marked alive by this layer
  std::function<void(bool)> lockWaitObserver_;
  // Group durability: on; a commit made since the last barrier; the main connection opened
  // again while one was (the next barrier fails: those commits may be lost).
  bool group_ = false;
  bool undurable_ = false;
  bool lostUndurable_ = false;
  // After a barrier that failed for a lost connection: the next one flushes the server's log
  // even with nothing committed since.
  bool flushNext_ = false;
  // The session's synchronous_commit as group durability wants it, on the main connection.
  Status applyGroupCommit();
  // After the main connection was opened again.
  void groupCommitReconnected();
};

}  // namespace ech31
