// The program with a simulated power cut under SQLite (power_cut_vfs.h), for
// tests/scripts/robust_power_cut.sh. The command line is the program's own; two variables
// say when the power goes:
//   ECH31_POWER_CUT=before:K   just before the K-th sync of any database file
//   ECH31_POWER_CUT=after:K    just after the K-th sync returned
//   ECH31_POWER_CUT_SYNCS=FILE on a normal end, the number of syncs made, into FILE
// The process ends with exit status 75 at the cut.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/faults/power/power_cut_vfs.h"

int ech31_cli_main(int argc, char** argv);  // cli/main.cc, compiled under that name

namespace {

const char* gSyncsFile = nullptr;

void writeSyncs() {
  if (FILE* f = std::fopen(gSyncsFile, "w")) {
    std::fprintf(f, "%ld\n", ech31::test::powerCutSyncs());
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ech31::test::PowerCut cut;
  if (const char* when = std::getenv("ECH31_POWER_CUT"); when && *when) {
    const std::string w = when;
    const size_t colon = w.find(':');
    if (colon == std::string::npos) {
      std::fprintf(stderr, "ECH31_POWER_CUT: se espera before:K o after:K\n");
      return 1;
    }
    cut.before = w.substr(0, colon) == "before";
    cut.at = std::strtol(w.c_str() + colon + 1, nullptr, 10);
  }
  ech31::test::installPowerCut(cut);
  gSyncsFile = std::getenv("ECH31_POWER_CUT_SYNCS");
  if (gSyncsFile) std::atexit(writeSyncs);
  return ech31_cli_main(argc, argv);
}
