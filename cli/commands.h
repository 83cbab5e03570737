// The commands of ech31. Each returns the process's exit status and writes its messages
// (Spanish) to standard error and its results to standard output.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"

namespace ech31::cli {

int runInit(const CommandLine& cl);
int runDemo(const CommandLine& cl);
int runRun(const CommandLine& cl);
int runGrant(const CommandLine& cl, bool grant);
// `ech31 roles --db URL`: the server roles on PostgreSQL (cli/server_roles_command.cc).
int runRoles(const CommandLine& cl);
// Each voucher numbering against the highest number in use; --fix moves those behind up to
// it (exit 0; 3 when some are behind and not moved; 1 when it could not run).
int runNumbering(const CommandLine& cl);
// Prints the error log's lines, oldest first.
int runLog(const CommandLine& cl);
// `ech31 export`, `ech31 import`: tables as CSV files (docs/import-export.md).
int runExport(const CommandLine& cl);
int runImport(const CommandLine& cl);
// `ech31 check`: the read-only audit of the books (docs/check.md).
int runCheck(const CommandLine& cl);
// `ech31 gui --db URL [--company C]`: the host's window (args without the program name).
int runGui(const std::vector<std::string>& args);

// Prints "ech31: MESSAGE" on standard error and returns 1.
int fail(const std::string& message);

}  // namespace ech31::cli
