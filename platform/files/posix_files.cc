#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files/files.h"
#include "platform/textfile/file_error.h"

namespace ech31 {

Status fileError(std::string what, int err) {
  Status s{kFileError, std::move(what) + ": " + fileErrorText(err)};
  s.osError = err;
  return s;
}

int errnoOf(const Status& status) {
  return status.code == kFileError ? status.osError : 0;
}

namespace {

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
      if (n <= 0) return fileError("No se pudo leer el archivo " + path_, n < 0 ? errno : EIO);
      done += static_cast<size_t>(n);
    }
    return Status::Ok();
  }
  Status sync() override {
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
      return fileError("No se pudo guardar en el disco el archivo " + path_, errno);
    return Status::Ok();
  }
  Status close() override {
    const int fd = fd_;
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
    int flags = O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC;
    flags |= mode == CreateMode::kNew ? O_EXCL : O_TRUNC;
    if (!namesDevice(path)) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags, privateFile ? 0600 : 0666);
    if (fd < 0) return fileError("No se pudo crear el archivo " + path, errno);
    out = std::make_unique<PosixFile>(path, fd);
    return Status::Ok();
  }
  Status replaceAtomically(const std::string& path, std::string_view data,
                           bool waitForDisk) override {
    int err = 0;
    const std::string message = writeFileAtomically(path, std::string(data), &err, waitForDisk);
    if (message.empty()) return Status::Ok();
    Status s{kFileError, message};
    s.osError = err;
    return s;
  }
  Status syncFolders(const std::vector<std::string>& folders) override {
    int err = 0;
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
    if (::link(existing.c_str(), newPath.c_str()) != 0)
      return fileError("No se pudo crear el archivo " + newPath, errno);
    return Status::Ok();
  }
};

}  // namespace

Files& posixFiles() {
  static PosixFiles* files = new PosixFiles;
  return *files;
}

}  // namespace ech31
