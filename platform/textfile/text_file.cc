#include "platform/textfile/text_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "data/text.h"
#include "platform/journal/journal.h"
#include "platform/textfile/file_error.h"

namespace ech31 {
namespace {

// Error codes as the file driver gives them.
constexpr int kNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kNotOpen = 37;
constexpr int kInUse = 32;
constexpr int kNoName = 45;
constexpr int kOther = 90;

constexpr size_t kRecordChars = 255;

int codeOf(int err) {
  switch (err) {
    case ENOENT:
      return kNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kAccessDenied;
    case EWOULDBLOCK:
      return kInUse;
    default:
      return kOther;
  }
}

// Links at a file's name are followed only for a device named on purpose (/dev/...).
int noFollow(const std::string& name) {
  return namesDevice(name) ? 0 : O_NOFOLLOW;
}

class PosixTextFile : public TextFile {
 public:
  ~PosixTextFile() override { closeFd(); }

  void open(int mode) override {
    const std::string name = target();
    if (name.empty()) return fail(kNoName, "No se indicó el nombre del archivo");
    closeFd();
    const bool write = (mode & 0x0F) != 0;
    const int fd = ::open(name.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | noFollow(name));
    if (fd < 0) return failErrno("No se pudo abrir el archivo " + name);
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return fail(kAccessDenied,
                  "No se pudo abrir el archivo " + name + ": el nombre es el de una carpeta");
    }
    // Both sharing modes keep every other opener out while the file is open: "deny write" of
    // a writer and "deny all" conflict with any second open of either mode.
    if ((mode & 0xF0) != 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return failErrno("No se pudo abrir el archivo " + name);
    }
    fd_ = fd;
    writable_ = write;
    ok();
  }

  void close() override {
    if (fd_ < 0) return fail(kNotOpen, "El archivo no está abierto");
    closeFd();
    ok();
  }

  void remove() override {
    const std::string name = target();
    if (name.empty()) return fail(kNoName, "No se indicó el nombre del archivo");
    if (::unlink(name.c_str()) != 0) return failErrno("No se pudo borrar el archivo " + name);
    ok();
  }

  void create() override {
    const std::string name = target();
    if (name.empty()) return fail(kNoName, "No se indicó el nombre del archivo");
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | noFollow(name), 0644);
    if (fd < 0 && errno == ELOOP) {
      // A link at the name is not followed: a new empty file takes the link's place.
      int err = 0;
      if (!writeFileAtomically(name, "", &err, false).empty()) {
        errno = err;
        return failErrno("No se pudo crear el archivo " + name);
      }
    } else {
      if (fd < 0) return failErrno("No se pudo crear el archivo " + name);
      if (::close(fd) != 0) return failErrno("No se pudo crear el archivo " + name);
    }
    journal().event("file.create", {{"file", name}});
    ok();
  }

  void add() override {
    if (fd_ < 0) return fail(kNotOpen, "El archivo no está abierto");
    if (!writable_) return fail(kAccessDenied, "El archivo está abierto solo para lectura");
    std::string line(trimRight(cutChars(STRING, kRecordChars)));
    line += "\r\n";
    if (::lseek(fd_, 0, SEEK_END) < 0) return failErrno("No se pudo escribir en el archivo");
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return failErrno("No se pudo escribir en el archivo");
      }
      done += static_cast<size_t>(n);
    }
    ok();
  }

  int64_t bytes() override {
    if (fd_ < 0) {
      fail(kNotOpen, "El archivo no está abierto");
      return 0;
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0) {
      failErrno("No se pudo leer el tamaño del archivo");
      return 0;
    }
    ok();
    return st.st_size;
  }

  void copy(const std::string& to) override {
    const std::string name = target();
    if (name.empty()) return fail(kNoName, "No se indicó el nombre del archivo");
    if (linkCopy(name, std::string(trimRight(to)))) return ok();
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failErrno("No se pudo copiar el archivo " + name);
    std::string data;
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return failErrno("No se pudo copiar el archivo " + name);
      }
      if (n == 0) break;
      data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    const std::string dest(trimRight(to));
    int err = 0;
    if (!writeFileAtomically(dest, data, &err, false).empty()) {
      return fail(codeOf(err), "No se pudo copiar el archivo " + name + " a " + dest + ": " +
                                   fileErrorText(err));
    }
    rememberUnsynced(dest);
    ok();
  }

  void sync() override {
    int err = 0;
    const std::string e = syncFolders(unsynced_, &err);
    unsynced_.clear();
    if (!e.empty()) return fail(codeOf(err), e);
    ok();
  }

  int errorCode() const override { return code_; }
  std::string errorText() const override { return text_; }

 private:
  std::string target() const { return std::string(trimRight(NOMBRE)); }

  // On one file system the copy is a second name of the same bytes: nothing is copied and no
  // new file is allocated. The name is given directly when it is free, otherwise made aside
  // and renamed over `dest`, so `dest` always names a whole file. False when that cannot be
  // done (another file system, no links); the caller then copies the bytes.
  bool linkCopy(const std::string& from, const std::string& dest) {
    if (::link(from.c_str(), dest.c_str()) == 0) {
      rememberUnsynced(dest);
      return true;
    }
    if (errno != EEXIST) return false;
    // A fresh random name beside `dest`, then the link under it.
    std::string aside;
    const int fd = makeTempBeside(dest, aside);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(aside.c_str());
    if (::link(from.c_str(), aside.c_str()) != 0) return false;
    if (std::rename(aside.c_str(), dest.c_str()) != 0) {
      ::unlink(aside.c_str());
      return false;
    }
    rememberUnsynced(dest);
    return true;
  }
  void rememberUnsynced(const std::string& dest) {
    const std::string folder = std::filesystem::path(dest).parent_path().string();
    if (std::find(unsynced_.begin(), unsynced_.end(), folder) == unsynced_.end()) {
      unsynced_.push_back(folder);
    }
  }
  std::vector<std::string> unsynced_;  // folders of copies not yet flushed to disk
  void closeFd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    writable_ = false;
  }
  void ok() {
    code_ = 0;
    text_.clear();
  }
  void fail(int code, std::string text) {
    code_ = code;
    text_ = std::move(text);
  }
  void failErrno(const std::string& what) {
    const int err = errno;
    fail(codeOf(err), what + ": " + fileErrorText(err));
  }

  int fd_ = -1;
  bool writable_ = false;
  int code_ = 0;
  std::string text_;
};

}  // namespace

std::unique_ptr<TextFile> makeTextFile() {
  return std::make_unique<PosixTextFile>();
}

}  // namespace ech31
