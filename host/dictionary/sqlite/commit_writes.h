// One write per commit to the WAL file.
//
// SQLite writes every page of a commit to the WAL as a 24-byte frame header followed by the
// page, two writes per page, and then syncs the file. The file layer's connections open their
// database through the VFS named by `commitWritesVfs()`: the database file is SQLite's own
// unix file, untouched; the WAL file is wrapped so that while a `GatheredCommit` is alive (the
// layer's COMMIT of a receipt) the writes that follow one another are gathered in memory and
// reach the file as one write when SQLite syncs it, just before the sync. The bytes, their
// order and the sync are those SQLite asked for; only the number of calls changes. Outside a
// commit every call goes straight to the file.
//
// This relies on synchronous=FULL, under which SQLite syncs the WAL at every commit before it
// lets other connections see the new frames. Should a commit fail before that sync, what was
// gathered is dropped: those frames were never part of the database.
#pragma once

struct sqlite3;

namespace ech31 {

// The VFS's name, registered on first use (process-wide, thread-safe).
const char* commitWritesVfs();

struct CommitWalFile;  // a WAL file opened through that VFS

// A descriptor of the WAL file of connection `db`, opened with it, for the turns of
// writer_turns.h; -1 when the connection was opened otherwise or has no WAL file open. Owned
// by the WAL file: valid until SQLite closes that file (at the latest with the connection).
int walTurnFd(sqlite3* db);

// Syncs the WAL file of connection `db` as a commit under synchronous=FULL would (the
// barrier of group durability): every frame written to it so far reaches the disk. SQLITE_OK
// when the connection has no WAL file open (nothing written yet); otherwise the sync's code.
int syncWal(sqlite3* db);

// Gathers the WAL writes of connection `db` (opened through commitWritesVfs()) until its next
// sync, for the life of the object. Does nothing for a connection opened otherwise.
class GatheredCommit {
 public:
  explicit GatheredCommit(sqlite3* db);
  ~GatheredCommit();
  GatheredCommit(const GatheredCommit&) = delete;
  GatheredCommit& operator=(const GatheredCommit&) = delete;

 private:
  CommitWalFile* wal_ = nullptr;
};

}  // namespace ech31
