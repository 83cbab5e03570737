// The error log of a run, and where its lines go when the log refuses them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "data/date_time.h"
#include "data/shared_values.h"
#include "platform/files/posix_writes.h"
#include "voucher/run_context.h"

namespace ech31 {
namespace {

// The folder of the fallback file: beside the journal when there is one, otherwise the
// folder of the run's output (QTV:TMPFILE), otherwise the current folder.
std::string fallbackFolder(const RunContext& ctx) {
  if (!ctx.services.logFallbackDir.empty()) return ctx.services.logFallbackDir;
  const std::string stem = shared()([](SharedValues& v) { return v.QTV.TMPFILE.trimmed(); });
  const std::string folder = std::filesystem::path(stem).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

// ech31-rru-AAAAMMDD-HHMMSS.txt (the run's start), made new: never another file, never
// through a link.
int openFallback(RunContext& ctx) {
  LogFallback& f = ctx.logFallback;
  if (f.fd >= 0 || f.failed) return f.fd;
  const std::string stamp = ctx.summary.runId.substr(0, 15);
  const std::string base = fallbackFolder(ctx) + "/ech31-rru-" + stamp;
  for (int n = 1; n < 100 && f.fd < 0; ++n) {
    const std::string path = base + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".txt";
    f.fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f.fd >= 0) {
      f.path = path;
    } else if (errno != EEXIST) {
      std::fprintf(stderr, "ECH31: no se pudo crear el archivo de respaldo del registro %s: %s\n",
                   path.c_str(), fileErrorText(errno).c_str());
      break;
    }
  }
  if (f.fd < 0) f.failed = true;
  return f.fd;
}

void lostLine(RunContext& ctx, std::string_view text, const Status& why) {
  ++ctx.summary.lostLogLines;
  const std::string receipt = ctx.currentKey.empty()
                                  ? std::string("sin recibo")
                                  : "recibo " + std::string(trimRight(ctx.currentKey));
  const std::string line = isoDate(today()) + " " + isoTime(timeOfDay()) + " " + receipt + ": " +
                           std::string(text) + " [RRU: " + std::string(trimRight(why.message)) +
                           "]";
  std::fprintf(stderr, "ECH31: no se pudo escribir en el registro de errores RRU; %s\n",
               line.c_str());
  const int fd = openFallback(ctx);
  if (fd < 0) return;
  if (const int err = writeAll(fd, line + "\n"); err != 0) {
    std::fprintf(stderr, "ECH31: no se pudo escribir en %s: %s\n", ctx.logFallback.path.c_str(),
                 fileErrorText(err).c_str());
    return;
  }
  ctx.summary.fallbackLog = ctx.logFallback.path;
}

}  // namespace

void logMessage(RunContext& ctx, std::string_view text) {
  ctx.dict.addLogLine(text);
}

void catchLostLogLines(RunContext& ctx) {
  ctx.logLinesBefore = ctx.dict.logLinesAdded();
  ctx.dict.setLostLogLine(
      [&ctx](std::string_view text, const Status& why) { lostLine(ctx, text, why); });
}

void releaseLostLogLines(RunContext& ctx) {
  ctx.dict.setLostLogLine(nullptr);
  ctx.summary.logLines = ctx.dict.logLinesAdded() - ctx.logLinesBefore;
  if (ctx.logFallback.fd >= 0) {
    if (::fsync(ctx.logFallback.fd) != 0 && errno != EINVAL) {
      std::fprintf(stderr, "ECH31: no se pudo guardar en el disco %s: %s\n",
                   ctx.logFallback.path.c_str(), fileErrorText(errno).c_str());
    }
    ::close(ctx.logFallback.fd);
  }
  ctx.logFallback.fd = -1;
}

}  // namespace ech31
