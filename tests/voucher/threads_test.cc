// Two threads running the procedure at once: each works on its own records, dictionary and
// text file, and keeps its own response code and summary.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "tests/voucher/fakes/harness.h"

namespace ech31::testing {
namespace {

// Both databases hold the same keys, R1 to R3, and differ in the voucher number, "A-R1" against
// "B-R1". A record read from the wrong database therefore shows up in the printed bands.
TEST(Threads, TwoRunsAtOnceKeepTheirOwnRecordsAndTextFiles) {
  Harness h;
  const std::vector<std::string> dbs = {h.dir + "/a.db", h.dir + "/b.db"};
  const std::vector<std::string> prefixes = {"A", "B"};
  for (size_t t = 0; t < 2; ++t) {
    h.seedDatabase(dbs[t]);
    FileLayer* where = &h.seedFor(dbs[t]);
    h.addStandardData(where);
    for (const char* k : {"R1", "R2", "R3"}) {
      ReceiptSeed r;
      r.key = k;
      r.nCbte = prefixes[t] + "-" + k;
      r.generado = "1";  // reprinted below
      h.addReceipt(r, where);
      DetailSeed d;
      d.key = k;
      h.addDetail(d, where);
    }
  }
  // Guards made, since the maker is called from both threads. The file is created before the lock
  // is taken.
  std::mutex mu;
  std::vector<const TextFile*> made;
  Services s = services();
  s.textFiles = [&] {
    auto f = makeTextFile();
    std::lock_guard<std::mutex> l(mu);
    made.push_back(f.get());
    return f;
  };
  installServices(s);
  h.environment.destino = "Pantalla";
  h.setQueue({"R1", "R2", "R3"});
  shared()([](SharedValues& v) { v.GLO.STRING99 = "R"; });

  // Holds each thread until the other arrives, so that the two runs overlap instead of following
  // one another.
  std::barrier start(2);
  // Each thread writes only to its own slot and the slots are read after the joins, so they need
  // no lock.
  int responses[2] = {0, 0};
  RunSummary summaries[2];
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 2; ++t) {
    // The index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      // Set on the worker itself, before the run, so that each thread picks its own database.
      tDatabaseOverride = dbs[t];
      start.arrive_and_wait();
      ECH31();
      // The response and the summary belong to the thread that ran, so they are copied out before
      // it ends.
      responses[t] = threadGlobals().GlobalResponse;
      summaries[t] = lastRunSummary();
    });
  }
  for (auto& th : threads) th.join();

  ASSERT_EQ(made.size(), 2u);
  EXPECT_NE(made[0], made[1]);
  for (size_t t = 0; t < 2; ++t) {
    EXPECT_EQ(responses[t], 1);
    EXPECT_EQ(summaries[t].entries, 3);
    EXPECT_EQ(summaries[t].alreadyGenerated, 3);  // a reprint
    for (const char* k : {"R1", "R2", "R3"}) {
      EXPECT_EQ(h.receipt(k, &h.seedFor(dbs[t])).GENERADO, "1") << dbs[t] << k;
    }
  }
  // Each run printed its own receipts only.
  const auto reports = h.reports.reports();
  ASSERT_EQ(reports.size(), 2u);
  for (const auto& r : reports) {
    ASSERT_EQ(r.bands.size(), 3u);
    // Either run may register its report first, so the prefix is taken from the first band. The
    // check after the loop makes sure that the two prefixes differ.
    const std::string prefix = r.bands[0].at("LOC:N_CBTE").substr(0, 1);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(r.bands[i].at("LOC:N_CBTE"), prefix + "-R" + std::to_string(i + 1));
      EXPECT_EQ(r.bands[i].at("CIG:CNSCIG"), "R" + std::to_string(i + 1));
    }
  }
  EXPECT_NE(reports[0].bands[0].at("LOC:N_CBTE"), reports[1].bands[0].at("LOC:N_CBTE"));
  // The harness's own database was not touched.
  EXPECT_TRUE(h.errorLog().empty());
}

}  // namespace
}  // namespace ech31::testing
