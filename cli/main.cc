#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help asked anywhere before "--" (also "ech31 run --help") shows the usage.
  bool help = !args.empty() && args[0] == "help";
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") help = true;
  }
  if (help) {
    std::fputs(ech31::cli::usage().c_str(), stdout);
    return 0;
  }
  if (!args.empty() && args[0] == "gui") return ech31::cli::runGui(args);
  ech31::cli::CommandLine cl;
  if (auto error = ech31::cli::parseCommandLine(args, cl)) {
    std::fprintf(stderr, "ech31: %s\n%s", error->c_str(), ech31::cli::usage().c_str());
    return 1;
  }
  if (cl.command == "init") return ech31::cli::runInit(cl);
  if (cl.command == "demo") return ech31::cli::runDemo(cl);
  if (cl.command == "run") return ech31::cli::runRun(cl);
  return ech31::cli::runGrant(cl, cl.command == "grant");
}
