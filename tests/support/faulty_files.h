// A `Files` for tests that fails a chosen call: the Nth call of one kind (or the Nth call of
// any kind) answers a kFileError with a given errno value (ENOSPC, EIO, EACCES...) and does
// nothing; every other call goes to the target. It also counts the calls and keeps, for each,
// its kind and file, so a test runs once clean to learn how many calls a run makes, then once
// per call with that call failed.
//
// The files it makes are wrapped too: their append/readAt/size/sync/close are counted and can
// fail. A failed close still closes the target's file.
// Ownership: the target is not owned and outlives the wrapper and every file it made.
// Threading: thread-safe (the report's page thread and the run's thread share it).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/files/files.h"

namespace ech31 {

enum class FileCall {
  kCreate,
  kOpen,
  kAppend,
  kReadAt,
  kSize,
  kSync,
  kClose,
  kReplace,
  kSyncFolders,
  kRemove,
  kLink,
  kAny,  // in failCall() and calls(): every kind counted together
};
const char* fileCallName(FileCall kind);

class FaultyFiles : public FilesWrapper {
 public:
  struct Call {
    FileCall kind;
    std::string path;  // the file (the first folder for syncFolders)
  };

  explicit FaultyFiles(Files& target) : FilesWrapper(target) {}

  // Fails the `n`th call (from 1) of `kind` counted from now with `err`; n = 0 fails nothing.
  // The counts start again.
  void failCall(FileCall kind, int n, int err);
  int calls(FileCall kind = FileCall::kAny) const;
  std::vector<Call> log() const;
  // Faults injected since the last failCall().
  int injected() const;

  Status create(const std::string& path, CreateMode mode, bool privateFile,
                std::unique_ptr<File>& out) override;
  Status open(const std::string& path, OpenMode mode, bool exclusive,
              std::unique_ptr<File>& out) override;
  Status replaceAtomically(const std::string& path, std::string_view data,
                           bool waitForDisk) override;
  Status copyAtomically(const std::string& source, const std::string& path,
                        bool waitForDisk) override;
  Status syncFolders(const std::vector<std::string>& folders) override;
  Status remove(const std::string& path) override;
  Status link(const std::string& existing, const std::string& newPath) override;

  // Counts a call of `kind` on `path`; a fault when it is the one chosen.
  Status count(FileCall kind, const std::string& path);

 private:
  mutable std::mutex mu_;
  FileCall failKind_ = FileCall::kAny;
  int failAt_ = 0;
  int err_ = 0;
  int injected_ = 0;
  std::vector<Call> log_;
};

}  // namespace ech31
