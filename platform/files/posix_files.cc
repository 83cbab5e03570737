/*
 * Implements Files and File over POSIX descriptors. open() and create() check the path, obtain a
 * descriptor and hand it to a PosixFile, which owns it from then on and closes it at the latest in
 * its destructor. The atomic calls write a temporary beside the target and rename it into place,
 * using the helpers of posix_writes.h. Failures travel as errno values and become a Status at the
 * end of each call, so errno has to be saved before a cleanup call can overwrite it.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/files/posix_writes.h"

namespace ech31 {

namespace {

// Copies all of `in` to `out`: 0, or the errno value of the failure, with `readFailed` telling
// which side failed. The kernel copies the bytes itself when it can (copy_file_range);
// otherwise they go through a buffer.
int copyAll(int in, int out, bool& readFailed) {
  readFailed = false;
  for (;;) {
    // Null offsets make the kernel use and advance both descriptors' own positions, which is why
    // the buffered loop below can carry on after a partial copy. Each call may copy less than the
    // 1 GiB asked for; 0 means the end of the input.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These values mean that the kernel cannot copy between this pair of files, for example across
    // file systems (EXDEV) or to a descriptor opened for appending (EBADF). Anything else, such as
    // a full disk, is a real failure that a second method would not cure.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
        errno != EBADF) {
      return errno;
    }
    break;  // not between these two files: copy through a buffer from where it stopped
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      readFailed = true;
      return errno;
    }
    if (const int err = writeAll(out, std::string_view(buffer.data(), static_cast<size_t>(n))))
      return err;
  }
}

class PosixFile : public File {
 public:
  PosixFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& path() const override { return path_; }
  Status append(std::string_view data) override {
    if (fd_ < 0) return fileError("No se pudo escribir el archivo " + path_, EBADF);
    const int err = writeAll(fd_, data);
    return err ? fileError("No se pudo escribir el archivo " + path_, err) : Status::Ok();
  }
  Status readAt(uint64_t offset, size_t size, std::string& out) override {
    out.resize(size);
    size_t done = 0;
    while (done < size) {
      const ssize_t n =
          ::pread(fd_, out.data() + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // pread() returns 0 at the end of the file and sets no errno, so a short file is reported as
      // EIO. Asking for 10 bytes at offset 95 of a 100-byte file reads 5, then fails here.
      if (n <= 0) return fileError("No se pudo leer el archivo " + path_, n < 0 ? errno : EIO);
      done += static_cast<size_t>(n);
    }
    return Status::Ok();
  }
  Status size(uint64_t& out) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
      return fileError("No se pudo leer el tamaño del archivo " + path_, errno);
    out = static_cast<uint64_t>(st.st_size);
    return Status::Ok();
  }
  Status sync() override {
    // EINVAL and EROFS are what fsync() gives for a descriptor that cannot be synced, such as a
    // pipe or some devices; there is nothing to flush, so they count as success.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
      return fileError("No se pudo guardar en el disco el archivo " + path_, errno);
    return Status::Ok();
  }
  Status close() override {
    const int fd = fd_;
    // Cleared before the result is known, so neither the destructor nor a second close() closes
    // the number again; another thread may already have been given it for a new file. A repeated
    // close() returns Ok.
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0)
      return fileError("No se pudo cerrar el archivo " + path_, errno);
    return Status::Ok();
  }

 private:
  std::string path_;
  int fd_;
};

class PosixFiles : public Files {
 public:
  Status create(const std::string& path, CreateMode mode, bool privateFile,
                std::unique_ptr<File>& out) override {
    // O_APPEND sends each write to the current end of the file, while readAt() uses pread() and
    // does not depend on the file position.
    int flags = O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC;
    flags |= mode == CreateMode::kNew ? O_EXCL : O_TRUNC;
    if (!namesDevice(path)) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags, privateFile ? 0600 : 0666);
    if (fd < 0) return fileError("No se pudo crear el archivo " + path, errno);
    out = std::make_unique<PosixFile>(path, fd);
    return Status::Ok();
  }
  Status open(const std::string& path, OpenMode mode, bool exclusive,
              std::unique_ptr<File>& out) override {
    int flags = (mode == OpenMode::kRead ? O_RDONLY : O_RDWR | O_APPEND) | O_CLOEXEC;
    // Replaces the flags above: a device is opened for writing only and without O_APPEND, and
    // O_NOCTTY keeps a terminal from becoming the controlling terminal of the process.
    if (mode == OpenMode::kDevice) flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    if (!namesDevice(path)) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return fileError("No se pudo abrir el archivo " + path, errno);
    // The checks look at the opened descriptor, not at the path, so they hold for the very file
    // that will be used. A folder can be opened with O_RDONLY, hence the explicit EISDIR.
    struct stat st {};
    int err = ::fstat(fd, &st) != 0 ? errno : 0;
    if (err == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
    if (err == 0 && mode == OpenMode::kDevice && !namesDevice(path) && !S_ISCHR(st.st_mode))
      err = ENOTTY;
    // LOCK_NB fails at once instead of waiting for the other holder. The lock lasts until the
    // descriptor is closed, so it lives as long as the open PosixFile.
    if (err == 0 && exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) err = errno;
    if (err != 0) {
      ::close(fd);
      return fileError("No se pudo abrir el archivo " + path, err);
    }
    out = std::make_unique<PosixFile>(path, fd);
    return Status::Ok();
  }
  Status replaceAtomically(const std::string& path, std::string_view data,
                           bool waitForDisk) override {
    int err = 0;
    const std::string message = writeFileAtomically(path, std::string(data), &err, waitForDisk);
    if (message.empty()) return Status::Ok();
    // The message already ends with the system's reason; fileError() would add it a second time.
    Status s{kFileError, message};
    s.osError = err;
    return s;
  }
  Status copyAtomically(const std::string& source, const std::string& path,
                        bool waitForDisk) override {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fileError("No se pudo leer el archivo " + source, errno);
    std::string tmp;
    const int out = makeTempBeside(path, tmp);
    if (out < 0) {
      const int err = errno;
      ::close(in);
      return fileError("No se pudo crear el archivo " + path, err);
    }
    bool readFailed = false;
    int err = copyAll(in, out, readFailed);
    ::close(in);
    // Flushed before the rename, so that after a crash the final name does not stand for data that
    // had not reached the disk.
    if (err == 0 && waitForDisk && ::fsync(out) != 0 && errno != EINVAL && errno != EROFS)
      err = errno;
    // Renamed while still open, so the lock covers the file until it has its name.
    const bool renamed = err == 0 && std::rename(tmp.c_str(), path.c_str()) == 0;
    if (err == 0 && !renamed) err = errno;
    if (::close(out) != 0 && err == 0) {
      err = errno;
      ::unlink(path.c_str());  // renamed, but not all of it may be there
    }
    if (err == 0) return Status::Ok();
    ::unlink(tmp.c_str());
    return fileError((readFailed ? "No se pudo leer el archivo " + source
                                 : "No se pudo escribir el archivo " + path),
                     err);
  }
  Status syncFolders(const std::vector<std::string>& folders) override {
    int err = 0;
    // The qualified name is needed: inside the class, a plain syncFolders would find this member
    // instead of the free function.
    const std::string message = ech31::syncFolders(folders, &err);
    if (message.empty()) return Status::Ok();
    Status s{kFileError, message};
    s.osError = err;
    return s;
  }
  Status remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return fileError("No se pudo borrar el archivo " + path, errno);
    return Status::Ok();
  }
  Status link(const std::string& existing, const std::string& newPath) override {
    // link() never replaces an existing newPath; it fails with EEXIST.
    if (::link(existing.c_str(), newPath.c_str()) != 0)
      return fileError("No se pudo crear el archivo " + newPath, errno);
    return Status::Ok();
  }
};

}  // namespace

Files& posixFiles() {
  // Created once, on first use, even when several threads arrive together. With no delete, it
  // stays usable by destructors that run at process exit.
  static PosixFiles* files = new PosixFiles;
  return *files;
}

}  // namespace ech31
