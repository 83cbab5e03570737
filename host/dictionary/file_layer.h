// The file layer of the dictionary: what the procedure and the accounting services do with
// the data files. One `FileLayer` serves one thread: it owns one database connection and is
// never used from two threads at once. Record buffers belong to the caller (`Dictionary`);
// every operation that reads a record fills the buffer it is given.
//
// Failure: every operation returns a `Status` and also leaves it as the layer's "last error"
// (`errorCode()` / `errorText()`), which is what the procedure inspects. No operation throws.
//
// Statements (`setSql`): only a single SELECT is accepted. String literals in the statement
// ('...' with doubled quotes) are taken out of the text and bound as parameters, so no key can
// change what a statement selects; the statement text itself is kept as given for messages.
//
// Stored values: a row holding a value its field cannot take (a date that is no date, text in
// a number, an integer beyond its field, a text longer than a key or a field written back) is
// read with kBadValue and that field left empty. Inside a transaction the layer also adds the
// line to the error log itself (once per value), and from then on refuses every write of the
// transaction and its commit with the same status: nothing read wrongly is written back.
//
// Transactions: `begin` starts one transaction over the listed files, waiting at most `wait`
// for the write lock; `commit`/`rollback` end it. The error log (`RRU`) is outside every
// transaction: a line added with `add(FileId::RRU, ...)` survives a rollback of the receipt
// (see docs/database.md for how each backend guarantees it).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/layout.h"
#include "data/records.h"
#include "data/status.h"

namespace ech31 {

// How long a lost connection is waited for unless the host says (FileLayer::setReconnectWait).
inline constexpr std::chrono::milliseconds kDefaultReconnectWait{30000};

// One line of the error log with the layer's own columns, as `readLog` gives it back.
struct LogEntry {
  int64_t id = 0;
  std::string date;  // YYYY-MM-DD, empty when none
  std::string time;  // HH:MM:SS, empty when none
  std::string user, process, message;
};

// Which lines `readLog` gives: those of `sinceDate` (YYYY-MM-DD) on when it is not empty, and
// of those the last `last` when it is above 0; always oldest first.
struct LogQuery {
  std::string sinceDate;
  long last = 0;
};

// See FileLayer::setRowLocks.
struct RowLocks {
  std::vector<FileId> also;
  std::vector<FileId> plain;
  std::vector<FileId> heldKeys;
  std::vector<FileId> keyLocks;
};

// Who is running: written with every error-log line.
struct LogContext {
  std::string user;
  std::string process;
};

// One keyed read named ahead (`FileLayer::prefetch`). The buffer belongs to the caller.
// `take`: the read is the one that locks its row (a file whose rows the transaction locks),
// made now instead of at its fetch.
struct KeyedRead {
  FileId file;
  const KeyDesc* key;
  ConstRecordRef rec;
  bool take = false;
};

// One statement of `setSql` named ahead (`FileLayer::prefetch`).
struct StatementRead {
  FileId file;
  std::string_view statement;
};

// Keyed reads of one file whose keys come from other rows (`FileLayer::prefetch`): `keys` is
// a SELECT, literals as in `setSql`, whose rows give the values of `key`'s fields, in the
// key's order (texts and integers only); the rows of `file` found by those values are read
// in the same exchange (the server joins them) and kept as the fetches of those rows by
// `key`. A key with no row is not kept: its fetch asks the server. `scratch`: a record of the
// file's layout the layer may overwrite while it reads. `take` as for a `KeyedRead`: the rows
// are locked there, in the order of their keys. Ignored for a file whose keys are locked
// (`RowLocks::keyLocks`: a key cannot be locked before it is known).
struct JoinedRead {
  FileId file;
  const KeyDesc* key;
  RecordRef scratch;
  std::string_view keys;
  bool take = false;
};

class FileLayer {
 public:
  virtual ~FileLayer() = default;

  // Relation manager (open with related files) and file manager (mark as used).
  virtual Status open(FileId f) = 0;
  virtual Status close(FileId f) = 0;
  virtual Status use(FileId f) = 0;

  // Fetch by key: the key fields of `buf` are filled by the caller. Found: the whole buffer
  // holds the record. Not found (code kNotFound): the key fields stay as filled and every
  // other field of the buffer is cleared.
  virtual Status fetch(FileId f, const KeyDesc& key, RecordRef buf) = 0;

