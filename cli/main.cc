/*
 * Turns the command line into one run of one command and returns its exit status. Requests for the
 * version and for help are answered first, then gui gets the raw arguments, and the rest go
 * through parseCommandLine into the CommandLine that the matching run function receives. A parse
 * error goes to stderr with status 1.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/reprint_advice.h"

int main(int argc, char** argv) {
  using namespace ech31::cli;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (argc > 0) setInvokedProgram(argv[0]);
  // Counts only when it stands alone: "ech31 run --version" goes on to the parser, which refuses
  // it as an unknown option.
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
    std::fputs(versionText().c_str(), stdout);
    return 0;
  }
  // Help asked anywhere before "--" shows the help of the command named first ("ech31 run
  // --help", "ech31 help run"), or the general usage.
  bool help = !args.empty() && args[0] == "help";
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") help = true;
  }
  if (help) {
    std::string command = args.empty()                           ? ""
                          : args[0] == "help" && args.size() > 1 ? args[1]
                                                                 : args[0];
    std::fputs((isCommand(command) ? commandHelp(command) : usage()).c_str(), stdout);
    return 0;
  }
  if (!args.empty() && args[0] == "gui") return runGui(args);
  CommandLine cl;
  if (auto error = parseCommandLine(args, cl)) {
    std::fprintf(stderr, "ech31: %s\n", error->c_str());
    // The parser stores the command before it checks the options, so a known one can be named here
    // even after an error.
    if (isCommand(cl.command)) {
      std::fprintf(stderr, "Vea: ech31 %s --help\n", cl.command.c_str());
    } else {
      std::fputs(usage().c_str(), stderr);
    }
    return 1;
  }
  if (cl.command == "init") return runInit(cl);
  if (cl.command == "demo") return runDemo(cl);
  if (cl.command == "run") return runRun(cl);
  if (cl.command == "log") return runLog(cl);
  if (cl.command == "export") return runExport(cl);
  if (cl.command == "import") return runImport(cl);
  if (cl.command == "check") return runCheck(cl);
  if (cl.command == "roles") return runRoles(cl);
  if (cl.command == "numbering") return runNumbering(cl);
  // Only grant and revoke reach this point. A new command in the table needs its own line above,
  // or it would run as revoke.
  return runGrant(cl, cl.command == "grant");
}
