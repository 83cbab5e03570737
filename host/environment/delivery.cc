#include <unistd.h>

#include <filesystem>

#include "data/text.h"
#include "host/environment/environment.h"

namespace ech31 {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> folderProblem(const std::string& file, const char* what) {
  if (file.empty()) return std::string("no se indicó el nombre ") + what;
  const fs::path path(file);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    return "la carpeta " + folder.string() + " " + what + " " + file + " no existe";
  }
  if (!fs::is_directory(folder, ec)) {
    return folder.string() + " no es una carpeta (" + what + " " + file + ")";
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "no se puede escribir en la carpeta " + folder.string() + " (" + what + " " + file + ")";
  }
  if (fs::is_directory(path, ec)) return file + " es una carpeta, no un archivo (" + what + ")";
  return std::nullopt;
}

bool sameWord(std::string_view a, std::string_view b) {
  return toUpperAscii(trimRight(a)) == toUpperAscii(b);
}

}  // namespace

std::optional<std::string> deliveryProblem(const DeviceChoice& c, PrinterDirectory& printers,
                                           DeliveryAsker asker) {
  const std::string stem(trimRight(c.tmpfile));
  const bool disk = trimRight(c.destino) == "Disco";
  if (disk) {
    if (auto p = folderProblem(stem, "del archivo de impresión")) return p;
  } else if (sameWord(c.destino, "MetaFile")) {
    if (auto p = folderProblem(stem, "de las imágenes de página")) return p;
  } else if (sameWord(c.destino, "Archivo")) {
    if (auto p = folderProblem(stem.empty() ? stem : stem + ".kvx", "del archivo de texto")) {
      return p;
    }
  }
  const bool toPrinter =
      !disk && (c.print == PrintIntent::Print ||
                (c.print == PrintIntent::Ask && sameWord(c.destino, "Impresora")));
  if (!toPrinter) return std::nullopt;
  if (c.printer.empty()) {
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

}  // namespace ech31
