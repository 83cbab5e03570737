/*
 * Reduces the facts of a run to one outcome through an ordered series of tests, where the first
 * that applies decides, and names each outcome.
 */
#include "output/paper_outcome.h"

#include "output/destinations.h"

namespace ech31 {

PaperOutcome judgePaper(const PaperFacts& f) {
  if (!f.anyVoucher) return PaperOutcome::None;
  // Tested before the failures: with printFailed also set the answer is still StillQueued.
  if (f.stillQueued) return PaperOutcome::StillQueued;
  if (f.pagesFailed) return PaperOutcome::Failed;
  if (isMetaFileDestination(f.destino)) {
    return f.exportFailed ? PaperOutcome::Failed : PaperOutcome::Out;
  }
  const bool printed = f.printAsked && !f.printFailed;
  // A saved PDF makes up for a failed print: printAsked, printFailed and savedAsPdf together give
  // Out.
  if (printed || f.savedAsPdf) return PaperOutcome::Out;
  return f.printAsked ? PaperOutcome::Failed : PaperOutcome::NotPrinted;
}

const char* paperOutcomeName(PaperOutcome o) {
  switch (o) {
    case PaperOutcome::None:
      return "sin comprobantes";
    case PaperOutcome::Out:
      return "salieron";
    case PaperOutcome::NotPrinted:
      return "no impresos";
    case PaperOutcome::Failed:
      return "salida fallida";
    case PaperOutcome::StillQueued:
      return "en cola";
  }
  return "";
}

}  // namespace ech31
