// The progress window of whole runs: receipt line (the shared percentage), thermometer and
// percentage line, read from the journal.
#include "tests/e2e/program_run_fixture.h"

namespace ech31::e2e {
namespace {

using Texts = std::vector<std::string>;

struct ProgressCase {
  const char* name;
  Texts queue;
  Texts receiptLines;  // after the empty text set when the window opens
  std::vector<int> thermometer;
  Texts percentLines;
  Texts rolledBack;
};

// The percentage is receipts printed over the queue's length, not over the keys found: with one of
// four missing, the other three still step by 25 and the line ends at 75. A rolledBack entry also
// changes the expected exit code from 0 to 3.
const ProgressCase kCases[] = {
    {"one receipt", {"R1"}, {"Generando Recibo 100"}, {0}, {"0% Proceso"}, {}},
    {"four receipts",
     {"R1", "R2", "R3", "R4"},
     {"Generando Recibo 25", "Generando Recibo 50", "Generando Recibo 75", "Generando Recibo 100"},
     {0},
     {"0% Proceso"},
     {}},
    {"first of four not found",
     {"NO-EXISTE", "R2", "R3", "R4"},
     {"Generando Recibo 25", "Generando Recibo 50", "Generando Recibo 75"},
     {0},
     {"0% Proceso"},
     {"NO-EXISTE"}},
    {"five receipts move the thermometer",
     {"R1", "R2", "R3", "R4", "R5"},
     {"Generando Recibo 20", "Generando Recibo 40", "Generando Recibo 60", "Generando Recibo 80",
      "Generando Recibo 100"},
     {0, 1},
     {"0% Proceso", "  1% Procesado"},
     {}},
};

class BatchProgress : public BackendTest {};

TEST_P(BatchProgress, ReceiptLineThermometerAndPercentage) {
  addMasterData();
  for (const char* key : {"R1", "R2", "R3", "R4", "R5"}) {
    addPostableReceipt(key, 100000, {{"GENERADO", "1"}});  // reprinted below
  }

  // The cases share one database and its error log is not emptied between them, so the check after
  // the loop covers all four runs.
  for (const ProgressCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The receipts are already marked GENERADO, so --reprint lets the same ones serve case after
    // case.
    std::vector<std::string> args = {"--reprint", "--dest", "MetaFile", "--tmpfile", path("p")};
    args.insert(args.end(), c.queue.begin(), c.queue.end());
    RunResult r = run(args);
    EXPECT_EQ(r.exitCode, c.rolledBack.empty() ? 0 : 3) << r.stderrText;

    Texts lines = {""};
    lines.insert(lines.end(), c.receiptLines.begin(), c.receiptLines.end());
    EXPECT_EQ(r.controlTexts("?PROGRESS:USERSTRING"), lines);
    EXPECT_EQ(r.thermometerValues(), c.thermometer);
    EXPECT_EQ(r.controlTexts("?PROGRESS:PCTTEXT"), c.percentLines);
    EXPECT_EQ(r.transactions("rollback"), c.rolledBack);
    // Each key of the queue opens a transaction, the missing one included, which then appears
    // among the rollbacks as well.
    EXPECT_EQ(r.transactions("begin"), c.queue);
    // Fatal on purpose: the next line indexes the first event.
    ASSERT_EQ(r.events("window.caption").size(), 1u);
    EXPECT_EQ(r.events("window.caption")[0]["text"], "Generando   Reporte");
    EXPECT_EQ(r.events("window.open").size(), 1u);
  }
  // Only the key that matches nothing was logged, once.
  EXPECT_EQ(errorLog(), Texts{"ERROR REGISTRO NO ENCONTRADO CNSCIG NO-EXISTE"});
}

ECH31_E2E_BACKENDS(BatchProgress);

}  // namespace
}  // namespace ech31::e2e
