// The journal: one JSON object per line for every platform call, in call order.
//
// `journal()` is process-wide and thread-safe; by default it writes nothing. The host sets a
// file journal for `--journal FILE`. Events are those listed in docs/journal.md.
#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "data/status.h"

namespace ech31 {

class Journal {
 public:
  virtual ~Journal() = default;
  // `fields` must be an object; "event" is added first.
  void event(const std::string& name, nlohmann::json fields = nlohmann::json::object());
  bool enabled() const { return enabled_; }

 protected:
  explicit Journal(bool enabled) : enabled_(enabled) {}
  virtual void writeLine(const std::string& line) = 0;

 private:
  std::mutex mu_;
  bool enabled_;
};

// Appends to a file; each line is flushed so that a crash keeps what was written. The file is
// opened without following a link at its name and refused (nullptr; `status` a kFileError
// whose Spanish message names the file and why, `osError` the system's code when it gave one)
// when it is not a plain file (a pipe, a device, a folder), so a journal never blocks the run.
std::unique_ptr<Journal> makeFileJournal(const std::string& path, Status& status);
// Keeps the lines in memory (tests).
class MemoryJournal : public Journal {
 public:
  MemoryJournal() : Journal(true) {}
  std::vector<nlohmann::json> events() const;
  void clear();

 protected:
  void writeLine(const std::string& line) override;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

Journal& journal();
// Installs `j` as the process's journal (nullptr: back to the silent one). Not owned.
void setJournal(Journal* j);

}  // namespace ech31
