/*
 * Each call that can fail passes through count(), which logs it and answers either the chosen
 * error or Ok; just on Ok does the call go on to the target through FilesWrapper. create and open
 * wrap the File they obtain in a FaultyFile, which reports its own calls to the same FaultyFiles,
 * so one log and one count span the whole run. The mutex is held while the log and the choice are
 * read or changed, not during the target's work.
 */
#include "tests/support/faulty_files.h"

#include <algorithm>

namespace ech31 {

// The names follow the order of FileCall, whose value is the index: a kind added to the enum needs
// its name at the same position here.
const char* fileCallName(FileCall kind) {
  static const char* names[] = {"create", "open",    "append",      "readAt", "size", "sync",
                                "close",  "replace", "syncFolders", "remove", "link", "any"};
  return names[static_cast<int>(kind)];
}

namespace {

// What the failed call could not do, worded as the real files word it.
std::string failedWhat(FileCall kind, const std::string& path) {
  switch (kind) {
    case FileCall::kCreate:
    case FileCall::kLink:
      return "No se pudo crear el archivo " + path;
    case FileCall::kOpen:
      return "No se pudo abrir el archivo " + path;
    case FileCall::kReadAt:
      return "No se pudo leer el archivo " + path;
    case FileCall::kSize:
      return "No se pudo leer el tamaño del archivo " + path;
    case FileCall::kSync:
      return "No se pudo guardar en el disco el archivo " + path;
    case FileCall::kClose:
      return "No se pudo cerrar el archivo " + path;
    case FileCall::kSyncFolders:
      return "No se pudieron guardar en el disco los archivos de " + path;
    case FileCall::kRemove:
      return "No se pudo borrar el archivo " + path;
    // Appends and replacements, which include atomic copies, share this wording.
    default:
      return "No se pudo escribir el archivo " + path;
  }
}

// Owns the target's file but only refers to the FaultyFiles that made it, whose count() each call
// below needs. path() is neither counted nor failed.
class FaultyFile : public File {
 public:
  FaultyFile(std::unique_ptr<File> target, FaultyFiles& files)
      : target_(std::move(target)), files_(files) {}
  const std::string& path() const override { return target_->path(); }
  Status append(std::string_view data) override {
    if (Status s = files_.count(FileCall::kAppend, path()); !s.ok()) return s;
    return target_->append(data);
  }
  Status readAt(uint64_t offset, size_t size, std::string& out) override {
    if (Status s = files_.count(FileCall::kReadAt, path()); !s.ok()) return s;
    return target_->readAt(offset, size, out);
  }
  Status size(uint64_t& out) override {
    if (Status s = files_.count(FileCall::kSize, path()); !s.ok()) return s;
    return target_->size(out);
  }
  Status sync() override {
    if (Status s = files_.count(FileCall::kSync, path()); !s.ok()) return s;
    return target_->sync();
  }
  // Unlike the calls above, this one reaches the target even when a fault is injected, so no file
  // stays open behind a simulated failure. The injected error hides whatever the target's close
  // answered.
  Status close() override {
    Status s = files_.count(FileCall::kClose, path());
    Status closed = target_->close();
    return s.ok() ? closed : s;
  }

 private:
  std::unique_ptr<File> target_;
  FaultyFiles& files_;
};

}  // namespace

void FaultyFiles::failCall(FileCall kind, int n, int err) {
  std::lock_guard<std::mutex> lock(mu_);
  failKind_ = kind;
  failAt_ = n;
  err_ = err;
  injected_ = 0;
  // The counts are derived from the log, so emptying it is what restarts them; read calls() or
  // log() before choosing the next failure.
  log_.clear();
}

int FaultyFiles::calls(FileCall kind) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (kind == FileCall::kAny) return static_cast<int>(log_.size());
  return static_cast<int>(
      std::count_if(log_.begin(), log_.end(), [kind](const Call& c) { return c.kind == kind; }));
}

std::vector<FaultyFiles::Call> FaultyFiles::log() const {
  std::lock_guard<std::mutex> lock(mu_);
  return log_;
}

int FaultyFiles::injected() const {
  std::lock_guard<std::mutex> lock(mu_);
  return injected_;
}

// With failCall(kSync, 2, ENOSPC), the first sync sees 1 and passes, the second sees 2 and fails,
// the third sees 3 and passes again. Appends in between are logged but do not move that count.
Status FaultyFiles::count(FileCall kind, const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  // Logged before the decision, so the call is part of its own count and a failed call shows in
  // the log too.
  log_.push_back({kind, path});
  if (failAt_ <= 0) return Status::Ok();
  const bool counted = failKind_ == FileCall::kAny || failKind_ == kind;
  if (!counted) return Status::Ok();
  const int seen =
      failKind_ == FileCall::kAny
          ? static_cast<int>(log_.size())
          : static_cast<int>(std::count_if(log_.begin(), log_.end(),
                                           [kind](const Call& c) { return c.kind == kind; }));
  if (seen != failAt_) return Status::Ok();
  ++injected_;
  return fileError(failedWhat(kind, path), err_);
}

Status FaultyFiles::create(const std::string& path, CreateMode mode, bool privateFile,
                           std::unique_ptr<File>& out) {
  if (Status s = count(FileCall::kCreate, path); !s.ok()) return s;
  std::unique_ptr<File> made;
  Status s = FilesWrapper::create(path, mode, privateFile, made);
  // The target fills a local pointer, so a failed create leaves the caller's `out` untouched.
  if (s.ok()) out = std::make_unique<FaultyFile>(std::move(made), *this);
  return s;
}

Status FaultyFiles::open(const std::string& path, OpenMode mode, bool exclusive,
                         std::unique_ptr<File>& out) {
  if (Status s = count(FileCall::kOpen, path); !s.ok()) return s;
  std::unique_ptr<File> made;
  Status s = FilesWrapper::open(path, mode, exclusive, made);
  if (s.ok()) out = std::make_unique<FaultyFile>(std::move(made), *this);
  return s;
}

Status FaultyFiles::replaceAtomically(const std::string& path, std::string_view data,
                                      bool waitForDisk) {
  if (Status s = count(FileCall::kReplace, path); !s.ok()) return s;
  return FilesWrapper::replaceAtomically(path, data, waitForDisk);
}

Status FaultyFiles::copyAtomically(const std::string& source, const std::string& path,
                                   bool waitForDisk) {
  // A copy counts as a replacement of its destination: one of each makes two kReplace calls.
  if (Status s = count(FileCall::kReplace, path); !s.ok()) return s;
  return FilesWrapper::copyAtomically(source, path, waitForDisk);
}

Status FaultyFiles::syncFolders(const std::vector<std::string>& folders) {
  // front() needs an element, so an empty list is logged as ".".
  if (Status s = count(FileCall::kSyncFolders, folders.empty() ? "." : folders.front()); !s.ok())
    return s;
  return FilesWrapper::syncFolders(folders);
}

Status FaultyFiles::remove(const std::string& path) {
  if (Status s = count(FileCall::kRemove, path); !s.ok()) return s;
  return FilesWrapper::remove(path);
}

Status FaultyFiles::link(const std::string& existing, const std::string& newPath) {
  if (Status s = count(FileCall::kLink, newPath); !s.ok()) return s;
  return FilesWrapper::link(existing, newPath);
}

}  // namespace ech31
