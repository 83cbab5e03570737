/*
 * Wraps the default SQLite VFS so that open database files can be put back to their last synced
 * state. Opening a file links a wrapper into a shared list; writes and truncations first save the
 * bytes they are about to destroy, and a successful sync discards that file's saved bytes and
 * records its new size. One counter numbers the syncs of all files, and when it reaches the
 * configured one the list is walked, the saved bytes are restored and the process exits. The list,
 * the undo records, the counter and the cut settings are used under one mutex; the remaining file
 * methods just forward to the wrapped file.
 */
#include "tests/faults/power/power_cut_vfs.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/dictionary/sqlite/wrapping_vfs.h"

namespace ech31::test {
namespace {

// What a write since the last sync replaced.
struct Before {
  sqlite3_int64 offset;
  std::string bytes;
};

struct CutFile {
  sqlite3_file base;  // first: SQLite sees this
  sqlite3_file* inner;
  // Heap-held (the object lives in memory SQLite provides and clears).
  std::vector<Before>* undo;
  // File size at open or after the last successful sync; the cut trims anything beyond it.
  sqlite3_int64 syncedSize;
  CutFile* next;  // the open files, for the cut
};

// Room for the wrapper rounded up to a multiple of 16, so that the inner file object placed right
// behind it stays aligned: a 40-byte struct gives (40 + 15) / 16 * 16 = 48.
constexpr int kWrapperBytes = (sizeof(CutFile) + 15) / 16 * 16;

std::mutex gMu;
CutFile* gOpen = nullptr;
PowerCut gCut;
long gSyncs = 0;

CutFile* wrapper(sqlite3_file* f) {
  return reinterpret_cast<CutFile*>(f);
}

sqlite3_int64 sizeOf(CutFile* f) {
  sqlite3_int64 size = 0;
  if (f->inner->pMethods->xFileSize(f->inner, &size) != SQLITE_OK) return 0;
  return size;
}

// Keeps what [offset, offset + n) holds now, as far as the file reaches.
void keepBefore(CutFile* f, sqlite3_int64 offset, sqlite3_int64 n) {
  const sqlite3_int64 size = sizeOf(f);
  // Only bytes that already exist need saving. With a size of 100, a write of 20 at offset 90
  // keeps the 10 bytes from 90 to 99; the growth is undone by truncation.
  const sqlite3_int64 end = std::min(size, offset + n);
  if (end <= offset) return;
  Before b{offset, std::string(static_cast<size_t>(end - offset), '\0')};
  if (f->inner->pMethods->xRead(f->inner, b.bytes.data(), static_cast<int>(b.bytes.size()),
                                offset) == SQLITE_OK) {
    f->undo->push_back(std::move(b));
  }
}

// The power goes: every file as its last sync left it, and the process ends.
[[noreturn]] void cutNow() {
  // The caller already holds gMu, which is not recursive, so it must not be locked here.
  for (CutFile* f = gOpen; f; f = f->next) {
    // Newest first: where writes overlapped, the oldest record is written last and leaves the
    // synced content.
    for (auto it = f->undo->rbegin(); it != f->undo->rend(); ++it) {
      f->inner->pMethods->xWrite(f->inner, it->bytes.data(), static_cast<int>(it->bytes.size()),
                                 it->offset);
    }
    if (sizeOf(f) > f->syncedSize) f->inner->pMethods->xTruncate(f->inner, f->syncedSize);
  }
  ::_exit(kPowerCutExit);
}

int cutClose(sqlite3_file* p) {
  CutFile* f = wrapper(p);
  {
    // Unlinking comes before the undo list is deleted, so that a cut on another thread never walks
    // a freed record.
    std::lock_guard<std::mutex> lock(gMu);
    for (CutFile** at = &gOpen; *at; at = &(*at)->next) {
      if (*at == f) {
        *at = f->next;
        break;
      }
    }
  }
  // What was never synced is forgotten with the file: SQLite closes a file it is done with
  // (the WAL after its last checkpoint), and only a file still open can lose anything.
  delete f->undo;
  f->undo = nullptr;
  return f->inner->pMethods->xClose(f->inner);
}
int cutRead(sqlite3_file* p, void* out, int n, sqlite3_int64 off) {
  CutFile* f = wrapper(p);
  return f->inner->pMethods->xRead(f->inner, out, n, off);
}
int cutWrite(sqlite3_file* p, const void* data, int n, sqlite3_int64 off) {
  CutFile* f = wrapper(p);
  std::lock_guard<std::mutex> lock(gMu);
  keepBefore(f, off, n);
  return f->inner->pMethods->xWrite(f->inner, data, n, off);
}
int cutTruncate(sqlite3_file* p, sqlite3_int64 size) {
  CutFile* f = wrapper(p);
  std::lock_guard<std::mutex> lock(gMu);
  const sqlite3_int64 now = sizeOf(f);
  // Cutting a file from 100 bytes to 40 saves the 60 lost ones; writing them back at the cut makes
  // the file long again.
  if (now > size) keepBefore(f, size, now - size);
  return f->inner->pMethods->xTruncate(f->inner, size);
}
int cutSync(sqlite3_file* p, int flags) {
  CutFile* f = wrapper(p);
  std::lock_guard<std::mutex> lock(gMu);
  // Counted before the attempt, so a sync that fails takes a number too. The first is 1, hence at
  // = 0 never matches.
  const long k = ++gSyncs;
  if (gCut.at == k && gCut.before) cutNow();
  const int rc = f->inner->pMethods->xSync(f->inner, flags);
  // After a failed sync the undo records stay, and a later cut still goes back to the previous
  // good sync.
  if (rc == SQLITE_OK) {
    f->undo->clear();
    f->syncedSize = sizeOf(f);
  }
  if (gCut.at == k) cutNow();
  return rc;
}
int cutFileSize(sqlite3_file* p, sqlite3_int64* size) {
  return wrapper(p)->inner->pMethods->xFileSize(wrapper(p)->inner, size);
}
int cutLock(sqlite3_file* p, int l) {
  return wrapper(p)->inner->pMethods->xLock(wrapper(p)->inner, l);
}
int cutUnlock(sqlite3_file* p, int l) {
  return wrapper(p)->inner->pMethods->xUnlock(wrapper(p)->inner, l);
}
int cutCheckReserved(sqlite3_file* p, int* out) {
  return wrapper(p)->inner->pMethods->xCheckReservedLock(wrapper(p)->inner, out);
}
int cutFileControl(sqlite3_file* p, int op, void* arg) {
  return wrapper(p)->inner->pMethods->xFileControl(wrapper(p)->inner, op, arg);
}
int cutSectorSize(sqlite3_file* p) {
  return wrapper(p)->inner->pMethods->xSectorSize(wrapper(p)->inner);
}
int cutDevice(sqlite3_file* p) {
  return wrapper(p)->inner->pMethods->xDeviceCharacteristics(wrapper(p)->inner);
}
int cutShmMap(sqlite3_file* p, int page, int size, int extend, void volatile** out) {
  return wrapper(p)->inner->pMethods->xShmMap(wrapper(p)->inner, page, size, extend, out);
}
int cutShmLock(sqlite3_file* p, int offset, int n, int flags) {
  return wrapper(p)->inner->pMethods->xShmLock(wrapper(p)->inner, offset, n, flags);
}
void cutShmBarrier(sqlite3_file* p) {
  wrapper(p)->inner->pMethods->xShmBarrier(wrapper(p)->inner);
}
int cutShmUnmap(sqlite3_file* p, int deleteFlag) {
  return wrapper(p)->inner->pMethods->xShmUnmap(wrapper(p)->inner, deleteFlag);
}

// Version 2: no memory-mapped reads (SQLite then reads through xRead, which sees every
// write).
const sqlite3_io_methods kMethods = {2,           cutClose,         cutRead,        cutWrite,
                                     cutTruncate, cutSync,          cutFileSize,    cutLock,
                                     cutUnlock,   cutCheckReserved, cutFileControl, cutSectorSize,
                                     cutDevice,   cutShmMap,        cutShmLock,     cutShmBarrier,
                                     cutShmUnmap, nullptr,          nullptr};

int vfsOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  sqlite3_vfs* real = realVfs(vfs);
  CutFile* f = wrapper(file);
  // Null methods tell SQLite that there is nothing to close if the open fails.
  f->base.pMethods = nullptr;
  auto* inner = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kWrapperBytes);
  inner->pMethods = nullptr;
  const int rc = real->xOpen(real, name, inner, flags, outFlags);
  if (rc != SQLITE_OK) {
    // SQLite knows only the wrapper, so a half-opened inner file has to be closed here.
    if (inner->pMethods) inner->pMethods->xClose(inner);
    return rc;
  }
  f->inner = inner;
  f->undo = new std::vector<Before>();
  f->syncedSize = sizeOf(f);  // what was there before is on the disk
  {
    std::lock_guard<std::mutex> lock(gMu);
    f->next = gOpen;
    gOpen = f;
  }
  f->base.pMethods = &kMethods;
  return SQLITE_OK;
}

}  // namespace

void installPowerCut(const PowerCut& cut) {
  static sqlite3_vfs own{};
  std::lock_guard<std::mutex> lock(gMu);
  gCut = cut;
  // A further call replaces the cut but neither registers again nor resets the sync count.
  if (own.zName) return;
  fillWrappingVfs(own, "power-cut", kWrapperBytes, vfsOpen);
  sqlite3_vfs_register(&own, 1);
}

long powerCutSyncs() {
  std::lock_guard<std::mutex> lock(gMu);
  return gSyncs;
}

}  // namespace ech31::test
