#include "cli/options.h"

#include <charconv>

#include "data/text.h"

namespace ech31::cli {
namespace {

struct CommandSpec {
  const char* name;
  std::set<std::string> valued;
  std::set<std::string> flags;
  bool takesArguments;
};

const std::vector<CommandSpec>& commands() {
  static const std::vector<CommandSpec> specs = {
      {"init", {"--db"}, {}, false},
      {"demo", {"--db", "--receipts"}, {}, false},
      {"run",
       {"--db", "--company", "--user", "--app", "--mode", "--dest", "--tmpfile", "--printer",
        "--genprint", "--copies", "--font", "--preview", "--ui", "--journal", "--keys"},
       {"--reprint", "--landscape", "--cancel", "--decline", "--pending", "--unprinted"},
       true},
      {"grant", {"--db", "--user", "--app", "--process", "--os-user"}, {}, false},
      {"revoke", {"--db", "--user", "--app", "--process", "--os-user"}, {}, false},
  };
  return specs;
}

}  // namespace

std::optional<std::string> parseCommandLine(const std::vector<std::string>& args,
                                            CommandLine& out) {
  out = {};
  if (args.empty()) return "falta la orden (init, demo, run, grant o revoke)";
  out.command = args[0];
  const CommandSpec* spec = nullptr;
  for (const auto& c : commands()) {
    if (out.command == c.name) spec = &c;
  }
  if (!spec) return "orden desconocida: " + out.command + " (use init, demo, run, grant o revoke)";
  bool optionsEnded = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnded || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      if (!spec->takesArguments) return "argumento inesperado para " + out.command + ": " + a;
      out.arguments.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = a, value;
    bool inlineValue = false;
    if (auto eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    if (out.has(name)) return "la opción " + name + " se dio más de una vez";
    if (spec->flags.count(name)) {
      if (inlineValue) return "la opción " + name + " no lleva valor";
      out.flags.insert(name);
    } else if (spec->valued.count(name)) {
      if (!inlineValue) {
        if (i + 1 >= args.size()) return "falta el valor de la opción " + name;
        value = args[++i];
      }
      out.values[name] = value;
    } else {
      return "opción desconocida para " + out.command + ": " + name;
    }
  }
  if (!out.values.count("--db")) return "falta la opción --db (la base de datos)";
  if (out.values["--db"].empty()) return "la opción --db está vacía";
  return std::nullopt;
}

std::optional<std::string> textFault(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    std::string where = " en el byte " + std::to_string(i + 1);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) return "contiene un carácter de control" + where;
      ++i;
      continue;
    }
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > n || !isValidUtf8(text.substr(i, len))) {
      return "no es UTF-8 válido" + where;
    }
    if (c == 0xC2 && s[i + 1] >= 0x80 && s[i + 1] <= 0x9F) {
      return "contiene un carácter de control" + where;
    }
    i += len;
  }
  return std::nullopt;
}

std::optional<std::string> checkText(const std::string& option, const std::string& value,
                                     size_t maxChars, bool allowEmpty) {
  if (!allowEmpty && value.empty()) return "la opción " + option + " está vacía";
  if (auto f = textFault(value)) return "el valor de " + option + " " + *f;
  if (charCount(value) > maxChars) {
    return "el valor de " + option + " tiene más de " + std::to_string(maxChars) + " caracteres";
  }
  return std::nullopt;
}

std::optional<std::string> parseNumber(const std::string& option, const std::string& value, long lo,
                                       long hi, long& out) {
  long n = 0;
  auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || p != value.data() + value.size() || n < lo || n > hi) {
    return "el valor de " + option + " debe ser un número entero entre " + std::to_string(lo) +
           " y " + std::to_string(hi) + " (se dio \"" + value + "\")";
  }
  out = n;
  return std::nullopt;
}

std::optional<std::string> parseFont(const std::string& value, FontChoice& out) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t colon = value.find(':', start);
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
    if (auto e = parseNumber("--font (estilo)", parts[2], 0, 8191, n)) return e;
    out.style = static_cast<int>(n);
  }
  if (parts.size() == 4) {
    const std::string& c = parts[3];
    unsigned v = 0;
    auto [p, ec] = std::from_chars(c.data(), c.data() + c.size(), v, 16);
    if (c.size() != 6 || ec != std::errc() || p != c.data() + c.size()) {
      return "el color de --font son seis cifras hexadecimales RRGGBB (se dio \"" + c + "\")";
    }
    unsigned r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    out.color = static_cast<int>((b << 16) | (g << 8) | r);
  }
  return std::nullopt;
}

std::string usage() {
  return "Uso:\n"
         "  ech31 init   --db URL\n"
         "  ech31 demo   --db URL [--receipts N]\n"
         "  ech31 run    --db URL [opciones] [--] [CLAVE ...]\n"
         "  ech31 grant  --db URL --user U [--app A] [--process P | --os-user CUENTA]\n"
         "  ech31 revoke --db URL --user U [--app A] [--process P | --os-user CUENTA]\n"
         "Vea docs/cli.md para las opciones de run.\n";
}

}  // namespace ech31::cli
