// The dictionary of one thread: the record buffers of every data file and the file layer
// that reads and writes them.
//
// Each thread that runs the procedure has its own `Dictionary` (its own connection, buffers
// and keys); `Dictionary::forThisThread()` returns it, creating it on first use through the
// factory the host installed. It is destroyed when the thread ends.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "data/records.h"
#include "host/dictionary/batch_stop.h"
#include "host/dictionary/file_layer.h"

namespace ech31 {

class Dictionary {
 public:
  explicit Dictionary(std::unique_ptr<FileLayer> files);
  // A dictionary over a layer it does not own (tests wrap layers they keep).
  explicit Dictionary(FileLayer* files);

  FileLayer& files() { return *files_; }
  RecordRef ref(FileId f);

  // Keyed reads, both forms of the procedure: the file-manager form answers found/not found;
  // the plain form leaves the result in files().errorCode().
  bool fetch(FileId f, const char* keyName);
  void get(FileId f, const char* keyName);

  // Adds one error-log line: RRU.MENSAJE := text (cut to its field), then add. A line the
  // log refuses goes to the lost-line handler with the reason, so it reaches the user some
  // other way; without a handler it goes to standard error.
  using LostLogLine = std::function<void(std::string_view text, const Status& why)>;
  Status addLogLine(std::string_view text);
  // The receipt the lines added from now on are written for (RRU.CLAVE; empty: none).
  void setLogKey(std::string_view key) {
    logKey_ = key;
    files_->setLogKey(key);
  }
  void setLostLogLine(LostLogLine handler) { lostLogLine_ = std::move(handler); }
  // Lines added to the log through addLogLine since the dictionary was made.
  int logLinesAdded() const { return logLinesAdded_; }

  // The batch's stop. While `watchFailures(true)` holds, every call to the file layer goes
  // through a watch that keeps, as the pending stop, the first failure that outlasts its
  // receipt (failureReach kLasting; the error log's own lines excepted, they have their
  // fallback); a service notes what it found with `noteStop`. The first stop noted is kept
  // until `takeStop` gives it back and clears it; without the watch (no batch to stop) a stop
  // is not kept. While a stop is pending, the lines given to addLogLine are held back (not
  // written, counted by heldLogLines): each step that fails after it would repeat the same
  // cause; the batch writes the one line that says it.
  void watchFailures(bool on);
  void noteStop(BatchStop stop);
  const BatchStop& pendingStop() const { return stop_; }
  BatchStop takeStop();
  int heldLogLines() const { return heldLogLines_; }

  // Record buffers: one per file of data/files.def, named by its label (`CIG.CNSCIG`).
#define ECH31_FILE(LABEL) LABEL##Record LABEL;
#include "data/files.def"

  // Per-thread instance. The factory is installed once per process by the host (see
  // voucher/env.h); a thread's dictionary is created by its first call and lives until the
  // thread ends. Returns nullptr when the factory fails (the reason is in `lastError`).
  using Factory = std::function<std::unique_ptr<Dictionary>(Status& status)>;
  static void setFactory(Factory f);
  static Dictionary* forThisThread(Status* lastError = nullptr);
  // Drops this thread's instance (tests, and the host when it changes databases).
  static void resetThisThread();

 private:
  std::unique_ptr<FileLayer> owned_;
  FileLayer* files_;
  LostLogLine lostLogLine_;
  std::string logKey_;
  int logLinesAdded_ = 0;
  std::unique_ptr<FileLayer> watch_;
  FileLayer* unwatched_ = nullptr;
  BatchStop stop_;
  int heldLogLines_ = 0;
};

}  // namespace ech31
