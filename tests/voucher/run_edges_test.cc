// At the edges of a run: a stop asked for between two receipts, error-log lines that the log
// refuses, and the record of which run generated which receipt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "tests/voucher/fakes/harness.h"
#include "voucher/run_folder.h"

namespace ech31::testing {
namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

CIGRRecord runRecord(Harness& h, const std::string& key) {
  CIGRRecord r;
  r.CNSCIG = key;
  h.seed->fetch(FileId::CIGR, CIGRRecord::layout().keys[0], r.ref());
  return r;
}

TEST(RunEdges, StopEndsTheBatchAfterTheReceiptUnderWayAndItsVoucherComesOut) {
  Harness h;
  for (const char* k : {"R1", "R2", "R3"}) {
    ReceiptSeed r;
    r.key = k;
    h.addReceipt(r);
  }
  FakeStopRequests stops;
  stops.requestAfter(2, SIGTERM);  // asked while the first receipt is under way
  Services s = services();
  s.stops = &stops;
  installServices(s);
  h.setQueue({"R1", "R2", "R3"});
  ASSERT_EQ(h.run(), 1);
  const RunSummary sum = lastRunSummary();
  EXPECT_EQ(sum.generated, 1);
  EXPECT_EQ(sum.stoppedBy, SIGTERM);
  EXPECT_EQ(sum.notReached, 2);
  EXPECT_EQ(h.reports.bands().size(), 1u);
  EXPECT_EQ(h.receipt("R1").GENERADO, "1");
  EXPECT_EQ(h.receipt("R2").GENERADO, "");
  EXPECT_EQ(h.events("transaction").size(), 2u);  // R1's begin and commit, nothing after
}

TEST(RunEdges, LogLinesTheLogRefusesGoToStandardErrorAndAFileBesideTheOutput) {
  Harness h;
  h.faults.failLog = true;
  h.addReceipt({});
  h.setQueue({"NADA", "R1"});
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(h.run(), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const RunSummary s = lastRunSummary();
  EXPECT_EQ(s.failed, 1);
  EXPECT_EQ(s.logLines, 0);
  EXPECT_EQ(s.lostLogLines, 1);
  EXPECT_NE(err.find("recibo NADA: ERROR REGISTRO NO ENCONTRADO CNSCIG NADA"), std::string::npos)
      << err;
  ASSERT_FALSE(s.fallbackLog.empty());
  EXPECT_EQ(std::filesystem::path(s.fallbackLog).parent_path(), std::filesystem::path(h.dir));
  EXPECT_TRUE(std::filesystem::path(s.fallbackLog).filename().string().starts_with("ech31-rru-"));
  const std::string kept = fileText(s.fallbackLog);
  EXPECT_NE(kept.find("recibo NADA: ERROR REGISTRO NO ENCONTRADO CNSCIG NADA [RRU: DISCO LLENO]"),
            std::string::npos)
      << kept;
}

TEST(RunEdges, TheRunThatGeneratedAReceiptIsRecordedAndAReprintKeepsIt) {
  Harness h;
  h.addReceipt({});
  h.setQueue({"R1"});
  ASSERT_EQ(h.run(), 1);
  const std::string first = lastRunSummary().runId;
  CIGRRecord r = runRecord(h, "R1");
  EXPECT_EQ(r.CORRIDA.trimmed(), first);
  EXPECT_EQ(r.COMPANIA.trimmed(), "01");
  EXPECT_EQ(r.IMPRESO.trimmed(), "");  // the preview closed: not printed

  shared()([](SharedValues& v) { v.GLO.STRING99 = "R"; });
  ASSERT_EQ(h.run(), 1);
  EXPECT_NE(lastRunSummary().runId, first);
  EXPECT_EQ(lastRunSummary().alreadyGenerated, 1);
  EXPECT_EQ(runRecord(h, "R1").CORRIDA.trimmed(), first);
}

// Only the folders of runs that died go: a folder whose lock a live run holds stays, and so do
// one without a lock file (being made, or not a run's) and those of other names.
TEST(RunEdges, ANewRunRemovesTheFoldersOfDeadRunsOnly) {
  char pattern[] = "/tmp/ech31-carpetas-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path base = pattern;
  auto folder = [&](const char* name, bool lockFile) {
    std::filesystem::create_directories(base / name / "p-abc");
    if (lockFile) std::ofstream(base / name / ".lock");
  };
  folder("ech31-muerta", true);
  folder("ech31-viva00", true);
  folder("ech31-sinblq", false);
  folder("ech31-larga-xx", true);
  folder("otra00", true);
  const int live = ::open((base / "ech31-viva00" / ".lock").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);

  int lock = -1;
  const std::string mine = makeRunFolder(base.string(), lock);
  ASSERT_FALSE(mine.empty());
  EXPECT_GE(lock, 0);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(base)) {
    if (e.path() != mine) left.push_back(e.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{"ech31-larga-xx", "ech31-sinblq", "ech31-viva00", "otra00"}));

  // Its own folder is locked while it lives: another run leaves it.
  int other = -1;
  const std::string second = makeRunFolder(base.string(), other);
  EXPECT_TRUE(std::filesystem::exists(mine));
  removeRunFolder(second, other);
  removeRunFolder(mine, lock);
  EXPECT_FALSE(std::filesystem::exists(mine));
  ::close(live);
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace ech31::testing
