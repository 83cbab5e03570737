// The error log of a run, and where its lines go when the log refuses them.
#include "voucher/error_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "data/date_time.h"
#include "data/shared_values.h"
#include "platform/files/files.h"
#include "voucher/run_context.h"

namespace ech31 {
namespace {

// The folder of the fallback file: beside the journal when there is one, otherwise the
// folder of the run's output (QTV:TMPFILE), otherwise the current folder.
std::string fallbackFolder(const RunContext& ctx) {
  if (!ctx.services.logFallbackDir.empty()) return ctx.services.logFallbackDir;
  // Only the folder part of TMPFILE counts: /tmp/v12 gives /tmp, while a bare v12 has no parent
  // folder and so ends as ".".
  const std::string stem = shared()([](SharedValues& v) { return v.QTV.TMPFILE.trimmed(); });
  const std::string folder = std::filesystem::path(stem).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

// ech31-rru-AAAAMMDD-HHMMSS.txt (the run's start), made new: never another file, never
// through a link.
File* openFallback(RunContext& ctx) {
  LogFallback& f = ctx.logFallback;
  // The first outcome holds until release: later lost lines share the open file, and after a
  // failure they get null without another attempt.
  if (f.file || f.failed) return f.file.get();
  Files& files = ctx.services.files ? *ctx.services.files : posixFiles();
  const std::string stamp = ctx.summary.runId.substr(0, 15);
  const std::string base = fallbackFolder(ctx) + "/ech31-rru-" + stamp;
  // Names run from no suffix through -2 up to -99. A name already taken moves on to the next;
  // another error ends the search.
  for (int n = 1; n < 100 && !f.file; ++n) {
    const std::string path = base + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".txt";
    const Status s = files.create(path, CreateMode::kNew, true, f.file);
    if (s.ok()) {
      f.path = path;
    } else if (errnoOf(s) != EEXIST) {
      f.file.reset();
      std::fprintf(stderr, "ECH31: no se pudo crear el archivo de respaldo del registro %s: %s\n",
                   path.c_str(), fileErrorText(errnoOf(s)).c_str());
      break;
    }
  }
  if (!f.file) f.failed = true;
  return f.file.get();
}

// Called by the dictionary for a line RRU refused. It must not go through logMessage, which would
// hand the failure back to the same log. Standard error comes first, so the line is shown even
// when no fallback file can be opened.
void lostLine(RunContext& ctx, std::string_view text, const Status& why) {
  // Counts what RRU refused, including lines that then reach the fallback file.
  ++ctx.summary.lostLogLines;
  const std::string receipt = ctx.currentKey.empty()
                                  ? std::string("sin recibo")
                                  : "recibo " + std::string(trimRight(ctx.currentKey));
  const std::string line = isoDate(today()) + " " + isoTime(timeOfDay()) + " " + receipt + ": " +
                           std::string(text) + " [RRU: " + std::string(trimRight(why.message)) +
                           "]";
  std::fprintf(stderr, "ECH31: no se pudo escribir en el registro de errores RRU; %s\n",
               line.c_str());
  File* file = openFallback(ctx);
  if (!file) return;
  if (const Status s = file->append(line + "\n"); !s.ok()) {
    std::fprintf(stderr, "ECH31: no se pudo escribir en %s: %s\n", ctx.logFallback.path.c_str(),
                 fileErrorText(errnoOf(s)).c_str());
    return;
  }
  // Set only after an append succeeded, so the summary names a file that holds at least one line.
  ctx.summary.fallbackLog = ctx.logFallback.path;
}

}  // namespace

void logMessage(RunContext& ctx, std::string_view text) {
  ctx.dict.addLogLine(text);
}

void logStatementRefused(RunContext& ctx, std::string_view statement, std::string_view reason) {
  reason = trimRight(reason);
  // The layer quotes the statement, or its first 200 bytes.
  for (const size_t n : {statement.size(), std::min<size_t>(statement.size(), 200)}) {
    // With statement "SELECT 1" and reason "syntax error: SELECT 1", the tail ": SELECT 1" is cut
    // and "syntax error" remains. The whole statement is tried before its 200-byte prefix.
    const std::string tail = ": " + std::string(statement.substr(0, n));
    if (n > 0 && reason.size() > tail.size() && reason.ends_with(tail)) {
      reason.remove_suffix(tail.size());
      break;
    }
  }
  logMessage(ctx, "ERROR EN SENTENCIA SQL " + std::string(statement) + " " + std::string(reason));
}

void catchLostLogLines(RunContext& ctx) {
  // The dictionary's count may already include earlier lines, so release subtracts this start
  // value: 40 before and 43 after give 3.
  ctx.logLinesBefore = ctx.dict.logLinesAdded();
  // The handler keeps a reference to ctx, so releaseLostLogLines must run before ctx goes away.
  ctx.dict.setLostLogLine(
      [&ctx](std::string_view text, const Status& why) { lostLine(ctx, text, why); });
}

void releaseLostLogLines(RunContext& ctx) {
  // Detached before the file is closed, so a line refused later cannot reach lostLine and open
  // another file.
  ctx.dict.setLostLogLine(nullptr);
  ctx.summary.logLines = ctx.dict.logLinesAdded() - ctx.logLinesBefore;
  if (File* file = ctx.logFallback.file.get()) {
    // A failed sync is only reported; the file is closed either way.
    if (const Status s = file->sync(); !s.ok()) {
      std::fprintf(stderr, "ECH31: no se pudo guardar en el disco %s: %s\n",
                   ctx.logFallback.path.c_str(), fileErrorText(errnoOf(s)).c_str());
    }
    file->close();
  }
  ctx.logFallback.file.reset();
}

}  // namespace ech31
