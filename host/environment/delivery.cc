/*
 * Decides before anything is written whether the chosen output can be delivered, and explains in
 * Spanish why not. checkDelivery() looks first at the file or files the destination writes and
 * then, if the vouchers also go to a printer, at that printer; the first problem found is the one
 * reported. The helpers return nullopt when they find no problem, and these checks neither create
 * nor change a file.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "data/destinations.h"
#include "data/text.h"
#include "host/environment/environment.h"
#include "platform/files/posix_writes.h"

namespace ech31 {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> targetProblem(const std::string& file, const char* what);

std::optional<std::string> folderProblem(const std::string& file, const char* what) {
  if (file.empty()) return std::string("no se indicó el nombre ") + what;
  // stat() follows links, so a name under /dev/ that is a link is judged by what it leads to. A
  // folder there does not get this exemption.
  struct stat st {};
  // A device named on purpose (/dev/null, /dev/stdout) is written in place: its folder need
  // not be writable.
  if (namesDevice(file) && ::stat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  const fs::path path(file);
  // A bare name such as "vales" has no parent path and is checked against the current folder.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    return "la carpeta " + folder.string() + " " + what + " " + file + " no existe";
  }
  if (!fs::is_directory(folder, ec)) {
    return folder.string() + " no es una carpeta (" + what + " " + file + ")";
  }
  // Creating or replacing an entry needs both permissions on the folder: write to change its list
  // of names and search to reach them.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "no se puede escribir en la carpeta " + folder.string() + " (" + what + " " + file + ")";
  }
  return targetProblem(file, what);
}

// A name the output will replace must be a plain file, a link (replaced itself) or nothing
// yet; a device only when it is named under /dev/ on purpose.
std::optional<std::string> targetProblem(const std::string& file, const char* what) {
  struct stat st {};
  // lstat() looks at the link itself, not at its target. A failed call is taken as a name not in
  // use yet; folderProblem() has checked the folder before it gets here.
  if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
  if (S_ISREG(st.st_mode) || (S_ISLNK(st.st_mode) && !namesDevice(file))) return std::nullopt;
  // Tested before the exemption for devices, so a folder under /dev/ is refused as well.
  if (S_ISDIR(st.st_mode)) return file + " es una carpeta, no un archivo (" + what + ")";
  if (namesDevice(file)) return std::nullopt;
  const char* kind = S_ISFIFO(st.st_mode)   ? "una tubería (FIFO)"
                     : S_ISSOCK(st.st_mode) ? "un socket"
                     : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)
                         ? "un dispositivo (nómbrelo bajo /dev/ si es a propósito)"
                         : "algo que no es un archivo común";
  return file + " es " + kind + ", no un archivo común (" + what + ")";
}

// Every page image STEM001.wmf... and the index STEM.wkv.
std::optional<std::string> pageImagesProblem(const std::string& stem) {
  if (auto p = folderProblem(stem, "de las imágenes de página")) return p;
  if (auto p = targetProblem(stem + ".wkv", "del índice de las imágenes de página")) return p;
  // Every possible page is tested, as the number of pages plays no part here: with the stem
  // "vale", k = 7 gives "vale007.wmf". An existing plain file is no problem, only a folder, a pipe
  // or the like.
  for (int k = 1; k <= 999; ++k) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", k);
    if (auto p = targetProblem(stem + digits + ".wmf", "de una imagen de página")) return p;
  }
  return std::nullopt;
}

// The file or folder the output writes: why it cannot be, or nullopt.
std::optional<std::string> outputFileProblem(const DeviceChoice& c, const std::string& stem) {
  const Destination* d = destinationOf(c.destino);
  // A destination that is not in the table counts as writing no file.
  const DestinationFile writes = d ? d->file : DestinationFile::None;
  if (writes == DestinationFile::PrintFile) return folderProblem(stem, "del archivo de impresión");
  if (writes == DestinationFile::PageImages) return pageImagesProblem(stem);
  if (writes == DestinationFile::TextFile) {
    // An empty stem is passed on empty, so that it is refused as a missing name; with the
    // extension added it would pass for a file called ".kvx".
    return folderProblem(stem.empty() ? stem : stem + ".kvx", "del archivo de texto");
  }
  return std::nullopt;
}

// The printer the vouchers go to: why it cannot be, or nullopt.
std::optional<std::string> printerProblem(const DeviceChoice& c, PrinterDirectory& printers,
                                          DeliveryAsker asker) {
  if (c.printer.empty()) {
    // An empty choice means the system's default, which must be named and must also exist. Only
    // the advice on a missing default depends on who asks.
    const std::string fallback = printers.defaultPrinter();
    if (fallback.empty()) {
      const char* how = asker == DeliveryAsker::Window     ? "elija una impresora en la lista"
                        : asker == DeliveryAsker::Terminal ? "escriba el nombre de una impresora"
                                                           : "indique una con --printer";
      return std::string("no hay impresora predeterminada en el sistema: ") + how;
    }
    if (!printers.exists(fallback)) return "no existe la impresora predeterminada " + fallback;
    return std::nullopt;
  }
  if (!printers.exists(c.printer)) return "no existe la impresora " + c.printer;
  return std::nullopt;
}

}  // namespace

Status checkDelivery(const DeviceChoice& c, PrinterDirectory& printers, DeliveryAsker asker) {
  // Without trailing blanks, a name made only of blanks becomes empty and is refused as missing.
  const std::string stem(trimRight(c.tmpfile));
  if (auto p = outputFileProblem(c, stem)) return {kFileError, *p};
  const Destination* d = destinationOf(c.destino);
  // A print file takes the place of the printer, so no printer is needed even with
  // PrintIntent::Print. The other destinations need one with Print, and with Ask only if they are
  // marked printsWhenAsked.
  const bool disk = d && d->file == DestinationFile::PrintFile;
  const bool toPrinter = !disk && (c.print == PrintIntent::Print ||
                                   (c.print == PrintIntent::Ask && d && d->printsWhenAsked));
  if (!toPrinter) return Status::Ok();
  if (auto p = printerProblem(c, printers, asker)) return {kPrinterError, *p};
  return Status::Ok();
}

}  // namespace ech31
