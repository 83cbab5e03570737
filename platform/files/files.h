// Every output file of a run goes through `Files`: the engine's page spool, the PDF file, the
// per-thread text file, print-to-file and the page-image copies. A run is given its `Files`
// by its services (voucher/services.h); tests/support/faulty_files.h fails chosen calls.
// A name outside /dev/ that is a symbolic link is never followed (ELOOP); a name under /dev/
// was given on purpose and is. The POSIX implementation is
// the real one; `FilesWrapper` forwards every call to another `Files`, so a test overrides one
// call (say, the Nth append fails with ENOSPC) and keeps the rest real.
//
// Ownership: a `File` is owned by its caller; destroying it closes it (an error of that close
// is lost: call close() to learn it). `Files` objects outlive the files they made.
// Threading: `Files` is thread-safe; one `File` is used by one thread at a time.
// Failure: every call returns a Status (kFileError) whose message, in Spanish, names the file
// and the system's reason; `errnoOf(status)` gives the errno value back for callers that tell
// a full disk from a missing folder. No call throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/status.h"
#include "platform/files/file_messages.h"

namespace ech31 {

class File {
 public:
  virtual ~File() = default;
  virtual const std::string& path() const = 0;
  // Writes all of `data` at the end of the file.
  virtual Status append(std::string_view data) = 0;
  // Reads exactly `size` bytes at `offset` into `out` (replacing its contents); a short read
  // is an error.
  virtual Status readAt(uint64_t offset, size_t size, std::string& out) = 0;
  // The file's size now, in bytes.
  virtual Status size(uint64_t& out) = 0;
  // Flushes what was written to the disk.
  virtual Status sync() = 0;
  virtual Status close() = 0;
};

enum class CreateMode {
  kReplace,  // a new empty file, or an existing one truncated
  kNew,      // a new file only: an existing file or a link at the name is an error (EEXIST)
};

enum class OpenMode {
  kRead,    // reading only
  kAppend,  // reading and appending
  kDevice,  // writing in place, for a device (a printer port, /dev/null): a name outside
            // /dev/ that is not a character device is refused (ENOTTY)
};

class Files {
 public:
  virtual ~Files() = default;
  // Opens the existing file `path` (a folder is refused with EISDIR). With `exclusive` the
  // file is locked against every other exclusive opener while it is open (EWOULDBLOCK).
  virtual Status open(const std::string& path, OpenMode mode, bool exclusive,
                      std::unique_ptr<File>& out) = 0;
  // Creates `path` for reading and appending, with the permissions a new file gets (0666 less
  // the umask; `privateFile` gives 0600).
  virtual Status create(const std::string& path, CreateMode mode, bool privateFile,
                        std::unique_ptr<File>& out) = 0;
  // Writes `data` as `path` through a temporary file beside it renamed over it once complete:
  // a reader never sees half a file; on failure `path` is untouched and no temporary remains.
  // The temporary files of `path` that a writer which died left behind are removed first.
  // With `waitForDisk` false the data is not flushed before the rename (see syncFolders).
  virtual Status replaceAtomically(const std::string& path, std::string_view data,
                                   bool waitForDisk) = 0;
  // The same for a copy of the file `source`, made without holding it in memory (the kernel
  // copies the bytes where it can). A failure to read `source` names `source`.
  virtual Status copyAtomically(const std::string& source, const std::string& path,
                                bool waitForDisk) = 0;
  // Flushes everything written on the file systems of `folders` (one syncfs each).
  virtual Status syncFolders(const std::vector<std::string>& folders) = 0;
  // Removes the file `path`; a file that does not exist is not an error.
  virtual Status remove(const std::string& path) = 0;
  // Makes `newPath` a second name (hard link) of `existing`.
  virtual Status link(const std::string& existing, const std::string& newPath) = 0;
};

// The process' POSIX implementation (never destroyed).
Files& posixFiles();

// Forwards every call to `target` (not owned, outlives the wrapper), or to whatever an
// override of target() answers at the time of the call.
class FilesWrapper : public Files {
 public:
  explicit FilesWrapper(Files& target) : target_(target) {}
  virtual Files& target() { return target_; }
  Status open(const std::string& path, OpenMode mode, bool exclusive,
              std::unique_ptr<File>& out) override {
    return target().open(path, mode, exclusive, out);
  }
  Status create(const std::string& path, CreateMode mode, bool privateFile,
                std::unique_ptr<File>& out) override {
    return target().create(path, mode, privateFile, out);
  }
  Status replaceAtomically(const std::string& path, std::string_view data,
                           bool waitForDisk) override {
    return target().replaceAtomically(path, data, waitForDisk);
  }
  Status copyAtomically(const std::string& source, const std::string& path,
                        bool waitForDisk) override {
    return target().copyAtomically(source, path, waitForDisk);
  }
  Status syncFolders(const std::vector<std::string>& folders) override {
    return target().syncFolders(folders);
  }
  Status remove(const std::string& path) override { return target().remove(path); }
  Status link(const std::string& existing, const std::string& newPath) override {
    return target().link(existing, newPath);
  }

 private:
  Files& target_;
};

}  // namespace ech31
