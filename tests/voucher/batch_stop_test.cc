// A failure of the database that would fail every receipt after it stops the batch: the
// receipt it met is rolled back and left as it was, the entries after it are not tried, one
// error-log line says why, and the summary counts them "not reached". A connection lost and
// opened again costs nothing: the receipt it cut is tried once more. A passing failure fails
// its receipt alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "platform/signals/stop_requests.h"
#include "tests/voucher/fakes/harness.h"
#include "voucher/services.h"

namespace ech31::testing {
namespace {

Status failure(int code, const char* message, const char* state) {
  Status s{code, message};
  s.state = state;
  return s;
}

std::vector<std::string> actions(const Harness& h) {
  std::vector<std::string> out;
  for (const auto& e : h.events("transaction")) {
    out.push_back(e["action"].get<std::string>() + " " + e["key"].get<std::string>());
  }
  return out;
}

TEST(BatchStop, WhatEachFailureOfTheDatabaseDoesToTheBatch) {
  struct Case {
    const char* name;
    Status failure;
    bool once;
    int generated, failed, notReached;
    std::vector<std::string> log;
  };
  const std::string stopped = "ERROR LOTE DETENIDO EN EL RECIBO R3: ";
  const Case cases[] = {
      {"sqliteDiskFull",
       failure(kDatabaseError, "DISCO LLENO", "SQLITE_FULL"),
       false,
       2,
       0,
       3,
       {stopped + "LA BASE DE DATOS NO TIENE ESPACIO EN EL DISCO: DISCO LLENO"}},
      {"postgresDiskFull",
       failure(kDatabaseError, "ERROR DE BASE DE DATOS EN CIG: could not extend file", "53100"),
       false,
       2,
       0,
       3,
       {stopped + "LA BASE DE DATOS NO TIENE ESPACIO EN EL DISCO: ERROR DE BASE DE DATOS EN "
                  "CIG: COULD NOT EXTEND FILE"}},
      {"readOnly",
       failure(kDatabaseError, "SOLO LECTURA", "SQLITE_READONLY"),
       false,
       2,
       0,
       3,
       {stopped + "LA BASE DE DATOS ES DE SOLO LECTURA: SOLO LECTURA"}},
      {"tooManyConnections",
       failure(kDatabaseError, "DEMASIADAS", "53300"),
       false,
       2,
       0,
       3,
       {stopped + "EL SERVIDOR DE LA BASE DE DATOS NO ADMITE MÁS CONEXIONES: DEMASIADAS"}},
      {"connectionLostForGood",
       failure(kDatabaseError, "SE PERDIÓ LA CONEXIÓN CON LA BASE DE DATOS EN CIG: cortada",
               "08006"),
       false,
       2,
       0,
       3,
       {stopped + "SE PERDIÓ LA CONEXIÓN CON LA BASE DE DATOS EN CIG: CORTADA"}},
      {"connectionLostOnce",
       failure(kDatabaseError, "SE PERDIÓ LA CONEXIÓN CON LA BASE DE DATOS EN CIG: cortada",
               "57P01"),
       true,
       5,
       0,
       0,
       {}},
      {"deadlockFailsTheReceiptAlone",
       failure(kBusy, "BASE DE DATOS OCUPADA EN CIG: deadlock", "40P01"),
       true,
       4,
       1,
       0,
       {"ERROR AL ACTUALIZAR NRO ORDEN ORD-1"}},
      {"busyFailsTheReceiptAlone",
       failure(kBusy, "BASE DE DATOS OCUPADA EN CIG", "SQLITE_BUSY"),
       true,
       4,
       1,
       0,
       {"ERROR AL ACTUALIZAR NRO ORDEN ORD-1"}},
  };
  for (const Case& c : cases) {
    Harness h;
    h.previews.answer = 1;  // printed from the preview: the vouchers come out
    const std::vector<std::string> keys = {"R1", "R2", "R3", "R4", "R5"};
    for (const std::string& k : keys) {
      ReceiptSeed r;
      r.key = k;
      h.addReceipt(r);
    }
    h.faults.lastingAt = 3;
    h.faults.lastingOnce = c.once;
    h.faults.lasting = c.failure;
    h.setQueue(keys);
    ASSERT_EQ(h.run(), 1) << c.name;
    const RunSummary s = lastRunSummary();
    EXPECT_EQ(s.generated, c.generated) << c.name;
    EXPECT_EQ(s.failed, c.failed) << c.name;
    EXPECT_EQ(s.notReached, c.notReached) << c.name;
    EXPECT_EQ(h.errorLog(), c.log) << c.name;
    EXPECT_EQ(s.stopReason, c.log.empty() || c.failed ? "" : c.log[0].substr(stopped.size()))
        << c.name;
    EXPECT_EQ(runExitStatus(1, s), c.generated == 5 ? 0 : 3) << c.name;
    if (c.notReached > 0) {
      EXPECT_EQ(s.stopCause, RunSummary::StopCause::kDatabase) << c.name;
      EXPECT_EQ(s.stoppedAt, 3) << c.name;
      // The receipt it met is left as it was; those after it are not even begun.
      const auto tx = actions(h);
      EXPECT_EQ(std::count(tx.begin(), tx.end(), "commit R3"), 0) << c.name;
      EXPECT_EQ(std::count(tx.begin(), tx.end(), "begin R4"), 0) << c.name;
      EXPECT_NE(h.receipt("R3").GENERADO, "1") << c.name;
      EXPECT_EQ(h.accounting.count("CONT_CIG R4"), 0) << c.name;
      EXPECT_EQ(h.reports.bands().size(), 2u) << c.name;
    } else {
      EXPECT_EQ(s.stopCause, RunSummary::StopCause::kNone) << c.name;
    }
  }
}

TEST(BatchStop, AReceiptCutByALostConnectionIsTriedOnceMoreAndCountedOnce) {
  Harness h;
  for (const char* k : {"R1", "R2"}) {
    ReceiptSeed r;
    r.key = k;
    h.addReceipt(r);
  }
  h.faults.lastingAt = 1;
  h.faults.lastingOnce = true;
  h.faults.lasting = failure(kDatabaseError, "SE PERDIÓ LA CONEXIÓN", "08006");
  h.setQueue({"R1", "R2"});
  ASSERT_EQ(h.run(), 1);
  EXPECT_EQ(actions(h), (std::vector<std::string>{"begin R1", "rollback R1", "begin R1",
                                                  "commit R1", "begin R2", "commit R2"}));
  // The host's window, which follows the journal, does not count it as failed.
  const auto tx = h.events("transaction");
  ASSERT_EQ(tx.size(), 6u);
  EXPECT_EQ(tx[1]["failed"], false);
  EXPECT_EQ(h.reports.bands().size(), 2u);
  EXPECT_EQ(lastRunSummary().generated, 2);
  EXPECT_TRUE(h.errorLog().empty());
  // Its progress counted once: the second receipt ends the batch at 100 %.
  EXPECT_EQ(shared().snapshot().GLO.TREG, 100);
}

TEST(BatchStop, AStopAskedForWhileTheDatabaseIsAwaitedEndsTheBatchAsThatSignal) {
  Harness h;
  h.previews.answer = 1;  // printed: the run then records that they came out
  const std::vector<std::string> keys = {"R1", "R2", "R3", "R4"};
  for (const std::string& k : keys) {
    ReceiptSeed r;
    r.key = k;
    h.addReceipt(r);
  }
  h.faults.lastingAt = 2;
  h.faults.lasting = failure(kDatabaseError, "SE PERDIÓ LA CONEXIÓN", "08006");
  // Asked once per receipt before it, then once more when the database fails.
  FakeStopRequests stops;
  stops.requestAfter(3, SIGINT);
  Services with = services();
  with.stops = &stops;
  installServices(with);
  h.setQueue(keys);
  ASSERT_EQ(h.run(), 1);
  const RunSummary s = lastRunSummary();
  EXPECT_EQ(s.stoppedBy, SIGINT);
  EXPECT_EQ(s.stopCause, RunSummary::StopCause::kNone);
  EXPECT_EQ(s.generated, 1);
  EXPECT_EQ(s.failed, 0);
  EXPECT_EQ(s.notReached, 3);
  // No line of a stopped batch; the database still away after it, the run record says so.
  EXPECT_EQ(h.errorLog(), std::vector<std::string>{
                              "ERROR AL REGISTRAR LOS COMPROBANTES IMPRESOS: NO SE PUDO REGISTRAR "
                              "QUE LOS COMPROBANTES SALIERON: SE PERDIÓ LA CONEXIÓN"});
}

TEST(BatchStop, WhenTheLogCannotTakeItTheOneLineGoesToTheFallbackFile) {
  Harness h;
  for (const char* k : {"R1", "R2", "R3"}) {
    ReceiptSeed r;
    r.key = k;
    h.addReceipt(r);
  }
  h.faults.lastingAt = 2;
  h.faults.lasting = failure(kDatabaseError, "DISCO LLENO", "SQLITE_FULL");
  h.faults.failLog = true;
  h.setQueue({"R1", "R2", "R3"});
  ASSERT_EQ(h.run(), 1);
  const RunSummary s = lastRunSummary();
  EXPECT_EQ(s.notReached, 2);
  EXPECT_EQ(s.lostLogLines, 1);
  ASSERT_FALSE(s.fallbackLog.empty());
  std::ifstream in(s.fallbackLog);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ERROR LOTE DETENIDO EN EL RECIBO R2: LA BASE DE DATOS NO TIENE "
                          "ESPACIO EN EL DISCO: DISCO LLENO"),
            std::string::npos)
      << lines[0];
}

}  // namespace
}  // namespace ech31::testing
