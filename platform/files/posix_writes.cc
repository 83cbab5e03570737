/*
 * Holds the system-call work behind atomic file replacement. writeFileAtomically() gets a locked
 * temporary from makeTempBeside(), fills it with writeAll(), flushes it if asked and renames it
 * over the target. The lock is how processes tell a temporary in use from one left by a dead
 * writer: removeDeadTemps() deletes only those it can lock itself. Callers that skip the flush can
 * call syncFolders() afterwards.
 */
#include "platform/files/posix_writes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ech31 {

int writeAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    // write() may take only part of the data, so the loop goes on from done: if 4096 of 10000
    // bytes are taken, the next call offers the remaining 5904.
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing yet reports no error would otherwise repeat forever.
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

namespace {

// Read where it does not change the process' mask for a moment (other threads create files).
mode_t processUmask() {
  // Read once and kept, so a later umask change is not seen. The value is octal text: "0022" gives
  // new files 0666 less 022, which is 0644. If the line is not found, 022 is assumed.
  static const mode_t mask = [] {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Umask:", 0) == 0)
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return static_cast<mode_t>(022);
  }();
  return mask;
}

// Removes ".NAME.XXXXXX.tmp" files of `folder` that this user owns and nobody holds locked:
// a writer that died before its rename left them.
void removeDeadTemps(const std::string& folder, const std::string& name) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  const std::string head = "." + name + ".";
  const int dir = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    // The 10 characters are the 6 random ones plus ".tmp". For "a.pdf" the head ".a.pdf." has 7,
    // so only names of 17 characters can match.
    if (entry.size() != head.size() + 10 || entry.compare(0, head.size(), head) != 0 ||
        entry.compare(entry.size() - 4, 4, ".tmp") != 0) {
      continue;
    }
    struct stat st {};
    if (::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid()) {
      continue;
    }
    const int fd = ::openat(dir, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Getting the lock without waiting shows that no living writer holds the file. Closing the
    // descriptor releases it again.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(dir, entry.c_str(), 0);
    ::close(fd);
  }
  ::closedir(d);
}

}  // namespace

int makeTempBeside(const std::string& path, std::string& tempName) {
  const std::filesystem::path p(path);
  const std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : ".";
  removeDeadTemps(folder.string(), p.filename().string());
  std::string pattern = (folder / ("." + p.filename().string() + ".XXXXXX.tmp")).string();
  // The 4 is the length of ".tmp", which must follow the six X characters; the call writes the
  // chosen name into pattern. The file starts with mode 0600, so fchmod() then widens it to what
  // an ordinary new file gets.
  const int fd = mkostemps(pattern.data(), 4, O_CLOEXEC);
  if (fd < 0) return -1;
  ::flock(fd, LOCK_EX | LOCK_NB);
  ::fchmod(fd, 0666 & ~processUmask());
  tempName = pattern;
  return fd;
}

bool namesDevice(const std::string& path) {
  return path.rfind("/dev/", 0) == 0;
}

std::string writeFileAtomically(const std::string& path, const std::string& data, int* errOut,
                                bool waitForDisk) {
  std::string tmp;
  const int fd = makeTempBeside(path, tmp);
  if (fd < 0) {
    if (errOut) *errOut = errno;
    return "No se pudo crear el archivo " + path + ": " + fileErrorText(errno);
  }
  int err = writeAll(fd, data);
  if (err == 0 && waitForDisk && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  // Renamed while still open, so the lock covers the file until it has its name.
  const bool renamed = err == 0 && std::rename(tmp.c_str(), path.c_str()) == 0;
  if (err == 0 && !renamed) err = errno;
  if (::close(fd) != 0 && err == 0) {
    err = errno;
    ::unlink(path.c_str());  // renamed, but not all of it may be there
  }
  if (err != 0) {
    ::unlink(tmp.c_str());
    if (errOut) *errOut = err;
    return "No se pudo escribir el archivo " + path + ": " + fileErrorText(err);
  }
  return "";
}

std::string syncFolders(const std::vector<std::string>& folders, int* errOut) {
  // Stops at the first folder that fails, leaving later ones unflushed. An empty name stands for
  // the current folder.
  for (const std::string& folder : folders) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0 && ::syncfs(fd) != 0) err = errno;
    if (fd >= 0) ::close(fd);
    if (err != 0) {
      if (errOut) *errOut = err;
      return "No se pudieron guardar en el disco los archivos de " + folder + ": " +
             fileErrorText(err);
    }
  }
  return "";
}

}  // namespace ech31
