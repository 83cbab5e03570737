// Two threads of one process run ECH31 at once over the same receipts, on SQLite and on
// PostgreSQL: each receipt is posted once, with one voucher number and one bank movement,
// the numbering has no gaps and the vouchers balance. A receipt that could not get its
// transaction within the wait is logged and left; a later run finishes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "tests/faults/in_process_run_fixture.h"

namespace ech31::faults {
namespace {

// Runs one of the shell checks of tests/faults/robust_checks.sh on `url`.
int shellCheck(const std::string& dir, const std::string& url, const std::string& call) {
  return shell("T='" + dir + "' bash -c 'source " ECH31_TESTS_DIR "/robust_checks.sh; " + call +
               " \"" + url + "\" hilos' >'" + dir + "/check.txt' 2>&1");
}
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TwoThreads : public ::testing::TestWithParam<const char*> {};

TEST_P(TwoThreads, SameReceiptsAtOncePostedOnce) {
  const std::string backend = GetParam();
  std::string pgUrl;
  if (backend == "postgresql") {
    const char* base = std::getenv("ECH31_TEST_PG_URL");
    if (!base || !*base) GTEST_SKIP() << "ECH31_TEST_PG_URL no está definida: se omite PostgreSQL";
    const std::string name = "h8_hilos_" + std::to_string(getpid());
    ASSERT_EQ(shell(std::string("PGOPTIONS='-c client_min_messages=warning' psql '") + base +
                    "' -qAt -c 'DROP DATABASE IF EXISTS " + name + "' -c 'CREATE DATABASE " + name +
                    "' >/dev/null"),
              0);
    pgUrl = std::string(base).substr(0, std::string(base).rfind('/') + 1) + name;
  }
  constexpr int kReceipts = 40;
  InProcessRunFixture fx(kReceipts, {}, pgUrl);
  if (pgUrl.empty()) {
    fx.freshDatabase();  // keeps the invoices' payments too
  } else {
    ASSERT_EQ(shellCheck(fx.dir, fx.url, "robust_snapshot"), 0) << fileText(fx.dir + "/check.txt");
  }
  const std::vector<std::string> keys = fx.keys();
  ASSERT_EQ(keys.size(), static_cast<size_t>(kReceipts));
  fx.setQueue(keys);

  int responses[2] = {0, 0};
  std::thread a([&] { responses[0] = fx.run(); });
  std::thread b([&] { responses[1] = fx.run(); });
  a.join();
  b.join();
  EXPECT_EQ(responses[0], 1);
  EXPECT_EQ(responses[1], 1);
  EXPECT_EQ(shellCheck(fx.dir, fx.url, "robust_check"), 0) << fileText(fx.dir + "/check.txt");

  // What could not get its transaction in time is finished by a later run.
  for (int again = 0; again < 3; ++again) {
    fx.setQueue(keys);
    ASSERT_EQ(fx.run(), 1);
  }
  EXPECT_EQ(shellCheck(fx.dir, fx.url, "robust_check"), 0) << fileText(fx.dir + "/check.txt");
  ASSERT_EQ(shell("T='" + fx.dir +
                  "' bash -c 'source " ECH31_TESTS_DIR "/robust_checks.sh; robust_sql \"" + fx.url +
                  "\" \"SELECT COUNT(*), COUNT(DISTINCT DOCUMENTO) FROM MCP\"' >'" + fx.dir +
                  "/mcp.txt'"),
            0);
  EXPECT_EQ(fileText(fx.dir + "/mcp.txt"),
            std::to_string(kReceipts) + "|" + std::to_string(kReceipts) + "\n");
  if (!pgUrl.empty()) {
    Dictionary::resetThisThread();
    shellCheck(fx.dir, fx.url, "robust_drop_db");
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoThreads, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace ech31::faults
