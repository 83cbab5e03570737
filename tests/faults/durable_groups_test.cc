// Group durability in whole runs on both backends: the barrier follows every N receipts
// committed or T milliseconds, whichever comes first, and the batch's end; a receipt is
// counted and its voucher printed only once a barrier after its commit returned. A barrier
// that fails leaves its receipts uncounted and unprinted, each logged, their run record not
// marked printed (a reprint of the unprinted finds them).
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <thread>

#include "platform/render/page.h"
#include "tests/faults/in_process_run_fixture.h"

namespace ech31::faults {
namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Rows of `statement` as a|b|c lines, on either backend.
std::string sqlRows(const std::string& dir, const std::string& url, const std::string& statement) {
  const std::string out = dir + "/sql.txt";
  shell("bash -c 'source " ECH31_TESTS_DIR "/robust_checks.sh; robust_sql \"$0\" \"$1\"' '" + url +
        "' \"" + statement + "\" >'" + out + "' 2>&1");
  return fileText(out);
}

std::string pgDatabase(const std::string& name) {
  const char* base = std::getenv("ECH31_TEST_PG_URL");
  if (!base || !*base) return {};
  const std::string db = name + "_" + std::to_string(getpid());
  if (shell(std::string("PGOPTIONS='-c client_min_messages=warning' psql '") + base +
            "' -qAt -c 'DROP DATABASE IF EXISTS " + db + "' -c 'CREATE DATABASE " + db +
            "' >/dev/null") != 0) {
    return {};
  }
  return std::string(base).substr(0, std::string(base).rfind('/') + 1) + db;
}

// Counts the commits each barrier covered; a commit may be made to last a while.
class CountingLayer : public FileLayerWrapper {
 public:
  CountingLayer(std::unique_ptr<FileLayer> inner, std::chrono::milliseconds commitTakes,
                std::vector<int>& covered)
      : FileLayerWrapper(inner.get()),
        inner_(std::move(inner)),
        commitTakes_(commitTakes),
        covered_(covered) {}
  Status commit() override {
    if (commitTakes_.count() > 0) std::this_thread::sleep_for(commitTakes_);
    const Status s = FileLayerWrapper::commit();
    if (s.ok()) ++since_;
    return s;
  }
  Status barrier() override {
    covered_.push_back(since_);
    since_ = 0;
    return FileLayerWrapper::barrier();
  }

 private:
  std::unique_ptr<FileLayer> inner_;
  std::chrono::milliseconds commitTakes_;
  std::vector<int>& covered_;
  int since_ = 0;
};

struct Case {
  const char* name;
  int receipts, every, withinMs, commitTakesMs;
  std::vector<int> covered;  // the commits of each barrier, in order
  int failedCommit = 0;      // the n-th commit fails (0: none): that receipt alone is lost
};

const Case kCases[] = {
    {"each_on_its_own", 5, 1, 100, 0, {}},
    {"every_four", 10, 4, 60000, 0, {4, 4, 2}},
    {"every_two_milliseconds", 4, 1000, 2, 3, {1, 1, 1, 1}},
    {"one_group_for_the_batch", 3, 64, 60000, 0, {3}},
    {"a_receipt_failed_inside_a_group", 6, 4, 60000, 0, {4, 1}, 2},
};

class Fixture {
 public:
  explicit Fixture(const std::string& backend, int receipts) {
    if (backend == "postgresql") {
      pgUrl = pgDatabase("durable_groups");
      if (pgUrl.empty()) return;
    }
    // Page images: the vouchers come out without printing, and their run record is marked.
    DeviceChoice metafile;
    metafile.destino = "MetaFile";
    fx = std::make_unique<InProcessRunFixture>(receipts, metafile, pgUrl);
    if (pgUrl.empty()) fx->freshDatabase();
    fx->reports = makeReportFactory([this](const Page& p) {
      static const std::regex receipt(".*CONSIGNACION RECIBO (\\S+).*");
      std::lock_guard<std::mutex> lock(mu);
      for (const auto& t : p.texts) {
        std::smatch m;
        if (std::regex_match(t.text, m, receipt)) printed.push_back(m[1]);
      }
    });
  }
  ~Fixture() {
    fx.reset();
    if (!pgUrl.empty()) {
      shell("bash -c 'source " ECH31_TESTS_DIR "/robust_checks.sh; robust_drop_db \"" + pgUrl +
            "\"' >/dev/null 2>&1");
    }
  }
  bool skipped() const { return !fx; }

