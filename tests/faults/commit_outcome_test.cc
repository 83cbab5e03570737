// A receipt whose commit fails leaves no trace in the output: its voucher never reaches a
// page, and the receipt after it, which is given the number the failed one gave back, has
// the only voucher with that number. On SQLite the commit fault is injected; on PostgreSQL a
// constraint checked at commit refuses the receipt.
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <set>

#include "platform/render/page.h"
#include "tests/faults/in_process_run_fixture.h"

namespace ech31::faults {
namespace {

int sql(const std::string& dir, const std::string& url, const std::string& statement,
        const std::string& out) {
  return shell("bash -c 'source " ECH31_TESTS_DIR "/robust_checks.sh; robust_sql \"$0\" \"$1\"' '" +
               url + "' \"" + statement + "\" >'" + dir + "/" + out + "' 2>&1");
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A database of its own on the test server; empty (the test skipped) without one.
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

class CommitOutcome : public ::testing::TestWithParam<const char*> {};

TEST_P(CommitOutcome, FailedCommitLeavesNoVoucherAndEveryNumberIsPrintedOnce) {
  const bool postgres = std::string(GetParam()) == "postgresql";
  std::string pgUrl;
  if (postgres) {
    pgUrl = pgDatabase("i12_commit");
    if (pgUrl.empty()) GTEST_SKIP() << "ECH31_TEST_PG_URL no está definida: se omite PostgreSQL";
  }
  InProcessRunFixture fx(4, {}, pgUrl);
  const std::vector<std::string> keys = fx.keys();
  ASSERT_EQ(keys.size(), 4u);
  if (postgres) {
    const std::string refuse =
        "CREATE FUNCTION refuse_second() RETURNS trigger LANGUAGE plpgsql AS \\$\\$ BEGIN "
        "IF NEW.cnscig = '" +
        keys[1] +
        "' AND NEW.generado = '1' THEN RAISE EXCEPTION 'rechazado al confirmar'; END IF; "
        "RETURN NEW; END \\$\\$; CREATE CONSTRAINT TRIGGER refuse_second AFTER UPDATE ON cig "
        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_second()";
    ASSERT_EQ(sql(fx.dir, fx.url, refuse, "trigger.txt"), 0) << fileText(fx.dir + "/trigger.txt");
  } else {
    fx.freshDatabase();
    fx.onLayer = [](FaultyFileLayer& l) { l.failCall(FaultKind::Commit, 2); };
  }

  // The voucher number stands alone (eight digits, from 00000001; accounts start with 1); the
  // bank line names the receipt.
  std::mutex mu;
  std::vector<std::string> numbers, receipts;
  const std::regex number("0[0-9]{7}"), receipt(".*CONSIGNACION RECIBO (\\S+).*");
  fx.reports = makeReportFactory([&](const Page& p) {
    std::lock_guard<std::mutex> lock(mu);
    for (const auto& t : p.texts) {
      std::smatch m;
      if (std::regex_match(t.text, number)) numbers.push_back(t.text);
      if (std::regex_match(t.text, m, receipt)) receipts.push_back(m[1]);
    }
  });
  fx.install();
  fx.setQueue(keys);
  ASSERT_EQ(fx.run(), 1);

  const RunSummary s = lastRunSummary();
  EXPECT_EQ(s.generated, 3);
  EXPECT_EQ(s.failed, 1);
  ASSERT_EQ(numbers.size(), 3u) << ::testing::PrintToString(numbers);
  EXPECT_EQ(std::set<std::string>(numbers.begin(), numbers.end()).size(), 3u)
      << ::testing::PrintToString(numbers);
  EXPECT_EQ(receipts, (std::vector<std::string>{keys[0], keys[2], keys[3]}));
  ASSERT_EQ(sql(fx.dir, fx.url,
                "SELECT CNSCIG, GENERADO FROM CIG WHERE GENERADO = '1' ORDER BY CNSCIG", "gen.txt"),
            0);
  EXPECT_EQ(fileText(fx.dir + "/gen.txt"), keys[0] + "|1\n" + keys[2] + "|1\n" + keys[3] + "|1\n");
  if (postgres) {
    Dictionary::resetThisThread();
    shell("bash -c 'source " ECH31_TESTS_DIR "/robust_checks.sh; robust_drop_db \"" + fx.url +
          "\"' >/dev/null 2>&1");
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, CommitOutcome, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace ech31::faults