  // Sets the statement of file `f`; rows are read with next().
  virtual Status setSql(FileId f, std::string_view statement) = 0;
  // Next row of the statement of `f` into `buf` (kNoRow when none is left; the buffer is then
  // left as it was).
  virtual Status next(FileId f, RecordRef buf) = 0;

  // Update the stored record whose primary key equals the buffer's.
  virtual Status update(FileId f, ConstRecordRef buf) = 0;
  // Add a record. For RRU the layer fills its own columns (ID, time, user, process).
  virtual Status add(FileId f, ConstRecordRef buf) = 0;
  // Delete the stored record whose primary key equals the buffer's (kNotFound when there is
  // none). Used by the command line's rights administration; a layer without it refuses.
  virtual Status remove(FileId f, ConstRecordRef buf) {
    (void)f;
    (void)buf;
    return {kBadStatement, "esta capa de archivos no puede borrar registros"};
  }

  // Reads the error log with its own columns (the command line's `log`). Outside the
  // procedure; a layer without it refuses.
  virtual Status readLog(const LogQuery& query, std::vector<LogEntry>& out) {
    (void)query;
    out.clear();
    return {kBadStatement, "esta capa de archivos no puede leer el registro de errores"};
  }

  // Reads ahead, in one exchange with the server, the records named by `reads` (each its
  // file, the key it is read by and a buffer of the file's layout holding that key's fields),
  // so that the `fetch` of each that follows in the same transaction finds its answer (found
  // or not) already read. Only an advice: it changes no buffer, no status and no last error,
  // and what a later `fetch` gives is what it would give without it. A row of a file whose
  // rows the transaction locks (`begin`, `setRowLocks`) is read ahead only when the
  // transaction holds it already, or when the read is marked `take`: then its lock is taken
  // (and waited for, as the fetch would) here, in the order of `reads`; a read that could not
  // take it in time fails the transaction as its fetch would have (the fetch, and every call
  // after it, gets that failure). Does nothing outside a
  // transaction, and in a layer whose reads cost no wait (the default).
  // `statements`: setSql statements read ahead the same way, for the setSql that follows;
  // `joined`: keyed reads whose keys the server finds from other rows, in the same exchange,
  // so that reads that would wait for an earlier answer (the invoices of the detail rows, the
  // ledger accounts of the invoices) cost no round trip of their own.
  virtual void prefetch(std::span<const KeyedRead> reads,
                        std::span<const StatementRead> statements = {},
                        std::span<const JoinedRead> joined = {}) {
    (void)reads;
    (void)statements;
    (void)joined;
  }
  // Whether `prefetch` may save anything: a caller that would have to read to find the keys
  // to name (from rows this transaction read already) does so only then.
  virtual bool readsAhead() const { return false; }

  virtual Status begin(std::span<const FileId> files, std::chrono::milliseconds wait) = 0;
  // Told, on the thread making the call, when a call has waited a while (kLockWaitTold) for
  // a lock another connection holds (true), and when that wait is over (false), so a window
  // can say the run waits. Replaces the one set before; nullptr: nobody is told. A layer
  // that cannot tell ignores it.
  static constexpr std::chrono::milliseconds kLockWaitTold{300};
  virtual void setLockWaitObserver(std::function<void(bool waiting)> observer) { (void)observer; }
  // Which keyed reads inside a transaction lock their row, for a layer that locks rows
  // (PostgreSQL; SQLite has one writer at a time and ignores it). By default a fetch locks its
  // row when its file is one of the transaction's files; `locks.also` adds files whose rows
  // the transaction's writers read in order to write them though they are not among its
  // files, `locks.plain` takes away files of the transaction read only to see a row exists.
  // `locks.heldKeys` names files whose rows the transaction adds with keys no other run can
  // take while it holds the rows it read (the receipt's, the voucher number's): a layer that
  // pays a wait per statement may send such an add later, with its next statement or the
  // commit, once the transaction read its key and found no row; an add refused then (the
  // server failing) leaves the transaction unable to commit, and the calls after it report
  // that refusal, naming the file. `locks.keyLocks` names files whose rows the transaction
  // adds when it finds them missing (balances, the numbering): a read of such a row by its
  // key locks the key itself, found or not, so another run reading the same key waits for
  // this one's end; an add of a key read and found missing is then sent later too.
  // Takes effect from the next begin.
  virtual void setRowLocks(const RowLocks& locks) { (void)locks; }
  virtual Status commit() = 0;
  virtual Status rollback() = 0;
  virtual bool inTransaction() const = 0;
  // How long a connection the server ended or lost is waited for: `begin` opens it again,
  // trying with pauses that grow from 0.1 s to 2 s, for at most `wait` (kDefaultReconnectWait
  // until set) or until `giveUp` (when given; asked every 0.1 s) says true, and fails with
  // the connection's failure (`Status::state` "08001") when it could not. A layer without a
  // connection to lose (SQLite) ignores it.
  virtual void setReconnectWait(std::chrono::milliseconds wait, std::function<bool()> giveUp) {
    (void)wait;
    (void)giveUp;
  }

