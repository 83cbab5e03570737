#include "voucher/thread_text_file.h"

#include <cstdio>
#include <memory>

#include "platform/journal/journal.h"

namespace ech31 {
namespace {

struct ThreadTextFile {
  int marker = 0;        // 0 not created, -1 being created, 1 created
  bool created = false;  // the instance was created on this thread
  std::unique_ptr<TextFile> file;
  ~ThreadTextFile() {
    if (created) file.reset();
  }
};

thread_local ThreadTextFile tAsc4;

// The text file lives as long as its thread, across runs that may be given other services:
// each of its calls goes to the files of the services installed at the time.
class InstalledFiles : public FilesWrapper {
 public:
  InstalledFiles() : FilesWrapper(posixFiles()) {}
  Files& target() override { return services().files ? *services().files : posixFiles(); }
};

Files& installedFiles() {
  static InstalledFiles* files = new InstalledFiles;
  return *files;
}

}  // namespace

TextFile* threadTextFile(const Services& services) {
  if (tAsc4.marker == 1) return tAsc4.file.get();
  if (tAsc4.marker == -1) {
    std::fprintf(stderr, "ECH31: error interno %d\n", kErrorReentrantCreation);
    journal().event("error", {{"code", kErrorReentrantCreation}});
    return nullptr;
  }
  tAsc4.marker = -1;
  tAsc4.file = services.textFiles ? services.textFiles() : makeTextFile(installedFiles());
  if (!tAsc4.file) {
    tAsc4.marker = 0;
    std::fprintf(stderr, "ECH31: no se pudo crear el archivo de texto\n");
    return nullptr;
  }
  tAsc4.created = true;
  tAsc4.marker = 1;
  return tAsc4.file.get();
}

}  // namespace ech31
