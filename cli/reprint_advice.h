// What the run's summary tells when vouchers did not come out: which receipts, and the exact
// command that prints them again without posting anything twice.
#pragma once

#include <string>
#include <vector>

#include "platform/files/files.h"

namespace ech31::cli {

// The options of the run that the reprint command repeats.
struct ReprintTarget {
  std::string url;      // shown masked (no password)
  std::string company;  // "01" is left out
  std::string user;     // given with --user; empty: left out
  std::string destino;  // "Disco" is kept (same file); anything else prints on a printer
  std::string tmpfile;
  std::string printer;  // --printer, when given
  int copies = 1;
};

// `word` as one shell word: as it is when it holds only safe characters, else in single
// quotes (a quote written '\'').
std::string shellQuote(const std::string& word);

// At most this many keys are written in the command itself; more go to a keys file.
inline constexpr size_t kKeysInCommand = 10;

// "ech31 run --db URL --reprint --dest ... --preview print" followed by the keys (when few)
// or "--keys FILE".
std::string reprintCommand(const ReprintTarget& t, const std::vector<std::string>& keys,
                           const std::string& keysFile);

// Writes `keys`, one per line, to a new file "PREFIX-AAAAMMDD-HHMMSS[-N].txt" (PREFIX
// "ech31-reimprimir" unless given) in
// the folder of `besideFile` (else the current folder, else the temporary folder); returns
// its path, or empty when none could be written. The file is written through `files`.
std::string writeKeysFile(const std::vector<std::string>& keys, const std::string& besideFile,
                          Files& files = posixFiles(),
                          const std::string& prefix = "ech31-reimprimir");

}  // namespace ech31::cli