  // Group durability. Off (the default): every commit returns once it is durable. On: a
  // commit returns once it is done but before the disk has it (SQLite: synchronous=NORMAL in
  // WAL mode; PostgreSQL: the session's synchronous_commit off), so that a power cut or a
  // crash of the server may undo the latest commits, whole and in commit order, never part
  // of one; every commit before a `barrier()` that returned ok is durable. Error-log lines
  // are durable at once on PostgreSQL (their own connection) and by the next barrier on
  // SQLite. Turning it off makes a barrier first. Outside a transaction.
  virtual Status setGroupCommit(bool on) {
    (void)on;
    return Status::Ok();
  }
  // Makes every commit made so far durable, waiting for the disk (SQLite: a sync of the log;
  // PostgreSQL: a small transaction committed synchronously, which flushes the server's log
  // up to it). A failure says the commits since the last barrier that returned ok may be
  // lost (the disk refused the sync, the connection was lost meanwhile); it is said once:
  // the next barrier covers only the commits after it, and, after a lost connection, also
  // what the server kept of the lost one's commits (a caller that finds them there may take
  // one more barrier to make them durable). With group durability off, or
  // nothing committed since, it does nothing. Outside a transaction.
  virtual Status barrier() { return Status::Ok(); }

  virtual int errorCode() const = 0;
  virtual std::string errorText() const = 0;

  virtual void setLogContext(const LogContext& ctx) = 0;

  // Runs alive. `markRunAlive` marks the run `runId` alive until `markRunEnded(runId)`, or
  // until this layer is destroyed or its process ends, however it ends (a process killed,
  // SIGKILL included, loses its marks with it), in a way every process that reaches the same
  // database sees, on this machine or another. `liveRuns` gives, of `ids` (each once, in the
  // order given), those marked alive now by any layer, this one included; an id that is not
  // `runIdUsable` is refused by markRunAlive and never alive. Both are called outside a
  // transaction (a layer may refuse them inside one). A layer without marks (the default)
  // marks nothing and sees no run alive.
  // PostgreSQL: a session advisory lock on this layer's connection (taken again if the
  // connection is opened again); SQLite: a locked file in the folder beside the database
  // (docs/database.md, "Runs alive").
  virtual Status markRunAlive(const std::string& runId) {
    (void)runId;
    return Status::Ok();
  }
  virtual void markRunEnded(const std::string& runId) { (void)runId; }
  virtual Status liveRuns(std::span<const std::string> ids, std::vector<std::string>& out) {
    (void)ids;
    out.clear();
    return Status::Ok();
  }

