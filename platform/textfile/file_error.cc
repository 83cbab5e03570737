/*
 * Writes whole files and turns failures into Spanish messages; the functions that return a message
 * give an empty one on success. Both file writers go through writeAll and unlink their output when
 * writing fails. The atomic one fills a temporary file and renames it over the target, while
 * syncFolders flushes to disk separately.
 */
#include "platform/textfile/file_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "data/os_error.h"

namespace ech31 {

std::string fileErrorText(int err) {
  return osErrorText(err);
}

// Returns 0 or an errno value. write() may take fewer bytes than asked: if 4096 of 10000 go, the
// next round offers the remaining 5904.
int writeAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

std::string writeFileAtomically(const std::string& path, const std::string& data, int* errOut,
                                bool waitForDisk) {
  // The temporary file sits beside the target because rename() can't cross file systems; mkstemp
  // replaces the XXXXXX in place, so it needs a writable, null-terminated buffer.
  std::vector<char> tmp(path.begin(), path.end());
  const std::string suffix = ".tmpXXXXXX";
  tmp.insert(tmp.end(), suffix.begin(), suffix.end());
  tmp.push_back('\0');
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    if (errOut) *errOut = errno;
    return "No se pudo crear el archivo " + path + ": " + fileErrorText(errno);
  }
  fchmod(fd, 0644);
  int err = writeAll(fd, data);
  // EINVAL and EROFS mean the descriptor doesn't support syncing, which isn't a failed write.
  if (err == 0 && waitForDisk && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && std::rename(tmp.data(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.data());
    if (errOut) *errOut = err;
    return "No se pudo escribir el archivo " + path + ": " + fileErrorText(err);
  }
  return "";
}

std::string syncFolders(const std::vector<std::string>& folders, int* errOut) {
  for (const std::string& folder : folders) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int err = fd < 0 ? errno : 0;
    // syncfs flushes the whole file system that holds the folder, not just its files.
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

std::string writeScratchFile(const std::string& path, const std::string& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "No se pudo crear el archivo " + path + ": " + fileErrorText(errno);
  int err = writeAll(fd, data);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    return "No se pudo escribir el archivo " + path + ": " + fileErrorText(err);
  }
  return "";
}

}  // namespace ech31
