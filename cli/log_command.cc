// ech31 log: the error log's lines, so a clerk reads why a receipt failed.
#include <cstdio>

#include "cli/commands.h"
#include "cli/database.h"
#include "data/date_time.h"

namespace ech31::cli {

int runLog(const CommandLine& cl) {
  const std::string url = cl.value("--db");
  LogQuery query;
  if (cl.has("--since") && cl.has("--last")) return fail("use --since o --last, no los dos");
  if (cl.has("--since")) {
    query.sinceDate = cl.value("--since");
    auto d = parseIsoDate(query.sinceDate);
    // Formatting the parsed date back and comparing it accepts only the exact AAAA-MM-DD spelling.
    // The test of d must come before *d.
    if (query.sinceDate.empty() || !d || isoDate(*d) != query.sinceDate) {
      return fail("--since es una fecha AAAA-MM-DD, por ejemplo 2025-01-31 (se dio \"" +
                  query.sinceDate + "\")");
    }
  }
  if (cl.has("--last")) {
    // query.last is written only when the number parses, so without --last it keeps the default of
    // LogQuery.
    if (auto e = parseNumber("--last", cl.value("--last"), 1, 1000000000, query.last)) {
      return fail(*e);
    }
  }
  std::string error;
  auto files = openDatabase(url, true, error);
  if (!files) return fail(error);
  std::vector<LogEntry> lines;
  Status st = files->readLog(query, lines);
  if (!st.ok()) return fail("no se pudo leer el registro de errores: " + statusText(st));
  for (const LogEntry& e : lines) {
    // The placeholders are as wide as a date (10) and a time (8), which keeps the columns aligned.
    std::printf("%s %s  %s  %s  %s\n", e.date.empty() ? "----------" : e.date.c_str(),
                e.time.empty() ? "--:--:--" : e.time.c_str(), e.user.c_str(), e.process.c_str(),
                e.message.c_str());
  }
  // An empty result is still success, exit 0. The notice goes to stderr so that stdout carries log
  // lines only.
  if (lines.empty()) {
    std::fprintf(stderr, "%s\n",
                 query.sinceDate.empty()
                     ? "El registro de errores está vacío."
                     : ("No hay líneas en el registro de errores desde el " + query.sinceDate + ".")
                           .c_str());
  }
  return 0;
}

}  // namespace ech31::cli
