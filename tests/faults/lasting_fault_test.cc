// A full disk on SQLite, injected at the file layer with the database's own code: from the
// third receipt's commit on, every commit fails. The batch stops there: that receipt and
// those after it are left pending, one line of the error log says why, and a later run over
// them, the disk freed, generates them with the numbering whole.
#include <gtest/gtest.h>

#include "tests/faults/in_process_run_fixture.h"

namespace ech31::faults {
namespace {

TEST(LastingFault, AFullDiskStopsTheBatchAndTheRestIsGeneratedOnceItIsFreed) {
  InProcessRunFixture fx(6);
  fx.freshDatabase();
  const std::vector<std::string> keys = fx.keys();
  ASSERT_EQ(keys.size(), 6u);
  fx.onLayer = [](FaultyFileLayer& l) {
    l.injectState("SQLITE_FULL", "no queda espacio en el disco para la base de datos");
    l.failFrom(FaultKind::Commit, 3);
  };
  fx.setQueue(keys);
  ASSERT_EQ(fx.run(), 1);
  const RunSummary s = lastRunSummary();
  EXPECT_EQ(s.generated, 2);
  EXPECT_EQ(s.failed, 0);
  EXPECT_EQ(s.notReached, 4);
  EXPECT_EQ(s.stopCause, RunSummary::StopCause::kDatabase);
  EXPECT_EQ(s.stoppedAt, 3);
  DbInspector db(fx.url);
  EXPECT_EQ(db.rows("SELECT MENSAJE FROM RRU ORDER BY ID"),
            std::vector<std::string>{"ERROR LOTE DETENIDO EN EL RECIBO " + keys[2] +
                                     ": LA BASE DE DATOS NO TIENE ESPACIO EN EL DISCO: FALLA "
                                     "SIMULADA EN COMMIT (LLAMADA 3): NO QUEDA ESPACIO EN EL "
                                     "DISCO PARA LA BASE DE DATOS"});
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'"), 2);

  fx.onLayer = nullptr;
  fx.setQueue({keys.begin() + 2, keys.end()});
  ASSERT_EQ(fx.run(), 1);
  EXPECT_EQ(lastRunSummary().generated, 4);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'"), 6);
  EXPECT_EQ(db.one("SELECT COUNT(DISTINCT DOCUMENTO) || '|' || MIN(DOCUMENTO) || '|' || "
                   "MAX(DOCUMENTO) FROM MCP"),
            "6|00000001|00000006");
  EXPECT_EQ(db.one("SELECT CONSECUTIVO FROM CBTN"), "6");
  EXPECT_EQ(db.faults(), std::vector<std::string>{});
}

}  // namespace
}  // namespace ech31::faults
