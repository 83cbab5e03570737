#include "host/environment/device_dialog.h"

#include <array>
#include <charconv>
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
  out << "Nombre de archivo [" << choice.tmpfile << "]: " << std::flush;
  Read r = readAnswer(in, a);
  if (r == Read::Abandon) return DialogOutcome::Abandoned;
  if (r == Read::Value) choice.tmpfile = a;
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
    auto problem = deliveryProblem(choice, printers);
    if (!problem) return DialogOutcome::Confirmed;
    out << "No se puede usar esta salida: " << *problem << ". Elija otra.\n";
  }
}

}  // namespace ech31
