/*
 * Turns text-file operations into calls on Files and leaves the outcome in code_ and text_, which
 * the next operation overwrites. Operations by name read NOMBRE afresh, while add(), bytes() and
 * close() work on the handle that open() left in file_. System errors pass through errnoOf() and
 * codeOf() to become a driver code plus a Spanish phrase. copy() notes the folders it wrote to,
 * and sync() flushes them later.
 */
#include "platform/textfile/text_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "data/text.h"
#include "platform/files/files.h"
#include "platform/journal/journal.h"

namespace ech31 {
namespace {

// Error codes as the file driver gives them.
constexpr int kNotFound = kTextFileNotFound;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kNotOpen = 37;
constexpr int kInUse = kTextFileInUse;
constexpr int kNoName = 45;
constexpr int kOther = 90;

constexpr size_t kRecordChars = 255;

// Several errno values share one driver code, so the exact reason survives only in errorText():
// EACCES and EROFS both give 5. A value not listed, such as ENOSPC, gives kOther.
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

class PosixTextFile : public TextFile {
 public:
  explicit PosixTextFile(Files& files) : files_(files) {}
  ~PosixTextFile() override { file_.reset(); }

  // The low four bits of `mode` choose writing and the high four set the sharing flag given to
  // Files: 0x22 appends and 0x10 reads, both with the flag on. Past the name check, a file still
  // open is dropped first, so a failed open leaves none open.
  void open(int mode) override {
    const std::string name = target();
    if (name.empty()) return fail(kNoName, "No se indicó el nombre del archivo");
    file_.reset();
    const bool write = (mode & 0x0F) != 0;
    // Both sharing modes keep every other opener out while the file is open: "deny write" of
    // a writer and "deny all" conflict with any second open of either mode.
    std::unique_ptr<File> opened;
    Status s =
        files_.open(name, write ? OpenMode::kAppend : OpenMode::kRead, (mode & 0xF0) != 0, opened);
    if (!s.ok()) {
      // codeOf() would give the same code for a folder; this branch only changes the text.
      if (errnoOf(s) == EISDIR) {
        return fail(kAccessDenied,
                    "No se pudo abrir el archivo " + name + ": el nombre es el de una carpeta");
      }
      return failStatus("No se pudo abrir el archivo " + name, s);
    }
    file_ = std::move(opened);
    writable_ = write;
    ok();
  }

  void close() override {
    if (!file_) return fail(kNotOpen, "El archivo no está abierto");
    Status s = file_->close();
    // The path is taken before the reset because it comes from the File. The handle goes even when
    // closing failed, so a second close() reports kNotOpen.
    const std::string name = file_->path();
    file_.reset();
    if (!s.ok()) return failStatus("No se pudo cerrar el archivo " + name, s);
    ok();
  }

  void remove() override {
    const std::string name = target();
    if (name.empty()) return fail(kNoName, "No se indicó el nombre del archivo");
    struct stat st {};
    // lstat looks at the name itself, so a link whose target is gone still counts as present. A
    // missing name stops here with kNotFound.
    if (::lstat(name.c_str(), &st) != 0) {
      return fail(codeOf(errno),
                  "No se pudo borrar el archivo " + name + ": " + fileErrorText(errno));
    }
    if (Status s = files_.remove(name); !s.ok())
      return failStatus("No se pudo borrar el archivo " + name, s);
    ok();
  }

  void create() override {
    const std::string name = target();
    if (name.empty()) return fail(kNoName, "No se indicó el nombre del archivo");
    std::unique_ptr<File> made;
    Status s = files_.create(name, CreateMode::kReplace, false, made);
    // A link at the name is not followed: a new empty file takes the link's place.
    if (!s.ok() && errnoOf(s) == ELOOP) s = files_.replaceAtomically(name, "", false);
    if (s.ok() && made) s = made->close();
    if (!s.ok()) return failStatus("No se pudo crear el archivo " + name, s);
    journal().event("file.create", {{"file", name}});
    ok();
  }

