// Whether a run's vouchers came out, destination by destination and outcome by outcome: the
// rule the run record, the exit status, the summary and the unprinted selection share.
#include "output/paper_outcome.h"

#include <gtest/gtest.h>

namespace ech31 {
namespace {

TEST(PaperOutcome, EachDestinationAndWhatHappened) {
  using O = PaperOutcome;
  struct Case {
    const char* destino;
    bool printAsked, printFailed, exportFailed, stillQueued, savedAsPdf, pagesFailed;
    O expected;
  };
  const Case cases[] = {
      // Printed from the preview, and the printer or the print file confirmed it.
      {"Disco", true, false, false, false, false, false, O::Out},
      {"Impresora", true, false, false, false, false, false, O::Out},
      {"Pantalla", true, false, false, false, false, false, O::Out},
      {"Archivo", true, false, false, false, false, false, O::Out},
      // The preview closed: only MetaFile's page images count by themselves.
      {"Disco", false, false, false, false, false, false, O::NotPrinted},
      {"Pantalla", false, false, false, false, false, false, O::NotPrinted},
      {"Archivo", false, false, false, false, false, false, O::NotPrinted},
      {"Impresora", false, false, false, false, false, false, O::NotPrinted},
      {"MetaFile", false, false, false, false, false, false, O::Out},
      {"metafile", false, false, false, false, false, false, O::Out},
      // MetaFile: printing from the preview is an extra whose failure takes nothing away;
      // page images or an index not written whole are a failure.
      {"MetaFile", true, true, false, false, false, false, O::Out},
      {"MetaFile", false, false, true, false, false, false, O::Failed},
      // Printing that failed: the printer, the print file.
      {"Disco", true, true, false, false, false, false, O::Failed},
      {"Impresora", true, true, false, false, false, false, O::Failed},
      // Saved as PDF from the preview: printed to a file.
      {"Pantalla", false, false, false, false, true, false, O::Out},
      {"Impresora", true, true, false, false, true, false, O::Out},
      // A job that may still print is neither out nor to be printed again.
      {"Impresora", true, true, false, true, false, false, O::StillQueued},
      // Pages that could not be drawn never came out, wherever they went.
      {"Disco", true, false, false, false, false, true, O::Failed},
      {"MetaFile", false, false, false, false, false, true, O::Failed},
  };
  for (const Case& c : cases) {
    PaperFacts f;
    f.destino = c.destino;
    f.anyVoucher = true;
    f.printAsked = c.printAsked;
    f.printFailed = c.printFailed;
    f.exportFailed = c.exportFailed;
    f.stillQueued = c.stillQueued;
    f.savedAsPdf = c.savedAsPdf;
    f.pagesFailed = c.pagesFailed;
    EXPECT_EQ(judgePaper(f), c.expected)
        << c.destino << " print=" << c.printAsked << " failed=" << c.printFailed
        << " export=" << c.exportFailed << " queued=" << c.stillQueued << " saved=" << c.savedAsPdf;
  }
  PaperFacts none;
  none.destino = "Disco";
  EXPECT_EQ(judgePaper(none), O::None);  // no receipt committed: no voucher to tell of
}

}  // namespace
}  // namespace ech31
