/*
 * Builds a SQLite VFS that leaves opening files to the caller's function and forwards the other
 * calls to the default VFS. Each forwarder passes the default VFS's own pointer, not the
 * wrapper's, since that VFS's methods may read their own pAppData from it.
 */
#include "host/dictionary/sqlite/wrapping_vfs.h"

namespace ech31 {
namespace {

int vfsDelete(sqlite3_vfs* v, const char* name, int sync) {
  return realVfs(v)->xDelete(realVfs(v), name, sync);
}
int vfsAccess(sqlite3_vfs* v, const char* name, int flags, int* out) {
  return realVfs(v)->xAccess(realVfs(v), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs* v, const char* name, int n, char* out) {
  return realVfs(v)->xFullPathname(realVfs(v), name, n, out);
}
void* vfsDlOpen(sqlite3_vfs* v, const char* name) {
  return realVfs(v)->xDlOpen(realVfs(v), name);
}
void vfsDlError(sqlite3_vfs* v, int n, char* out) {
  realVfs(v)->xDlError(realVfs(v), n, out);
}
void (*vfsDlSym(sqlite3_vfs* v, void* lib, const char* sym))(void) {
  return realVfs(v)->xDlSym(realVfs(v), lib, sym);
}
void vfsDlClose(sqlite3_vfs* v, void* lib) {
  realVfs(v)->xDlClose(realVfs(v), lib);
}
int vfsRandomness(sqlite3_vfs* v, int n, char* out) {
  return realVfs(v)->xRandomness(realVfs(v), n, out);
}
int vfsSleep(sqlite3_vfs* v, int micros) {
  return realVfs(v)->xSleep(realVfs(v), micros);
}
int vfsCurrentTime(sqlite3_vfs* v, double* out) {
  return realVfs(v)->xCurrentTime(realVfs(v), out);
}
int vfsGetLastError(sqlite3_vfs* v, int n, char* out) {
  return realVfs(v)->xGetLastError(realVfs(v), n, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
  return realVfs(v)->xCurrentTimeInt64(realVfs(v), out);
}

}  // namespace

void fillWrappingVfs(sqlite3_vfs& own, const char* name, int wrapperBytes, VfsOpen open) {
  // A null name asks for the current default, so this must run before `own` becomes the default:
  // otherwise it would find itself and the forwarders would recurse without end.
  sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  own.iVersion = 2;
  // SQLite allocates this many bytes per open file: 16 for the wrapper and 120 for the default
  // make 136.
  own.szOsFile = wrapperBytes + real->szOsFile;
  // SQLite sizes its path buffers by this, and the default's xFullPathname fills them.
  own.mxPathname = real->mxPathname;
  own.zName = name;
  own.pAppData = real;
  own.xOpen = open;
  own.xDelete = vfsDelete;
  own.xAccess = vfsAccess;
  own.xFullPathname = vfsFullPathname;
  own.xDlOpen = vfsDlOpen;
  own.xDlError = vfsDlError;
  own.xDlSym = vfsDlSym;
  own.xDlClose = vfsDlClose;
  own.xRandomness = vfsRandomness;
  own.xSleep = vfsSleep;
  own.xCurrentTime = vfsCurrentTime;
  own.xGetLastError = vfsGetLastError;
  own.xCurrentTimeInt64 = vfsCurrentTimeInt64;
}

}  // namespace ech31
