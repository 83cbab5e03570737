// Runs alive on a SQLite database: one file per run, RUNID.lock, in the folder DATABASE-corridas
// beside the database file, held with an exclusive flock by the run's layer for as long as the
// run lives. The kernel drops the lock with the last descriptor of the file, so a process that
// ends, however it ends (SIGKILL included), leaves a file whose lock is free: a dead run's,
// removed by the next look.
//
// The folder lives while it holds a file: the last run that leaves it, or the look that
// finds it empty, removes it, as SQLite removes its own files beside the database when the
// last connection closes. Permissions follow the database file's when the folder is made:
// the folder gets its permission bits (with search where reading is allowed), a lock file its
// read and write bits, so whoever may use the database may mark a run and see the others'
// (and a database made shareable after runs were made, `chmod 666 DB*`, is not left with a
// folder of the old permissions). A lock file
// that cannot be opened to be tried (its owner's permissions) is taken for a live run's: a run
// that cannot be seen ended is never taken for dead.
//
// One instance serves one layer (one thread).
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "data/status.h"
#include "host/dictionary/file_layer.h"

namespace ech31 {

class RunLockFiles {
 public:
  // `databasePath`: the database file (its folder of locks is databasePath + "-corridas").
  explicit RunLockFiles(std::string databasePath);
  ~RunLockFiles();  // every mark still held ends
  RunLockFiles(const RunLockFiles&) = delete;
  RunLockFiles& operator=(const RunLockFiles&) = delete;

  // Creates (or takes again) RUNID.lock, locked; the folder is made when missing. Marking a
  // run already marked by this instance changes nothing. kFileError (osError set) when the
  // folder or the file cannot be made or locked.
  Status mark(const std::string& runId);
  // Unlocks and removes the run's file (nothing when it is not marked here).
  void unmark(const std::string& runId);
  // Of `ids`, those whose file is locked now (by any process, this instance included), each
  // once, in the order given. Every file of the folder found unlocked is removed. A missing
  // folder: no run alive.
  Status live(std::span<const std::string> ids, std::vector<std::string>& out);

  const std::string& folder() const { return folder_; }

 private:
  std::string databasePath_;
  std::string folder_;
  std::map<std::string, int> held_;  // run id -> locked descriptor
};

}  // namespace ech31
