// The POSIX primitives under posixFiles(): whole writes, temporaries beside a file, atomic
// replacement and file-system flushes. Output files of a run go through `Files`
// (platform/files/files.h); these are for the implementation and for the few writers that are
// not output of a run (the error log's fallback, the demo data). Thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_messages.h"

namespace ech31 {

// Writes all of `data` to `fd` where it stands; 0 or the errno value of the failure.
int writeAll(int fd, std::string_view data);

// Makes a temporary file beside `path` (same folder, name ".NAME.XXXXXX.tmp" with a random
// part) as a new file (O_EXCL: never an existing file or a link), with the permissions a new
// file gets (0666 less the umask). Returns its descriptor and name, or -1 with errno set.
// The descriptor holds a lock on the file until it is closed (callers rename before they
// close), and the temporary files of `path` that a process which died left behind (ours,
// unlocked) are removed first.
int makeTempBeside(const std::string& path, std::string& tempName);

// An output name under /dev/: the user named a device on purpose, so a link there (such as
// /dev/stdout) is followed. Links at any other output name are never followed.
bool namesDevice(const std::string& path);

// Writes `data` to `path` through a temporary file in the same folder that is renamed over
// `path` once complete, so a reader never sees half a file. Returns "" on success, else a
// Spanish message naming `path`; on failure `path` is untouched, no temporary remains and
// `err` (when given) receives the errno value. With `waitForDisk` false the data is not
// flushed before the rename: the caller makes it durable later (syncFolders).
std::string writeFileAtomically(const std::string& path, const std::string& data,
                                int* err = nullptr, bool waitForDisk = true);

// Flushes to disk everything written on the file systems of `folders` (one syncfs each).
// Returns "" on success, else a Spanish message and `err` (when given) the errno value.
std::string syncFolders(const std::vector<std::string>& folders, int* err = nullptr);

}  // namespace ech31
