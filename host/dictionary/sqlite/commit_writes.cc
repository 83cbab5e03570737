#include "host/dictionary/sqlite/commit_writes.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/dictionary/sqlite/wrapping_vfs.h"

namespace ech31 {

// The wrapper of a WAL file; SQLite's own file follows it in the same block of memory.
// Plain data: SQLite provides the memory, the VFS's open fills it.
struct CommitWalFile {
  sqlite3_file base;  // first: SQLite sees this
  sqlite3_file* inner;
  bool gather;
  char* buf;  // gathered bytes, to go at `start`
  int used;
  sqlite3_int64 start;
  int turnFd;  // the same file opened once more, for writer_turns.h; or -1
};

namespace {

// A commit of a receipt writes some tens of kilobytes; a larger one goes in several writes.
// SQLite's unix file takes at most 128 KiB - 1 in one write.
constexpr int kGatherBytes = 120 * 1024;
constexpr int kWrapperBytes = (sizeof(CommitWalFile) + 15) / 16 * 16;

CommitWalFile* wrapper(sqlite3_file* f) {
  return reinterpret_cast<CommitWalFile*>(f);
}

int flush(CommitWalFile* f) {
  if (f->used == 0) return SQLITE_OK;
  int rc = f->inner->pMethods->xWrite(f->inner, f->buf, f->used, f->start);
  f->used = 0;
  return rc;
}

int walClose(sqlite3_file* p) {
  CommitWalFile* f = wrapper(p);
  std::free(f->buf);
  f->buf = nullptr;
  f->used = 0;
  if (f->turnFd >= 0) ::close(f->turnFd);
  f->turnFd = -1;
  return f->inner->pMethods->xClose(f->inner);
}

int walRead(sqlite3_file* p, void* out, int n, sqlite3_int64 off) {
  CommitWalFile* f = wrapper(p);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->inner->pMethods->xRead(f->inner, out, n, off);
}

int walWrite(sqlite3_file* p, const void* data, int n, sqlite3_int64 off) {
  CommitWalFile* f = wrapper(p);
  if (!f->gather || n > kGatherBytes) {
    if (int rc = flush(f); rc != SQLITE_OK) return rc;
    return f->inner->pMethods->xWrite(f->inner, data, n, off);
  }
  const bool follows = f->used > 0 && off == f->start + f->used && f->used + n <= kGatherBytes;
  if (!follows) {
    if (int rc = flush(f); rc != SQLITE_OK) return rc;
    if (!f->buf) f->buf = static_cast<char*>(std::malloc(kGatherBytes));
    if (!f->buf) return f->inner->pMethods->xWrite(f->inner, data, n, off);
    f->start = off;
  }
  std::memcpy(f->buf + f->used, data, static_cast<size_t>(n));
  f->used += n;
  return SQLITE_OK;
}

int walTruncate(sqlite3_file* p, sqlite3_int64 size) {
  CommitWalFile* f = wrapper(p);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->inner->pMethods->xTruncate(f->inner, size);
}

int walSync(sqlite3_file* p, int flags) {
  CommitWalFile* f = wrapper(p);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->inner->pMethods->xSync(f->inner, flags);
}

int walFileSize(sqlite3_file* p, sqlite3_int64* size) {
  CommitWalFile* f = wrapper(p);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->inner->pMethods->xFileSize(f->inner, size);
}

int walLock(sqlite3_file* p, int level) {
  CommitWalFile* f = wrapper(p);
  return f->inner->pMethods->xLock(f->inner, level);
}

int walUnlock(sqlite3_file* p, int level) {
  CommitWalFile* f = wrapper(p);
  return f->inner->pMethods->xUnlock(f->inner, level);
}

int walCheckReservedLock(sqlite3_file* p, int* out) {
  CommitWalFile* f = wrapper(p);
  return f->inner->pMethods->xCheckReservedLock(f->inner, out);
}

int walFileControl(sqlite3_file* p, int op, void* arg) {
  CommitWalFile* f = wrapper(p);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->inner->pMethods->xFileControl(f->inner, op, arg);
}

int walSectorSize(sqlite3_file* p) {
  CommitWalFile* f = wrapper(p);
  return f->inner->pMethods->xSectorSize(f->inner);
}

int walDeviceCharacteristics(sqlite3_file* p) {
  CommitWalFile* f = wrapper(p);
  return f->inner->pMethods->xDeviceCharacteristics(f->inner);
}

// Version 1: SQLite maps, shares and locks memory through the database file only.
const sqlite3_io_methods kWalMethods = {
    1,  // iVersion
    walClose,
    walRead,
    walWrite,
    walTruncate,
    walSync,
    walFileSize,
    walLock,
    walUnlock,
    walCheckReservedLock,
    walFileControl,
    walSectorSize,
    walDeviceCharacteristics,
    // Shared memory and memory-mapped reads: never asked of a WAL file.
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// A WAL file is wrapped; every other file is SQLite's own, opened in the memory given.
int vfsOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  sqlite3_vfs* real = realVfs(vfs);
  if (!(flags & SQLITE_OPEN_WAL)) return real->xOpen(real, name, file, flags, outFlags);
  CommitWalFile* f = wrapper(file);
  f->base.pMethods = nullptr;
  sqlite3_file* inner =
      reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kWrapperBytes);
  inner->pMethods = nullptr;
  int rc = real->xOpen(real, name, inner, flags, outFlags);
  if (rc != SQLITE_OK) {
    if (inner->pMethods) inner->pMethods->xClose(inner);
    return rc;
  }
  f->inner = inner;
  f->gather = false;
  f->buf = nullptr;
  f->used = 0;
  f->start = 0;
  // Open for writing, which an exclusive lock needs; nothing is written through it. SQLite
  // holds no lock of its own on a WAL file, so closing this descriptor releases none.
  f->turnFd = name ? ::open(name, O_RDWR | O_CLOEXEC) : -1;
  f->base.pMethods = &kWalMethods;
  return SQLITE_OK;
}

// Every call but the opening of a WAL file is SQLite's own VFS's (wrapping_vfs.h).
sqlite3_vfs* registeredVfs() {
  static sqlite3_vfs* vfs = [] {
    static sqlite3_vfs own{};
    fillWrappingVfs(own, "ech31", kWrapperBytes, vfsOpen);
    sqlite3_vfs_register(&own, 0);
    return &own;
  }();
  return vfs;
}

}  // namespace

const char* commitWritesVfs() {
  return registeredVfs()->zName;
}

namespace {

CommitWalFile* walOf(sqlite3* db) {
  sqlite3_file* wal = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) == SQLITE_OK && wal &&
      wal->pMethods == &kWalMethods) {
    return wrapper(wal);
  }
  return nullptr;
}

}  // namespace

int syncWal(sqlite3* db) {
  sqlite3_file* wal = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) != SQLITE_OK || !wal ||
      !wal->pMethods) {
    return SQLITE_OK;
  }
  return wal->pMethods->xSync(wal, SQLITE_SYNC_NORMAL);
}

int walTurnFd(sqlite3* db) {
  CommitWalFile* wal = walOf(db);
  return wal ? wal->turnFd : -1;
}

GatheredCommit::GatheredCommit(sqlite3* db) : wal_(walOf(db)) {
  if (wal_) wal_->gather = true;
}

GatheredCommit::~GatheredCommit() {
  if (!wal_) return;
  wal_->gather = false;
  wal_->used = 0;  // not synced, so never part of the database (see the header)
}

}  // namespace ech31
