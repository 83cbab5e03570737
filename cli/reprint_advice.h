// What the run's summary tells when vouchers did not come out: which receipts, and the exact
// command that prints them again without posting anything twice.
#pragma once

#include <string>
#include <vector>

#include "platform/files/files.h"

namespace ech31::cli {

// The options of the run that the reprint command repeats: the same destination and output
// name, copies, font and landscape, the program as it was invoked.
struct ReprintTarget {
  std::string url;      // shown masked (no password)
  std::string company;  // "01" is left out
  std::string user;     // given with --user; empty: left out
  std::string app;      // "TESORERIA" is left out
  std::string destino;  // as the dialog spells it
  std::string tmpfile;  // the print file (Disco) or the stem (Archivo, MetaFile)
  std::string printer;  // the printer the pages go to (empty: the default one)
  int copies = 1;
  std::string font;  // the value of --font (empty: none)
  bool landscape = false;
  // The receipts the run record holds without their vouchers (--unprinted) instead of keys.
  bool unprinted = false;
  // Printing comes out by itself: MetaFile's page images need no printing (--preview close);
  // every other destination prints from the preview (--preview print).
};

// The program as the user invoked it, for commands to paste: the name alone when the shell
// finds that very program on the PATH, else its absolute path. Set once from argv[0].
void setInvokedProgram(const std::string& argv0);
const std::string& invokedProgram();

// The default output stem: "comprobantes-AAAAMMDD-HHMMSS" (relative: the working folder).
std::string defaultOutputStem();

// A new output name in the working folder (absolute): "comprobantes-AAAAMMDD-HHMMSS", with
// `extension` (".pdf" or "").
std::string freshOutputName(const std::string& extension);

// `word` as one shell word: as it is when it holds only safe characters, else in single
// quotes (a quote written '\'').
std::string shellQuote(const std::string& word);

// At most this many keys are written in the command itself; more go to a keys file.
inline constexpr size_t kKeysInCommand = 10;

// "PROGRAM run --db URL [--company C] [--user U] [--app A]": the head every command the
// program advises starts with (the program as invoked, the URL masked, defaults left out).
std::string runCommandHead(const std::string& url, const std::string& company,
                           const std::string& user, const std::string& app);

// "PROGRAM run --db URL --reprint --dest D [--tmpfile T] ... --preview print|close" followed
// by the keys (when few) or "--keys FILE", or by nothing with `unprinted`.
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
