/*
 * Runs the output-device questions over a pair of streams. readAnswer() sorts each line into a
 * value, an accepted default or an abandonment, and askDevice() writes each accepted value into
 * the choice at once, so the answers given before an abandonment stay there.
 * askDeliverableDevice() repeats the round on the same choice, which is how the last answers
 * become the next defaults, until the output passes checkDelivery() and no existing file would be
 * replaced without a yes.
 */
#include "host/environment/device_dialog.h"

#include <charconv>
#include <filesystem>
#include <string>

#include "data/destinations.h"
#include "data/text.h"

namespace ech31 {
namespace {

enum class Read { Value, Default, Abandon };

Read readAnswer(std::istream& in, std::string& answer) {
  std::string line;
  // At the end of input `answer` is left untouched, whereas a typed "c" is stored in it;
  // askDeliverableDevice() tells the two apart by this.
  if (!std::getline(in, line)) return Read::Abandon;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  answer = std::string(trimLeft(trimRight(line)));
  if (answer.empty()) return Read::Default;
  if (answer == "c" || answer == "C") return Read::Abandon;
  return Read::Value;
}

// The destination answered by its number or by the start of its name, in any case; null when
// none or more than one.
const Destination* matchDestination(const std::string& a) {
  // Numbers are compared with all destinations before any name is tried.
  for (const Destination& d : kDestinations) {
    if (a == std::to_string(d.number)) return &d;
  }
  std::string up = toUpperAscii(a);
  const Destination* found = nullptr;
  for (const Destination& d : kDestinations) {
    std::string name = toUpperAscii(d.name);
    // "im" becomes "IM" and finds Impresora. An empty answer would match every name, but
    // readAnswer() has already turned it into Default.
    if (name.compare(0, up.size(), up) == 0) {
      if (found) return nullptr;  // ambiguous
      found = &d;
    }
  }
  return found;
}

// "1 Pantalla, 2 Impresora, ...": every destination with its number.
std::string numberedDestinations() {
  std::string out;
  for (const Destination& d : kDestinations) {
    if (!out.empty()) out += ", ";
    out += std::to_string(d.number) + " " + std::string(d.name);
  }
  return out;
}

}  // namespace

DialogOutcome askDevice(std::istream& in, std::ostream& out, DeviceChoice& choice) {
  out << "Salida de los comprobantes (Enter acepta el valor entre corchetes, c cancela)\n";
  std::string a;
  for (;;) {
    out << "Destino: " << numberedDestinations() << " [" << choice.destino << "]: " << std::flush;
    Read r = readAnswer(in, a);
    if (r == Read::Abandon) return DialogOutcome::Abandoned;
    if (r == Read::Default) break;
    if (const Destination* d = matchDestination(a)) {
      choice.destino = d->name;
      break;
    }
    out << "Destino no reconocido: " << a << "\n";
  }
  // Placed between the two questions: the destination is settled by now, and the file name has not
  // yet been offered as a default.
  settleDefaultName(choice);
  Read r = Read::Default;
  const Destination* chosen = destinationNamed(choice.destino);
  // A destination missing from the table is treated like one that writes no file, and the printer
  // is asked for.
  if (!chosen || chosen->file == DestinationFile::None) {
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
        // Asks again with the earlier name still as the default, since `tmpfile` is set only after
        // the length has passed.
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
    // The whole answer must be a number: "3x" stops at the x, "+3" is not accepted by
    // from_chars(), and a number too large for int sets `ec`. 0 and 1000 fail the range.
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
    if (const Status problem = checkDelivery(choice, printers, DeliveryAsker::Terminal);
        !problem.ok()) {
      out << "No se puede usar esta salida: " << problem.message << ". Elija otra.\n";
      continue;
    }
    const std::string file = outputFileOf(choice);
    std::error_code ec;
    // Only an existing plain file raises the question. A device such as /dev/null, or a name that
    // cannot be examined, is confirmed without it.
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
      return DialogOutcome::Confirmed;
    }
    out << "¿Reemplazar " << file << "? [s/N] " << std::flush;
    std::string a;
    const Read r = readAnswer(in, a);
    // Only the end of input abandons here. A typed "c" counts as not replacing the file, and the
    // questions start again.
    if (r == Read::Abandon && a.empty() && in.eof()) return DialogOutcome::Abandoned;
    const std::string up = toUpperAscii(a);
    // toUpperAscii() leaves the accented letter alone, so "sí" arrives as "Sí", and "SÍ" is what
    // is typed in capitals.
    if (r == Read::Value && (up == "S" || up == "SI" || up == "SÍ" || up == "Sí")) {
      return DialogOutcome::Confirmed;
    }
    out << "El archivo se deja como está: elija otro nombre.\n";
  }
}

}  // namespace ech31
