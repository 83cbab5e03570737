// The run's folder for its pages, and the folders that runs which died left behind.
#include "voucher/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace ech31 {
namespace {

// Liveness of a run is shown by an flock on a file inside its folder. makeRunFolder first sweeps
// the folders whose lock is free, then creates its own and hands the lock's descriptor to the
// caller, who keeps it open until removeRunFolder.
constexpr const char* kPrefix = "ech31-";
constexpr const char* kLockName = ".lock";

bool folderOfDeadRun(int baseFd, const char* name) {
  struct stat st {};
  if (fstatat(baseFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != geteuid()) {
    return false;
  }
  const int dir = openat(baseFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  const int lock = openat(dir, kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  ::close(dir);
  if (lock < 0) return false;  // being made now, or not a run's folder
  // The kernel drops an flock when its holder's process ends, even by SIGKILL, so getting it
  // without waiting means no run holds it.
  const bool dead = flock(lock, LOCK_EX | LOCK_NB) == 0;
  ::close(lock);
  return dead;
}

void removeDeadRunFolders(const std::string& base) {
  DIR* d = opendir(base.c_str());
  if (!d) return;
  const int baseFd = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, kPrefix, std::strlen(kPrefix)) != 0) continue;
    // mkdtemp replaces six X's, so a candidate such as ech31-a1B2c3 has 6 + 6 = 12 characters.
    if (std::strlen(e->d_name) != std::strlen(kPrefix) + 6) continue;
    if (!folderOfDeadRun(baseFd, e->d_name)) continue;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(base) / e->d_name, ec);
  }
  closedir(d);
}

}  // namespace

std::string makeRunFolder(const std::string& base, int& lockFd) {
  const std::string folder = base.empty() ? std::string("/tmp") : base;
  removeDeadRunFolders(folder);
  std::string pattern = folder + "/" + kPrefix + "XXXXXX";
  // mkdtemp writes the final name into pattern itself; on failure lockFd stays untouched.
  if (!mkdtemp(pattern.data())) return {};
  lockFd = ::open((pattern + "/" + kLockName).c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd >= 0 && flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd);
    lockFd = -1;
  }
  return pattern;
}

void removeRunFolder(const std::string& folder, int& lockFd) {
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  // Closed after the removal, so the lock is held while files go; -1 keeps a repeated call from
  // closing a reused descriptor.
  if (lockFd >= 0) ::close(lockFd);
  lockFd = -1;
}

}  // namespace ech31
