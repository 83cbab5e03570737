// Runs alive on SQLite: the lock files beside the database file (run_lock_files.h).
#include <sqlite3.h>
#include <stdlib.h>

#include "data/text.h"
#include "host/dictionary/sqlite/run_lock_files.h"
#include "host/dictionary/sqlite/sqlite_file_layer.h"

namespace ech31 {

RunLockFiles* SqliteFileLayer::runLocks() {
  if (!runLocksMade_) {
    runLocksMade_ = true;
    const char* name = sqlite3_db_filename(db_, "main");
    if (name && *name) {
      // The file itself, whatever link it was reached by: one folder for every run.
      char* real = realpath(name, nullptr);
      runLocks_ = std::make_unique<RunLockFiles>(real ? std::string(real) : std::string(name));
      free(real);
    }
  }
  return runLocks_.get();
}

Status SqliteFileLayer::markRunAlive(const std::string& runId) {
  RunLockFiles* locks = runLocks();
  if (!locks) return ok();
  Status st = locks->mark(runId);
  if (!st.ok()) st.message = toUpperKeepingPaths(st.message);
  return result(st);
}

void SqliteFileLayer::markRunEnded(const std::string& runId) {
  if (RunLockFiles* locks = runLocks()) locks->unmark(runId);
}

Status SqliteFileLayer::liveRuns(std::span<const std::string> ids, std::vector<std::string>& out) {
  out.clear();
  RunLockFiles* locks = runLocks();
  if (!locks) return ok();
  Status st = locks->live(ids, out);
  if (!st.ok()) st.message = toUpperKeepingPaths(st.message);
  return result(st);
}

}  // namespace ech31