  std::string pgUrl;
  std::unique_ptr<InProcessRunFixture> fx;
  std::mutex mu;
  std::vector<std::string> printed;
};

class DurableGroups : public ::testing::TestWithParam<std::tuple<const char*, size_t>> {};

TEST_P(DurableGroups, BarrierFollowsEveryNReceiptsOrTMillisecondsAndTheBatchEnd) {
  const Case& c = kCases[std::get<1>(GetParam())];
  Fixture f(std::get<0>(GetParam()), c.receipts);
  if (f.skipped()) GTEST_SKIP() << "ECH31_TEST_PG_URL no está definida: se omite PostgreSQL";
  std::vector<int> covered;
  f.fx->wrapTarget = [&](std::unique_ptr<FileLayer> l) -> std::unique_ptr<FileLayer> {
    return std::make_unique<CountingLayer>(std::move(l), std::chrono::milliseconds(c.commitTakesMs),
                                           covered);
  };
  if (c.failedCommit > 0) {
    f.fx->onLayer = [&](FaultyFileLayer& l) { l.failCall(FaultKind::Commit, c.failedCommit); };
  }
  f.fx->syncEvery = c.every;
  f.fx->syncWithin = std::chrono::milliseconds(c.withinMs);
  f.fx->install();
  const std::vector<std::string> keys = f.fx->keys();
  f.fx->setQueue(keys);
  ASSERT_EQ(f.fx->run(), 1);

  std::vector<std::string> out = keys;
  if (c.failedCommit > 0) out.erase(out.begin() + (c.failedCommit - 1));
  EXPECT_EQ(covered, c.covered);
  const RunSummary s = lastRunSummary();
  EXPECT_EQ(s.generated, static_cast<int>(out.size()));
  EXPECT_EQ(s.failed, c.failedCommit > 0 ? 1 : 0);
  EXPECT_EQ(s.committedKeys, out);
  EXPECT_EQ(f.printed, out);
  EXPECT_EQ(
      sqlRows(f.fx->dir, f.fx->url,
              "SELECT COUNT(*) FROM CIGR WHERE IMPRESO = '1' AND CORRIDA = '" + s.runId + "'"),
      std::to_string(out.size()) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, DurableGroups,
                         ::testing::Combine(::testing::Values("sqlite", "postgresql"),
                                            ::testing::Range(size_t{0}, std::size(kCases))),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, size_t>>& i) {
                           return std::string(std::get<0>(i.param)) + "_" +
                                  kCases[std::get<1>(i.param)].name;
                         });

class FailedBarrier : public ::testing::TestWithParam<const char*> {};

// Seven receipts in groups of three; the second barrier fails: receipts 4 to 6 committed,
// but neither counted nor printed, each logged and counted failed, their run record not
// marked printed; the first three and the seventh come out.
TEST_P(FailedBarrier, LeavesItsReceiptsUncountedUnprintedAndLogged) {
  Fixture f(GetParam(), 7);
  if (f.skipped()) GTEST_SKIP() << "ECH31_TEST_PG_URL no está definida: se omite PostgreSQL";
  f.fx->onLayer = [](FaultyFileLayer& l) { l.failCall(FaultKind::Barrier, 2); };
  f.fx->syncEvery = 3;
  f.fx->syncWithin = std::chrono::milliseconds(60000);
  f.fx->install();
  const std::vector<std::string> keys = f.fx->keys();
  f.fx->setQueue(keys);
  ASSERT_EQ(f.fx->run(), 1);

  const RunSummary s = lastRunSummary();
  const std::vector<std::string> out = {keys[0], keys[1], keys[2], keys[6]};
  EXPECT_EQ(s.generated, 4);
  EXPECT_EQ(s.failed, 3);
  EXPECT_EQ(s.committedKeys, out);
  EXPECT_EQ(f.printed, out);
  EXPECT_EQ(sqlRows(f.fx->dir, f.fx->url,
                    "SELECT CNSCIG FROM CIGR WHERE IMPRESO <> '1' OR IMPRESO IS NULL ORDER BY 1"),
            keys[3] + "\n" + keys[4] + "\n" + keys[5] + "\n");
  const std::string log = sqlRows(f.fx->dir, f.fx->url, "SELECT MENSAJE FROM RRU ORDER BY ID");
  for (int i = 3; i < 6; ++i) {
    EXPECT_NE(log.find("ERROR NO SE PUDO ASEGURAR EN EL DISCO EL RECIBO " + keys[i]),
              std::string::npos)
        << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, FailedBarrier, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace ech31::faults
