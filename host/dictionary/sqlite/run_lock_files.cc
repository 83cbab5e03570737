#include "host/dictionary/sqlite/run_lock_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <string_view>
#include <thread>

#include "data/os_error.h"

namespace ech31 {
namespace {

constexpr std::string_view kSuffix = ".lock";
// A look that found the file unlocked holds its lock a moment (until it removed the file):
// marking waits for it that long at most, in steps.
constexpr int kLockTries = 200;
constexpr std::chrono::milliseconds kLockStep{5};

Status fileError(const std::string& what, const std::string& path, int err) {
  Status s{kFileError, "no se pudo " + what + " " + path + ": " + osErrorText(err)};
  s.osError = err;
  return s;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the file `name` of folder `dir`, opened as `fd`, is still the one the folder names.
bool stillNamed(int dir, const char* name, int fd) {
  struct stat held {};
  struct stat named {};
  return fstat(fd, &held) == 0 && fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         sameFile(held, named);
}

std::string runIdOf(std::string_view fileName) {
  if (fileName.size() <= kSuffix.size() || !fileName.ends_with(kSuffix)) return {};
  std::string id(fileName.substr(0, fileName.size() - kSuffix.size()));
  return runIdUsable(id) ? id : std::string();
}

}  // namespace

RunLockFiles::RunLockFiles(std::string databasePath)
    : databasePath_(std::move(databasePath)), folder_(databasePath_ + "-corridas") {}

RunLockFiles::~RunLockFiles() {
  while (!held_.empty()) unmark(held_.begin()->first);
}

Status RunLockFiles::mark(const std::string& runId) {
  if (held_.count(runId)) return Status::Ok();
  if (!runIdUsable(runId)) {
    return {kFileError, "no se puede marcar la corrida \"" + runId +
                            "\" como en curso: su identificador no es válido"};
  }
  struct stat db {};
  const mode_t dbMode = stat(databasePath_.c_str(), &db) == 0 ? (db.st_mode & 0666) : 0644;
  const mode_t folderMode = dbMode | 0700 | ((dbMode & 0444) >> 2);
  const std::string name = runId + std::string(kSuffix);
  const std::string path = folder_ + "/" + name;
  // The folder is removed by the last run that leaves it, and a look removes the file of a
  // dead run: made again when either went before the file was locked in it.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (mkdir(folder_.c_str(), folderMode) == 0) {
      chmod(folder_.c_str(), folderMode);  // as the database's, whatever the umask
    } else if (errno != EEXIST) {
      return fileError("crear la carpeta de corridas", folder_, errno);
    }
    const int dir = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 && errno == ENOENT) continue;
    if (dir < 0) return fileError("abrir la carpeta de corridas", folder_, errno);
    const int fd = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int err = errno;
      close(dir);
      if (err == ENOENT) continue;
      return fileError("crear el archivo de la corrida", path, err);
    }
    fchmod(fd, dbMode | 0600);
    int locked = -1;
    for (int i = 0; i < kLockTries && (locked = flock(fd, LOCK_EX | LOCK_NB)) != 0; ++i) {
      if (errno != EWOULDBLOCK) break;
      std::this_thread::sleep_for(kLockStep);
    }
    if (locked != 0) {
      const int err = errno;
      close(fd);
      close(dir);
      return fileError("bloquear el archivo de la corrida", path, err);
    }
    struct stat opened {};
    struct stat named {};
    const bool sameFolder =
        fstat(dir, &opened) == 0 && stat(folder_.c_str(), &named) == 0 && sameFile(opened, named);
    const bool kept = sameFolder && stillNamed(dir, name.c_str(), fd);
    close(dir);
    if (!kept) {
      close(fd);
      continue;
    }
    // The process, for a person looking; the lock is what counts.
    const std::string pid = std::to_string(getpid()) + "\n";
    const bool written = ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) > 0;
    (void)written;
    held_[runId] = fd;
    return Status::Ok();
  }
  return fileError("crear el archivo de la corrida", path, EAGAIN);
}

void RunLockFiles::unmark(const std::string& runId) {
  auto it = held_.find(runId);
  if (it == held_.end()) return;
  const std::string name = runId + std::string(kSuffix);
  const int dir = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Removed while still locked: no look can find it unlocked before it is gone.
  if (dir >= 0) {
    if (stillNamed(dir, name.c_str(), it->second)) unlinkat(dir, name.c_str(), 0);
    close(dir);
  }
  close(it->second);
  held_.erase(it);
  // The folder goes with its last run (it stays while it holds anything), so that the next run
  // makes it again with the database's permissions of then.
  rmdir(folder_.c_str());
}

Status RunLockFiles::live(std::span<const std::string> ids, std::vector<std::string>& out) {
  out.clear();
  DIR* d = opendir(folder_.c_str());
  if (!d) {
    if (errno == ENOENT) return Status::Ok();
    return fileError("leer la carpeta de corridas", folder_, errno);
  }
  const int dir = dirfd(d);
  std::set<std::string> alive;
  while (dirent* e = readdir(d)) {
    const std::string id = runIdOf(e->d_name);
    if (id.empty()) continue;
    const int fd = openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      // Gone meanwhile: that run ended. Not to be opened: not known to have ended.
      if (errno != ENOENT) alive.insert(id);
      continue;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (stillNamed(dir, e->d_name, fd)) unlinkat(dir, e->d_name, 0);
    } else {
      alive.insert(id);
    }
    close(fd);
  }
  closedir(d);
  rmdir(folder_.c_str());  // when nothing is left in it
  std::set<std::string> given;
  for (const std::string& id : ids) {
    if (alive.count(id) && given.insert(id).second) out.push_back(id);
  }
  return Status::Ok();
}

}  // namespace ech31
