// A VFS over SQLite's default one, for layers that wrap some of its files: the wrapper's own
// xOpen decides which files it wraps; every other call is the default VFS's, called as itself.
//
// `fillWrappingVfs` fills `own` once, before it is registered (by the caller, with
// sqlite3_vfs_register); `own` must outlive every connection that uses it. Each file is
// given `wrapperBytes` of the wrapper's before the default VFS's own file. The default VFS
// is kept in `pAppData`: `realVfs` gives it back. Version 2: the system-call hooks
// (version 3) are for tests of SQLite itself.
#pragma once

#include <sqlite3.h>

namespace ech31 {

using VfsOpen = int (*)(sqlite3_vfs*, sqlite3_filename, sqlite3_file*, int, int*);

void fillWrappingVfs(sqlite3_vfs& own, const char* name, int wrapperBytes, VfsOpen open);

inline sqlite3_vfs* realVfs(sqlite3_vfs* own) {
  return static_cast<sqlite3_vfs*>(own->pAppData);
}

}  // namespace ech31
