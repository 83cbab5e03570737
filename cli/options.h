// Parsing of the command line: the command, its options and its plain arguments, and the
// help texts generated from the same table.
//
// Options are written `--name VALUE` or `--name=VALUE`; flags take no value. `--` ends the
// options (so a key may start with a dash). Unknown options, an option given twice, a value
// given to a flag and a missing value (none left, or the next word starts with `--`) are
// refused with a Spanish message: an option never takes the next option as its value.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ech31::cli {

struct CommandLine {
  std::string command;
  std::map<std::string, std::string> values;  // "--db" -> "out/demo.db"
  std::set<std::string> flags;                // "--pending"
  std::vector<std::string> arguments;         // plain arguments, in order
  bool has(const std::string& name) const { return values.count(name) || flags.count(name); }
  std::string value(const std::string& name, const std::string& fallback = {}) const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
  }
};

// Returns the message of the first fault, or nullopt when `args` (without the program
// name) is a valid command line.
std::optional<std::string> parseCommandLine(const std::vector<std::string>& args, CommandLine& out);

// Checks applied to option values. Each returns a Spanish message, or nullopt when valid.
// A text option must be valid UTF-8 without control characters and fit its field.
std::optional<std::string> checkText(const std::string& option, const std::string& value,
                                     size_t maxChars, bool allowEmpty = false);
// A whole number between lo and hi.
std::optional<std::string> parseNumber(const std::string& option, const std::string& value, long lo,
                                       long hi, long& out);

// Group durability of a batch (Services::syncEvery, syncWithin): a barrier after every
// kSyncEveryDefault receipts or kSyncMsDefault milliseconds (run --sync-every, --sync-ms;
// docs/performance.md, "Durable in groups").
inline constexpr long kSyncEveryDefault = 64;
inline constexpr long kSyncMsDefault = 100;

// `--dest`: one of the destinations (data/destinations.h) in any letter case, trailing blanks
// allowed; `out` gets the dialog's own spelling ("DISCO " -> "Disco"). Anything else is refused
// with the list.
std::optional<std::string> parseDestination(const std::string& value, std::string& out);

// `--font FACE:SIZE[:STYLE[:COLOR]]`: size in points, style the weight (400, 700...) plus 4096
// for italic, colour six hex digits RRGGBB, given back as 0x00BBGGRR.
struct FontChoice {
  std::string face;
  int size = 0;
  int style = 400;
  int color = 0;
};
std::optional<std::string> parseFont(const std::string& value, FontChoice& out);

// The first fault of a text taken from outside (a key): "no es UTF-8 válido en el byte N" or
// "contiene un carácter de control en el byte N" (bytes counted from 1); nullopt when sound.
std::optional<std::string> textFault(const std::string& text);

// The general usage (every command, one line each), and the help of one command: its
// synopsis, what it does and each option with its valid values. Unknown commands get the
// general usage.
std::string usage();
std::string commandHelp(const std::string& command);
bool isCommand(const std::string& name);
std::string versionText();

}  // namespace ech31::cli
