/*
 * Turns each event into one JSON line and passes it to whichever journal is current: the silent
 * one, a file or memory. event() builds the line before it takes the base class's mutex, so
 * writeLine() gets whole lines, one at a time. The current journal is an atomic pointer that is
 * not owned, so one that was installed must be replaced through setJournal() before it is
 * destroyed.
 */
#include "platform/journal/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/files/file_messages.h"

namespace ech31 {
namespace {

class SilentJournal : public Journal {
 public:
  SilentJournal() : Journal(false) {}

 protected:
  void writeLine(const std::string&) override {}
};

// Owns the stream it is given: the destructor closes it, and the descriptor beneath it.
class FileJournal : public Journal {
 public:
  explicit FileJournal(std::FILE* f) : Journal(true), f_(f) {}
  ~FileJournal() override { std::fclose(f_); }

 protected:
  void writeLine(const std::string& line) override {
    std::fwrite(line.data(), 1, line.size(), f_);
    std::fputc('\n', f_);
    std::fflush(f_);
  }

 private:
  std::FILE* f_;
};

SilentJournal& silent() {
  static SilentJournal s;
  return s;
}
std::atomic<Journal*>& current() {
  static std::atomic<Journal*> j{&silent()};
  return j;
}

}  // namespace

void Journal::event(const std::string& name, nlohmann::json fields) {
  if (!enabled_) return;
  // ordered_json keeps insertion order, so "event" leads; the fields follow sorted by key, as
  // nlohmann::json holds them: pages and answer come out as answer, pages.
  nlohmann::ordered_json out;
  out["event"] = name;
  for (auto it = fields.begin(); it != fields.end(); ++it) out[it.key()] = it.value();
  // Indent -1 keeps the object on one line, and `replace` turns invalid UTF-8 into U+FFFD where
  // dump() would otherwise throw.
  std::string line = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard<std::mutex> lock(mu_);
  writeLine(line);
}

std::unique_ptr<Journal> makeFileJournal(const std::string& path, Status& status) {
  auto refuse = [&](const std::string& why, int err = 0) -> std::unique_ptr<Journal> {
    status = {kFileError, "no se puede escribir el diario " + path + ": " + why, err};
    return nullptr;
  };
  // Not through a link, and never blocked by a pipe that nobody reads.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    return refuse(err == ELOOP ? "es un enlace simbólico" : fileErrorText(err), err);
  }
  struct stat st {};
  // Checks the descriptor already open, not the name again, so the answer holds for the very file
  // that will be written.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse("no es un archivo común");
  }
  ::fcntl(fd, F_SETFL, O_APPEND);
  // F_SETFL replaces the status flags, so by now O_NONBLOCK, wanted only for the open, is gone and
  // O_APPEND stays.
  std::FILE* f = ::fdopen(fd, "a");
  if (!f) {
    ::close(fd);
    return refuse("sin memoria");
  }
  status = Status::Ok();
  return std::make_unique<FileJournal>(f);
}

std::vector<nlohmann::json> MemoryJournal::events() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<nlohmann::json> out;
  for (const auto& l : lines_) out.push_back(nlohmann::json::parse(l));
  return out;
}

void MemoryJournal::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.clear();
}

// This mutex is the class's own, not the base's that event() holds here; events() and clear() need
// it because they do not pass through event().
void MemoryJournal::writeLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.push_back(line);
}

Journal& journal() {
  return *current().load();
}
void setJournal(Journal* j) {
  current().store(j ? j : &silent());
}

}  // namespace ech31
