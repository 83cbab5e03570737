/*
 * Holds one table of commands and derives from it both the parsing of the command line and the
 * help texts, so the two cannot disagree on which options exist. parseCommandLine looks up the
 * command, then sorts each further argument into flags, values or plain arguments of a
 * CommandLine, without judging what a value means. The check functions for texts, numbers,
 * destinations and fonts do that afterwards, one value at a time. Parsers and checks share one
 * convention: nullopt means success, and a string is the message for the user, in Spanish.
 */
#include "cli/options.h"

#include <charconv>

#include "data/destinations.h"
#include "data/text.h"

namespace ech31::cli {
namespace {

// One option as both the parser and the help see it. The name includes its leading dashes, because
// it is compared with the argument as typed.
struct OptionSpec {
  const char* name;
  // Also decides the parsing: with nullptr the option lands in flags and refuses a value,
  // otherwise it lands in values and requires one.
  const char* value;  // placeholder of the value; nullptr for a flag
  const char* help;
};

// The functions below fill this by position, so a change in the order of the fields must be made
// in each of them too.
struct CommandSpec {
  const char* name;
  const char* synopsis;
  const char* what;
  std::vector<OptionSpec> options;
  // When false, any argument that is not an option is an error; the names and number of those
  // accepted are not checked by the parser.
  bool takesArguments;
};

// Shared by every command. Each spec must list --db, since parseCommandLine demands it whatever
// the command is.
constexpr const char* kDbHelp =
    "la base de datos: una ruta de archivo o sqlite:RUTA (SQLite), o postgresql://... o "
    "clave=valor de libpq, como service=NOMBRE (PostgreSQL)";

// Each command: its name, synopsis, what it does and its options, as --help shows them.
CommandSpec initSpec() {
  return {"init",
          "ech31 init --db URL",
          "Crea el diccionario (los 32 archivos de datos, el registro de errores RRU, las "
          "variables del sistema y los permisos). Sobre una base que ya lo tiene no cambia nada.",
          {{"--db", "URL", kDbHelp}},
          false};
}

CommandSpec demoSpec() {
  return {"demo",
          "ech31 demo --db URL [--receipts N]",
          "Crea el diccionario y una compañía de demostración (01) con N recibos listos para "
          "contabilizar; escribe sus claves en la salida estándar, una por línea.",
          {{"--db", "URL", kDbHelp},
           {"--receipts", "N", "número de recibos, de 1 a 999999 (por omisión 6)"}},
          false};
}

CommandSpec runSpec() {
  // The defaults and ranges in these texts are only shown to the user. The parser neither fills in
  // a default nor enforces a range, so a change here must go together with the code that reads the
  // option.
  return {
      "run",
      "ech31 run --db URL [opciones] [--] [CLAVE ...]",
      "Genera los comprobantes de ingreso de los recibos elegidos: cada recibo se "
      "contabiliza en su propia transacción, se crea su movimiento bancario, se marca "
      "generado y se imprime su comprobante. Una falla que haría fallar a todos los "
      "recibos siguientes (la base de datos perdida, llena o de solo lectura; el número de "
      "comprobante ya usado por otro comprobante) detiene el lote: los recibos que faltan "
      "quedan sin procesar y el resumen da la orden que lo termina. Salida: 0 todo generado, 3 "
      "recibos con error, lote detenido o comprobantes que no salieron, 2 rechazado, abandonado o "
      "nada que hacer, 1 no se pudo "
      "ejecutar.",
      {{"--db", "URL", kDbHelp},
       {"--keys", "ARCHIVO", "claves de recibo, una por línea (- para la entrada estándar)"},
       {"--pending", nullptr,
        "todos los recibos pendientes (GENERADO distinto de 1) de la compañía"},
       {"--unprinted", nullptr,
        "con --reprint: los recibos generados por corridas anteriores cuyos comprobantes nunca "
        "salieron, salvo los de corridas que siguen en curso"},
       {"--company", "C", "la compañía (GLO:CIAUSR), por omisión 01"},
       {"--user", "U", "el usuario, por omisión el de la cuenta que ejecuta la orden"},
       {"--app", "A", "la aplicación, por omisión TESORERIA"},
       {"--reprint", nullptr, "reimprime los comprobantes sin contabilizar (modo R)"},
       {"--mode", "TEXTO", "el modo de ejecución (GLO:STRING99); R reimprime"},
       {"--dest", "D",
        "el destino: Pantalla, Impresora, Disco (archivo PDF), Archivo (archivo .kvx vacío) o "
        "MetaFile (imágenes de página .wmf y su índice .wkv); mayúsculas o minúsculas; por "
        "omisión Pantalla"},
       {"--tmpfile", "RAIZ",
        "el archivo de impresión (Disco), tal como se da, o la raíz de los archivos de salida "
        "(Archivo, MetaFile); hasta 60 caracteres (un nombre más largo: relativo a la carpeta "
        "de trabajo); por omisión comprobantes-AAAAMMDD-HHMMSS en la carpeta de trabajo (.pdf "
        "para Disco)"},
       {"--printer", "NOMBRE", "la impresora CUPS, por omisión la predeterminada del sistema"},
       {"--genprint", "NOMBRE", "la impresora del destino Disco (QTV:GENPRINT)"},
       {"--copies", "N",
        "número de copias, de 1 a 999 (por omisión 1); en un archivo de impresión cada página "
        "se repite N veces"},
       {"--font", "TIPO:TAMAÑO[:ESTILO[:COLOR]]",
        "cambia la letra de todo el comprobante; ESTILO 400 normal, 700 negrita, +4096 "
        "cursiva; COLOR RRGGBB"},
       {"--landscape", nullptr, "páginas apaisadas"},
       {"--cancel", nullptr, "abandona el diálogo de salida (no se genera nada)"},
       {"--decline", nullptr, "cierra el diálogo de salida sin confirmar"},
       {"--preview", "ask|print|close",
        "la respuesta de la vista previa: ask pregunta, print imprime, close cierra sin "
        "imprimir; por omisión ask en una terminal; sin ella print para Disco e Impresora y "
        "close para los demás"},
       {"--ui", "qt|console|none",
        "la interfaz: qt en ventanas, console en la terminal, none sin ninguna; por omisión qt "
        "con una pantalla, si no console en una terminal"},
       {"--reconnect-wait", "SEGUNDOS",
        "cuánto esperar a que la base de datos vuelva cuando se pierde la conexión "
        "(PostgreSQL), de 0 a 3600 (por omisión 30); si no vuelve, el lote se detiene y los "
        "recibos que faltan quedan sin procesar"},
       {"--print-wait", "SEGUNDOS",
        "cuánto esperar a que la impresora confirme el trabajo, de 1 a 3600 (por omisión 120); "
        "sin confirmación el trabajo se cancela"},
       {"--journal", "ARCHIVO", "registra cada llamada a la plataforma (una línea JSON cada una)"},
       {"--sync-every", "N",
        "cada recibo va en su propia transacción; sus confirmaciones se aseguran en el disco "
        "juntas, cada N recibos, de 1 a 100000 (por omisión 64); un recibo se cuenta y su "
        "comprobante sale solo una vez asegurado; 1 asegura cada uno por separado"},
       {"--sync-ms", "MS",
        "asegura en el disco lo confirmado también cuando pasan MS milisegundos desde el "
        "primer recibo aún no asegurado, de 1 a 60000 (por omisión 100)"}},
      true};
}

CommandSpec grantSpec() {
  // The choice between --process and --os-user exists only in the synopsis; the parser accepts
  // both together.
  return {"grant",
          "ech31 grant --db URL --user U [--app A] [--process P | --os-user CUENTA]",
          "Permite al usuario U ejecutar el proceso P de la aplicación A, o a la cuenta del "
          "sistema CUENTA actuar como U.",
          {{"--db", "URL", kDbHelp},
           {"--user", "U", "el usuario"},
           {"--app", "A", "la aplicación, por omisión TESORERIA"},
           {"--process", "P", "el proceso, por omisión ECH31"},
           {"--os-user", "CUENTA", "la cuenta del sistema que podrá actuar como U"}},
          false};
}

CommandSpec revokeSpec() {
  return {"revoke",
          "ech31 revoke --db URL --user U [--app A] [--process P | --os-user CUENTA]",
          "Retira un permiso dado con grant.",
          {{"--db", "URL", kDbHelp},
           {"--user", "U", "el usuario"},
           {"--app", "A", "la aplicación, por omisión TESORERIA"},
           {"--process", "P", "el proceso, por omisión ECH31"},
           {"--os-user", "CUENTA", "la cuenta del sistema"}},
          false};
}

CommandSpec rolesSpec() {
  return {"roles",
          "ech31 roles --db URL",
          "Solo PostgreSQL: crea los roles del servidor ech31_cajero (lo que una corrida necesita, "
          "nada más) y ech31_admin (además los permisos, las variables del sistema y el "
          "diccionario) y les da sus privilegios; ejecutada de nuevo no cambia nada. Vea "
          "docs/postgresql.md.",
          {{"--db", "URL", kDbHelp}},
          false};
}

CommandSpec guiSpec() {
  // main hands gui to runGui before the general parsing, but this entry is still what puts it into
  // the usage, its --help and the list of commands.
  return {"gui",
          "ech31 gui --db URL [--company C]",
          "Abre la ventana de los recibos pendientes de la compañía: se eligen, se generan "
          "(Generar) o se reimprimen (Reimprimir), y se ven los motivos de los que fallaron. "
          "Necesita una pantalla (DISPLAY o WAYLAND_DISPLAY).",
          {{"--db", "URL", kDbHelp}, {"--company", "C", "la compañía, por omisión 01"}},
          false};
}

CommandSpec numberingSpec() {
  return {"numbering",
          "ech31 numbering --db URL [--company C] [--fix]",
          "Muestra cada numeración de comprobantes (CBTN) frente al número más alto que usan sus "
          "comprobantes (MCP). Con --fix, la que está atrasada (su próximo número ya lo tiene "
          "otro comprobante) pasa a ese número más alto, en una transacción: nunca baja ni pasa "
          "de él. Salida: 0 al día o corregida, 3 atrasada sin --fix, 1 no se pudo "
          "ejecutar.",
          {{"--db", "URL", kDbHelp},
           {"--company", "C", "solo esa compañía (por omisión todas)"},
           {"--fix", nullptr, "mueve los contadores atrasados"}},
          false};
}

CommandSpec logSpec() {
  // --since and --last are alternatives in the synopsis only; given together they both reach the
  // command.
  return {"log",
          "ech31 log --db URL [--since FECHA | --last N]",
          "Muestra el registro de errores (RRU), del más antiguo al más reciente: fecha, hora, "
          "usuario, proceso y mensaje de cada línea.",
          {{"--db", "URL", kDbHelp},
           {"--since", "FECHA", "solo las líneas de ese día en adelante (AAAA-MM-DD)"},
           {"--last", "N", "solo las últimas N líneas"}},
          false};
}

CommandSpec exportSpec() {
  return {
      "export",
      "ech31 export --db URL (--table T [ARCHIVO] | --dir CARPETA)",
      "Escribe una tabla como CSV (UTF-8, campos separados por comas, líneas terminadas en CR "
      "LF, un encabezado con los nombres de las columnas y las filas en el orden de su llave), "
      "en ARCHIVO o, sin él, en la salida estándar; con --dir, un archivo T.csv por cada "
      "tabla en la carpeta (que se crea si falta). Números con punto decimal, fechas "
      "AAAA-MM-DD y horas HH:MM:SS.",
      {{"--db", "URL", kDbHelp},
       {"--table", "T", "la tabla: CIG, CIGD, PRO, FCT, EPR, BCO... (vea docs/import-export.md)"},
       {"--dir", "CARPETA", "exporta todas las tablas, una por archivo T.csv"}},
      true};
}

CommandSpec importSpec() {
  return {"import",
          "ech31 import --db URL (--table T ARCHIVO | --dir CARPETA) [--replace]",
          "Carga filas desde CSV como los que escribe export. Revisa cada valor según su campo "
          "(tipo, rango, fecha, hora, ancho en caracteres, UTF-8 válido), las columnas del "
          "encabezado (una que falta toma su valor por omisión; una desconocida se rechaza), las "
          "llaves repetidas en el archivo y las que ya están en la base. Cada línea rechazada se "
          "nombra en la salida de errores con su número de línea, su columna y el motivo, y "
          "entonces no se graba nada. Todo se graba en una sola transacción. Salida: 0 "
          "importado, 3 contenido rechazado, 1 no se pudo ejecutar.",
          {{"--db", "URL", kDbHelp},
           {"--table", "T", "la tabla que se carga desde ARCHIVO"},
           {"--dir", "CARPETA",
            "carga cada T.csv de la carpeta, en el orden de las llaves (empresas, bancos, "
            "sucursales, cuentas, terceros, facturas, recibos y sus filas...)"},
           {"--replace", nullptr, "una fila cuya llave ya está en la base la reemplaza"}},
          true};
}

CommandSpec checkSpec() {
  return {"check",
          "ech31 check --db URL [--company C]",
          "Revisa, sin escribir nada, lo que grabó la generación de comprobantes: cada recibo "
          "generado tiene un comprobante que cuadra y un movimiento bancario; cada número de "
          "comprobante del 1 al consecutivo se usó una sola vez; ningún recibo pendiente tiene "
          "comprobante ni movimientos; el registro de corridas concuerda. Una línea por hallazgo "
          "y una última con la cuenta. Salida: 0 sin hallazgos, 3 con hallazgos, 1 no se pudo "
          "ejecutar.",
          {{"--db", "URL", kDbHelp}, {"--company", "C", "solo esa compañía; por omisión todas"}},
          false};
}

// Built once, on the first call, and never changed afterwards, so the pointers that findCommand
// and findOption return stay valid until the program ends. The order here is the order in the
// usage and in the error messages.
const std::vector<CommandSpec>& commands() {
  static const std::vector<CommandSpec> specs = {
      initSpec(), demoSpec(),      runSpec(), grantSpec(),  revokeSpec(), rolesSpec(),
      guiSpec(),  numberingSpec(), logSpec(), exportSpec(), importSpec(), checkSpec(),
  };
  return specs;
}

// Matches the whole name exactly, case included; abbreviations are not found, and nullptr means no
// such command.
const CommandSpec* findCommand(const std::string& name) {
  for (const auto& c : commands()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// Searches only the given command's options, so --fix is known to numbering and unknown to run.
const OptionSpec* findOption(const CommandSpec& spec, const std::string& name) {
  for (const auto& o : spec.options) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

std::string commandList() {
  std::string s;
  const auto& all = commands();
  for (size_t i = 0; i < all.size(); ++i) {
    // Nothing goes before the first name, " o " before the last and a comma before the others,
    // which ends the list in "import o check".
    s += i == 0 ? "" : i + 1 == all.size() ? " o " : ", ";
    s += all[i].name;
  }
  return s;
}

}  // namespace

bool isCommand(const std::string& name) {
  return findCommand(name) != nullptr;
}

// Stops at the first error and leaves in out whatever was read up to then. The caller may use
// out.command after an error, but nothing else there is complete.
std::optional<std::string> parseCommandLine(const std::vector<std::string>& args,
                                            CommandLine& out) {
  out = {};
  if (args.empty()) return "falta la orden (" + commandList() + ")";
  // Stored before the lookup, so that main can tell an unknown command from a known one with bad
  // options.
  out.command = args[0];
  const CommandSpec* spec = findCommand(out.command);
  if (!spec) return "orden desconocida: " + out.command + " (use " + commandList() + ")";
  bool optionsEnded = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Plain arguments are those after "--" and those that do not begin with two dashes, so "-" and
    // "-x" are arguments and not options.
    if (optionsEnded || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      if (!spec->takesArguments) return "argumento inesperado para " + out.command + ": " + a;
      out.arguments.push_back(a);
      continue;
    }
    // Only the first "--" is dropped; once optionsEnded is set, a second one is caught above and
    // kept as an argument. This is how a receipt key beginning with two dashes can be given.
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = a, value;
    bool inlineValue = false;
    // Splits at the first equals sign only, so "--db=service=NOMBRE" gives the name "--db" and the
    // value "service=NOMBRE".
    if (auto eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    const OptionSpec* option = findOption(*spec, name);
    if (!option) {
      return "opción desconocida para " + out.command + ": " + name + " (vea ech31 " + out.command +
             " --help)";
    }
    // A repeated option is refused, so neither the first nor the last value wins silently.
    if (out.has(name)) return "la opción " + name + " se dio más de una vez";
    if (!option->value) {
      if (inlineValue) return "la opción " + name + " no lleva valor";
      out.flags.insert(name);
      continue;
    }
    if (!inlineValue) {
      // A next argument beginning with "--" is taken as a forgotten value, so "--user --app A"
      // reports --user and does not store "--app" as the user. A value that really begins so has
      // to be written as --user=--x.
      const bool missing = i + 1 >= args.size() || args[i + 1].compare(0, 2, "--") == 0;
      if (missing) {
        return "falta el valor de la opción " + name + " (" + option->value + ")" +
               (i + 1 < args.size() ? ": lo que sigue, " + args[i + 1] + ", es otra opción" : "");
      }
      // Advances i as well, so the loop does not read the value again as an argument.
      value = args[++i];
    }
    out.values[name] = value;
  }
  // The presence test has to come first, because operator[] on the next line would create an empty
  // entry. Only --db is tested for emptiness here; "--user=" passes and is left to checkText.
  if (!out.values.count("--db")) return "falta la opción --db (la base de datos)";
  if (out.values["--db"].empty()) return "la opción --db está vacía";
  return std::nullopt;
}

// On success out gets the name as the table of destinations spells it and not as the user typed
// it, so later code meets a single spelling. On an error out is untouched.
std::optional<std::string> parseDestination(const std::string& value, std::string& out) {
  if (const Destination* d = destinationNamed(value)) {
    out = d->name;
    return std::nullopt;
  }
  return "destino desconocido \"" + value + "\": --dest admite " + destinationNameList();
}

// Walks the text one UTF-8 character at a time and describes the first fault, or returns nullopt.
// The result is a sentence fragment that checkText puts after the option's name.
std::optional<std::string> textFault(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    // Counts bytes from 1 and not characters: in "ñ" followed by a tab, the tab is at byte 3.
    std::string where = " en el byte " + std::to_string(i + 1);
    if (c < 0x80) {
      // Covers tab and line breaks too, so an accepted value is a single line.
      if (c < 0x20 || c == 0x7F) return "contiene un carácter de control" + where;
      ++i;
      continue;
    }
    // The lead byte gives the length; 0x80 to 0xBF can only continue a character, so one found
    // here gives 0 and is a fault. For "é" (C3 A9) the length is 2.
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // The length test must precede substr, which would otherwise shorten a character cut off at
    // the end of the text. isValidUtf8 decides on what the lead byte alone cannot show.
    if (len == 0 || i + len > n || !isValidUtf8(text.substr(i, len))) {
      return "no es UTF-8 válido" + where;
    }
    // C2 80 to C2 9F encode the control characters U+0080 to U+009F, which are valid UTF-8 and so
    // get past the test above. Reading s[i + 1] stays in bounds because len is 2 here.
    if (c == 0xC2 && s[i + 1] >= 0x80 && s[i + 1] <= 0x9F) {
      return "contiene un carácter de control" + where;
    }
    i += len;
  }
  return std::nullopt;
}

// Tests emptiness, then the bytes, then the length, so characters are counted only in text already
// known to be valid UTF-8.
std::optional<std::string> checkText(const std::string& option, const std::string& value,
                                     size_t maxChars, bool allowEmpty) {
  if (!allowEmpty && value.empty()) return "la opción " + option + " está vacía";
  if (auto f = textFault(value)) return "el valor de " + option + " " + *f;
  // The limit is in characters: "Compañía" counts as 8, although it takes 10 bytes.
  if (charCount(value) > maxChars) {
    return "el valor de " + option + " tiene más de " + std::to_string(maxChars) + " caracteres";
  }
  return std::nullopt;
}

// Accepts a whole decimal number from lo to hi, both included. On an error out keeps its earlier
// value, so a caller can preset a default.
std::optional<std::string> parseNumber(const std::string& option, const std::string& value, long lo,
                                       long hi, long& out) {
  long n = 0;
  auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // from_chars stops at the first character it cannot use, so "12x" reads as 12 and only the
  // comparison of p with the end rejects it. It takes no leading blank or plus sign, and a number
  // too large for long comes back in ec.
  if (value.empty() || ec != std::errc() || p != value.data() + value.size() || n < lo || n > hi) {
    return "el valor de " + option + " debe ser un número entero entre " + std::to_string(lo) +
           " y " + std::to_string(hi) + " (se dio \"" + value + "\")";
  }
  out = n;
  return std::nullopt;
}

// Cuts the value at its colons, then checks each part in order. Style and colour keep the defaults
// of FontChoice when left out; a failure in a later part leaves the earlier ones already stored in
// out.
std::optional<std::string> parseFont(const std::string& value, FontChoice& out) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t colon = value.find(':', start);
    // At the last part colon is npos, and the huge count this gives makes substr run to the end. A
    // trailing colon adds an empty part, so "Arial:10:" fails on its empty style.
    parts.push_back(value.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 2 || parts.size() > 4) {
    return "--font se escribe TIPO:TAMAÑO[:ESTILO[:COLOR]], por ejemplo Arial:10:700:000000";
  }
  out = {};
  if (auto e = checkText("--font (tipo de letra)", parts[0], 20)) return e;
  out.face = parts[0];
  long n = 0;
  if (auto e = parseNumber("--font (tamaño)", parts[1], 1, 200, n)) return e;
  out.size = static_cast<int>(n);
  if (parts.size() >= 3) {
    // The upper limit leaves room for the italic flag on top of a weight: 700 + 4096 = 4796 is
    // bold italic.
    if (auto e = parseNumber("--font (estilo)", parts[2], 0, 8191, n)) return e;
    out.style = static_cast<int>(n);
  }
  if (parts.size() == 4) {
    const std::string& c = parts[3];
    unsigned v = 0;
    auto [p, ec] = std::from_chars(c.data(), c.data() + c.size(), v, 16);
    // The size test rejects short forms such as "FFF", and the test of p rejects six characters
    // that are not all hexadecimal, such as "12345G".
    if (c.size() != 6 || ec != std::errc() || p != c.data() + c.size()) {
      return "el color de --font son seis cifras hexadecimales RRGGBB (se dio \"" + c + "\")";
    }
    // The text has red first, but the stored number has red in the lowest byte. "FF8000" gives r
    // 255, g 128, b 0, and so 128 * 256 + 255 = 33023.
    unsigned r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    out.color = static_cast<int>((b << 16) | (g << 8) | r);
  }
  return std::nullopt;
}

// Takes one synopsis from each entry of the table, so a new command appears here by itself;
// --version is no command and is added by hand.
std::string usage() {
  std::string s = "Uso:\n";
  for (const auto& c : commands()) s += "  " + std::string(c.synopsis) + "\n";
  s += "  ech31 --version\n";
  s += "Vea ech31 ORDEN --help para las opciones de cada orden.\n";
  return s;
}

namespace {

// `text` broken between words into lines of at most `width` characters, each after `indent`.
std::string wrapped(const std::string& text, const std::string& indent, size_t width) {
  std::string out, line;
  size_t start = 0;
  // The last word ends at text.size(), which sets start one past it and ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // Measured in characters, so accented letters do not shorten a line. With the indent of 6 and
    // width 78 of the option texts, 72 characters are left. An empty line takes its word
    // unmeasured, so a word that is too long stands alone and overflows.
    if (!line.empty() && charCount(indent + line + " " + word) > width) {
      out += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  // Writes the last line, which no later word pushed out; an empty text yields no line at all.
  if (!line.empty()) out += indent + line + "\n";
  return out;
}

}  // namespace

// Falls back to the general usage for an unknown command, so the caller gets printable text for
// any name.
std::string commandHelp(const std::string& command) {
  const CommandSpec* spec = findCommand(command);
  if (!spec) return usage();
  std::string s = "Uso: " + std::string(spec->synopsis) + "\n\n" + wrapped(spec->what, "", 78) +
                  "\nOpciones:\n";
  for (const auto& o : spec->options) {
    // The placeholder follows the name only for options that take a value, matching what the
    // parser expects.
    s += std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "") + "\n";
    s += wrapped(o.help, "      ", 78);
  }
  return s;
}

std::string versionText() {
#ifdef ECH31_VERSION
  // The macro has to expand to a string, since it is joined to one here. A build that does not
  // define it prints the program's name alone.
  return std::string("ech31 ") + ECH31_VERSION + "\n";
#else
  return "ech31\n";
#endif
}

}  // namespace ech31::cli