  // The receipt being handled: an error-log line added without its own CLAVE, such as the
  // layer's own lines about a stored value, is written for it (empty: none).
  virtual void setLogKey(std::string_view key) { (void)key; }
  // The backend's name for messages and SQL literals: "sqlite" or "postgresql".
  virtual std::string backend() const = 0;
};

// Forwards every call to another layer; tests override single calls (fault injection).
class FileLayerWrapper : public FileLayer {
 public:
  explicit FileLayerWrapper(FileLayer* target) : target_(target) {}
  FileLayer* target() const { return target_; }
  Status open(FileId f) override { return target_->open(f); }
  Status close(FileId f) override { return target_->close(f); }
  Status use(FileId f) override { return target_->use(f); }
  Status fetch(FileId f, const KeyDesc& k, RecordRef b) override { return target_->fetch(f, k, b); }
  Status setSql(FileId f, std::string_view s) override { return target_->setSql(f, s); }
  Status next(FileId f, RecordRef b) override { return target_->next(f, b); }
  Status update(FileId f, ConstRecordRef b) override { return target_->update(f, b); }
  Status add(FileId f, ConstRecordRef b) override { return target_->add(f, b); }
  Status remove(FileId f, ConstRecordRef b) override { return target_->remove(f, b); }
  void prefetch(std::span<const KeyedRead> reads, std::span<const StatementRead> statements = {},
                std::span<const JoinedRead> joined = {}) override {
    target_->prefetch(reads, statements, joined);
  }
  bool readsAhead() const override { return target_->readsAhead(); }
  Status readLog(const LogQuery& q, std::vector<LogEntry>& out) override {
    return target_->readLog(q, out);
  }
  Status begin(std::span<const FileId> fs, std::chrono::milliseconds w) override {
    return target_->begin(fs, w);
  }
  void setLockWaitObserver(std::function<void(bool waiting)> observer) override {
    target_->setLockWaitObserver(std::move(observer));
  }
  Status commit() override { return target_->commit(); }
  Status rollback() override { return target_->rollback(); }
  bool inTransaction() const override { return target_->inTransaction(); }
  Status setGroupCommit(bool on) override { return target_->setGroupCommit(on); }
  Status barrier() override { return target_->barrier(); }
  int errorCode() const override { return target_->errorCode(); }
  std::string errorText() const override { return target_->errorText(); }
  void setLogContext(const LogContext& c) override { target_->setLogContext(c); }
  Status markRunAlive(const std::string& id) override { return target_->markRunAlive(id); }
  void markRunEnded(const std::string& id) override { target_->markRunEnded(id); }
  Status liveRuns(std::span<const std::string> ids, std::vector<std::string>& out) override {
    return target_->liveRuns(ids, out);
  }
  void setLogKey(std::string_view key) override { target_->setLogKey(key); }
  void setRowLocks(const RowLocks& locks) override { target_->setRowLocks(locks); }
  void setReconnectWait(std::chrono::milliseconds wait, std::function<bool()> giveUp) override {
    target_->setReconnectWait(wait, std::move(giveUp));
  }
  std::string backend() const override { return target_->backend(); }

 private:
  FileLayer* target_;
};

// Whether `runId` can be a run's id (FileLayer::markRunAlive): not empty, at most 100
// characters, only ASCII letters, digits, '-' and '_' (what the procedure makes).
bool runIdUsable(std::string_view runId);

// Opens a connection to the database named by `url` (a path, "sqlite:PATH" or
// "postgresql://..."). On failure returns nullptr and sets `status`.
std::unique_ptr<FileLayer> connectFileLayer(const std::string& url, Status& status);

// Rows of a table made before key texts ignored trailing blanks whose keys are equal once
// those blanks are removed ("R1" and "R1 "). The table is left as it was: which of the rows
// is the record is for the user to say.
struct KeyCollision {
  std::string table;
  std::vector<std::string> rows;  // each row's key, its columns quoted and joined by ", "
};

struct InitReport {
  bool created = false;                  // a table was missing and was created
  std::vector<std::string> migrated;     // tables whose key texts now ignore trailing blanks
  std::vector<KeyCollision> collisions;  // tables not migrated, with their colliding rows
  std::vector<std::string> added;        // columns added to tables made before ("RRU.CLAVE")
};

// Creates every table of the dictionary and the project's own tables when they are missing,
// adds to the existing ones the columns of fields listed since they were made (not a key's),
// and brings tables made before to key texts that ignore trailing blanks (SQLite: rebuilt
// with COLLATE RTRIM, keeping every row, column, index and trigger; PostgreSQL: the columns
// turned to bpchar), all in one transaction. A table whose rows would then collide is left
// as it was and reported; that is not a failure.
Status initDatabase(const std::string& url, InitReport& report);
// The same, telling only whether anything was created.
Status initDatabase(const std::string& url, bool& created);

}  // namespace ech31
