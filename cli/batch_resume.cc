/*
 * Builds the Spanish text that follows a run's summary and tells how to finish a batch that
 * stopped early. resumeAdvice rebuilds the run's command from the ResumeTarget, with outputOptions
 * and restOf giving the repeated options and the changed file names. It then selects the receipts
 * left: by option when the run used one, otherwise by key, on the command itself or through a keys
 * file.
 */
#include "cli/batch_resume.h"

#include <filesystem>

#include "cli/reprint_advice.h"
#include "host/dictionary/url_display.h"

namespace ech31::cli {
namespace {

// "out/v.pdf" -> "out/v-resto.pdf", "out/v" -> "out/v-resto".
std::string restOf(const std::string& file) {
  const std::filesystem::path p(file);
  // The extension is looked for in the last path component, so "out.d/v" gives "out.d/v-resto";
  // for std::filesystem ".pdf" has none and becomes ".pdf-resto".
  if (!p.has_extension() || p.stem().empty()) return file + "-resto";
  return (p.parent_path() / (p.stem().string() + "-resto" + p.extension().string())).string();
}

// The output options of the run, its file names with "-resto" added.
std::string outputOptions(const ResumeTarget& t) {
  std::string out;
  if (!t.destino.empty()) out += " --dest " + shellQuote(t.destino);
  if (!t.tmpfile.empty()) out += " --tmpfile " + shellQuote(restOf(t.tmpfile));
  if (!t.printer.empty()) out += " --printer " + shellQuote(t.printer);
  if (t.copies > 1) out += " --copies " + std::to_string(t.copies);
  return out;
}

}  // namespace

std::string resumeAdvice(const RunSummary& s, const ResumeTarget& t,
                         const std::vector<std::string>& keys) {
  if (s.stopCause == RunSummary::StopCause::kNone) return {};
  const std::string db = " --db " + shellQuote(maskUrl(t.url));
  const std::string company =
      !t.company.empty() && t.company != "01" ? " --company " + shellQuote(t.company) : "";
  std::string out;
  if (s.stopCause == RunSummary::StopCause::kNumberTaken) {
    out += "; corrija la numeración con: " + shellQuote(invokedProgram()) + " numbering" + db +
           company + " --fix";
  }
  std::string cmd = runCommandHead(t.url, t.company, t.user, {});
  if (t.reprint) cmd += " --reprint";
  cmd += outputOptions(t);
  if (t.unprinted) {
    cmd += " --unprinted";
  } else if (t.pending) {
    cmd += " --pending";
  } else {
    // stoppedAt counts from 1 and the receipt it names is tried again: with 5 keys and stoppedAt
    // 3, from is 2 and keys 3 to 5 are left.
    const size_t from = s.stoppedAt > 0 ? static_cast<size_t>(s.stoppedAt - 1) : keys.size();
    const std::vector<std::string> rest(
        keys.begin() + static_cast<long>(std::min(from, keys.size())), keys.end());
    std::string keysFile;
    if (rest.size() > kKeysInCommand) {
      keysFile = writeKeysFile(rest, t.tmpfile, posixFiles(), "ech31-pendientes");
    }
    if (!keysFile.empty()) {
      cmd += " --keys " + shellQuote(keysFile);
    } else if (rest.size() > kKeysInCommand) {
      // Too many keys for the command and no keys file: the text gives their count and first
      // position instead of a command.
      return out + "; termine el lote con los " + std::to_string(rest.size()) +
             " recibos desde el " + std::to_string(s.stoppedAt) +
             " (no se pudo escribir el archivo de claves)";
    } else {
      cmd += " --";
      for (const std::string& k : rest) cmd += " " + shellQuote(k);
    }
  }
  return out + (out.empty() ? "; termine el lote con: " : " y termine el lote con: ") + cmd;
}

}  // namespace ech31::cli
