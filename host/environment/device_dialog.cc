#include "host/environment/device_dialog.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <string>

#include "data/text.h"

namespace ech31 {
namespace {

constexpr std::array<const char*, 5> kDestinations = {"Pantalla", "Impresora", "Disco", "Archivo",
                                                      "MetaFile"};

enum class Read { Value, Default, Abandon };

Read readAnswer(std::istream& in, std::string& answer) {
  std::string line;
  if (!std::getline(in, line)) return Read::Abandon;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  answer = std::string(trimLeft(trimRight(line)));
  if (answer.empty()) return Read::Default;
  if (answer == "c" || answer == "C") return Read::Abandon;
  return Read::Value;
}

const char* matchDestination(const std::string& a) {
  if (a.size() == 1 && a[0] >= '1' && a[0] <= '5') return kDestinations[a[0] - '1'];
  std::string up = toUpperAscii(a);
  const char* found = nullptr;
  for (const char* d : kDestinations) {
    std::string name = toUpperAscii(d);
    if (name.compare(0, up.size(), up) == 0) {
      if (found) return nullptr;  // ambiguous
      found = d;
    }
  }
  return found;
}

}  // namespace

DialogOutcome askDevice(std::istream& in, std::ostream& out, DeviceChoice& choice) {
  out << "Salida de los comprobantes (Enter acepta el valor entre corchetes, c cancela)\n";
  std::string a;
  for (;;) {
    out << "Destino: 1 Pantalla, 2 Impresora, 3 Disco, 4 Archivo, 5 MetaFile [" << choice.destino
        << "]: " << std::flush;
    Read r = readAnswer(in, a);
    if (r == Read::Abandon) return DialogOutcome::Abandoned;
    if (r == Read::Default) break;
    if (const char* d = matchDestination(a)) {
      choice.destino = d;
      break;
    }
    out << "Destino no reconocido: " << a << "\n";
  }
  settleDefaultName(choice);
  Read r = Read::Default;
  DeviceChoice named;
  named.destino = choice.destino;
  named.tmpfile = "x";
  if (outputFileOf(named).empty()) {
    // Pantalla and Impresora: the printer the vouchers go to when they are printed.
    out << "Impresora [" << (choice.printer.empty() ? "la predeterminada" : choice.printer)
        << "]: " << std::flush;
    r = readAnswer(in, a);
    if (r == Read::Abandon) return DialogOutcome::Abandoned;
    if (r == Read::Value) choice.printer = a;
  } else {
    for (;;) {
      out << "Nombre de archivo [" << choice.tmpfile << "]: " << std::flush;
      r = readAnswer(in, a);
      if (r == Read::Abandon) return DialogOutcome::Abandoned;
      if (r == Read::Default) break;
      if (const size_t n = charCount(a); n > kOutputNameChars) {
        out << "El nombre de archivo tiene " << n << " caracteres y caben " << kOutputNameChars
            << ": escriba uno más corto.\n";
        continue;
      }
      choice.tmpfile = a;
      break;
    }
  }
  for (;;) {
    out << "Copias [" << choice.copies << "]: " << std::flush;
    r = readAnswer(in, a);
    if (r == Read::Abandon) return DialogOutcome::Abandoned;
    if (r == Read::Default) break;
    int n = 0;
    auto [p, ec] = std::from_chars(a.data(), a.data() + a.size(), n);
    if (ec == std::errc() && p == a.data() + a.size() && n >= 1 && n <= 999) {
      choice.copies = n;
      break;
    }
    out << "Escriba un número de copias entre 1 y 999.\n";
  }
  return DialogOutcome::Confirmed;
}

DialogOutcome askDeliverableDevice(std::istream& in, std::ostream& out, DeviceChoice& choice,
                                   PrinterDirectory& printers) {
  for (;;) {
    if (askDevice(in, out, choice) == DialogOutcome::Abandoned) return DialogOutcome::Abandoned;
    if (auto problem = deliveryProblem(choice, printers, DeliveryAsker::Terminal)) {
      out << "No se puede usar esta salida: " << *problem << ". Elija otra.\n";
      continue;
    }
    const std::string file = outputFileOf(choice);
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
      return DialogOutcome::Confirmed;
    }
    out << "¿Reemplazar " << file << "? [s/N] " << std::flush;
    std::string a;
    const Read r = readAnswer(in, a);
    if (r == Read::Abandon && a.empty() && in.eof()) return DialogOutcome::Abandoned;
    const std::string up = toUpperAscii(a);
    if (r == Read::Value && (up == "S" || up == "SI" || up == "SÍ" || up == "Sí")) {
      return DialogOutcome::Confirmed;
    }
    out << "El archivo se deja como está: elija otro nombre.\n";
  }
}

}  // namespace ech31