  void add() override {
    if (!file_) return fail(kNotOpen, "El archivo no está abierto");
    if (!writable_) return fail(kAccessDenied, "El archivo está abierto solo para lectura");
    // Cut first, then trimmed, so blanks left at the end by the cut go too. "AB   " is appended as
    // AB plus CR LF, and a blank record becomes an empty line.
    std::string line(trimRight(cutChars(STRING, kRecordChars)));
    line += "\r\n";
    if (Status s = file_->append(line); !s.ok())
      return failStatus("No se pudo escribir en el archivo " + file_->path(), s);
    ok();
  }

  // A result of 0 can mean an empty file or a failure; errorCode() tells them apart.
  int64_t bytes() override {
    if (!file_) {
      fail(kNotOpen, "El archivo no está abierto");
      return 0;
    }
    uint64_t size = 0;
    if (Status s = file_->size(size); !s.ok()) {
      failStatus("No se pudo leer el tamaño del archivo " + file_->path(), s);
      return 0;
    }
    ok();
    return static_cast<int64_t>(size);
  }

  void copy(const std::string& to) override {
    const std::string name = target();
    if (name.empty()) return fail(kNoName, "No se indicó el nombre del archivo");
    const std::string dest(trimRight(to));
    // On one file system the copy is a second name of the same bytes: nothing is copied and
    // no new file is allocated.
    Status linked = files_.link(name, dest);
    if (linked.ok()) {
      rememberUnsynced(dest);
      return ok();
    }
    std::string data;
    if (Status s = readWhole(name, data); !s.ok())
      return failStatus("No se pudo copiar el archivo " + name, s);
    if (Status s = files_.replaceAtomically(dest, data, false); !s.ok()) {
      return fail(codeOf(errnoOf(s)), "No se pudo copiar el archivo " + name + " a " + dest + ": " +
                                          fileErrorText(errnoOf(s)));
    }
    rememberUnsynced(dest);
    ok();
  }

  void sync() override {
    Status s = files_.syncFolders(unsynced_);
    // Emptied whether or not the flush succeeded, so the next sync() covers only later copies.
    unsynced_.clear();
    if (!s.ok()) return fail(codeOf(errnoOf(s)), s.message);
    ok();
  }

  int errorCode() const override { return code_; }
  std::string errorText() const override { return text_; }

 private:
  std::string target() const { return std::string(trimRight(NOMBRE)); }

  // Each step runs only while `s` is ok, and the first error is the one returned. An opened file
  // is closed even after a failed read. For an empty file `data` stays as the caller passed it.
  Status readWhole(const std::string& name, std::string& data) {
    std::unique_ptr<File> in;
    Status s = files_.open(name, OpenMode::kRead, false, in);
    uint64_t size = 0;
    if (s.ok()) s = in->size(size);
    if (s.ok() && size > 0) s = in->readAt(0, static_cast<size_t>(size), data);
    if (in) {
      Status closed = in->close();
      if (s.ok()) s = closed;
    }
    return s;
  }
  // Keeps each folder once: copies to out/a and out/b leave the single entry "out".
  void rememberUnsynced(const std::string& dest) {
    const std::string folder = std::filesystem::path(dest).parent_path().string();
    if (std::find(unsynced_.begin(), unsynced_.end(), folder) == unsynced_.end()) {
      unsynced_.push_back(folder);
    }
  }
  void ok() {
    code_ = 0;
    text_.clear();
  }
  void fail(int code, std::string text) {
    code_ = code;
    text_ = std::move(text);
  }
  // `what`, then the system's reason behind `s`.
  void failStatus(const std::string& what, const Status& s) {
    const int err = errnoOf(s);
    fail(codeOf(err), what + ": " + fileErrorText(err));
  }

  Files& files_;
  std::unique_ptr<File> file_;
  bool writable_ = false;
  std::vector<std::string> unsynced_;  // folders of copies not yet flushed to disk
  int code_ = 0;
  std::string text_;
};

}  // namespace

std::unique_ptr<TextFile> makeTextFile(Files& files) {
  return std::make_unique<PosixTextFile>(files);
}

}  // namespace ech31
