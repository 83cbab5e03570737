// The batch loop: one transaction per entry, the shared percentage, the receipt line and the
// thermometer, and what happens when a transaction cannot begin or commit.
#include "voucher/batch.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>

#include "output/layouts.h"
#include "tests/voucher/fakes/harness.h"
#include "voucher/run_context.h"

namespace ech31::testing {
namespace {

// The transaction events in the order they were recorded, each as "action key", such as "begin
// R1". A commit that failed is listed like one that succeeded.
std::vector<std::string> actions(const Harness& h) {
  std::vector<std::string> out;
  for (const auto& e : h.events("transaction")) {
    out.push_back(e["action"].get<std::string>() + " " + e["key"].get<std::string>());
  }
  return out;
}

TEST(Batch, SharedPercentageAndReceiptLine) {
  struct Case {
    const char* name;
    std::vector<std::string> queue;
    std::vector<std::string> lines;
    int treg;
  };
  // Each generated receipt adds its share of the queue's length, shown without decimals: three
  // entries give 33, 66 and 100. An entry that is not found writes no line and adds nothing, so
  // with NADA first of four the other three show 25, 50 and 75, and the total stays at 75.
  const std::vector<Case> cases = {
      {"one", {"R1"}, {"Generando Recibo 100"}, 100},
      {"four",
       {"R1", "R2", "R3", "R4"},
       {"Generando Recibo 25", "Generando Recibo 50", "Generando Recibo 75",
        "Generando Recibo 100"},
       100},
      {"firstNotFound",
       {"NADA", "R2", "R3", "R4"},
       {"Generando Recibo 25", "Generando Recibo 50", "Generando Recibo 75"},
       75},
      {"three",
       {"R1", "R2", "R3"},
       {"Generando Recibo 33", "Generando Recibo 66", "Generando Recibo 100"},
       100},
  };
  for (const Case& c : cases) {
    Harness h;
    for (const char* k : {"R1", "R2", "R3", "R4"}) {
      ReceiptSeed r;
      r.key = k;
      h.addReceipt(r);
    }
    h.setQueue(c.queue);
    ASSERT_EQ(h.run(), 1) << c.name;
    auto lines = h.windows.textsOf("?PROGRESS:USERSTRING");
    lines.erase(lines.begin());  // the empty text of the opening
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(shared().snapshot().GLO.TREG, c.treg) << c.name;
    // A batch this small never moves the thermometer.
    EXPECT_EQ(h.windows.textsOf("?PROGRESS:PCTTEXT"), std::vector<std::string>{"0% Proceso"});
  }
}

// NADA was never seeded, so its transaction is rolled back, while the two after it still commit.
// The summary counts queue positions and not distinct keys: 1 generated, 1 already generated and 1
// failed make the 3 entries.
TEST(Batch, EveryEntryGetsOneTransactionEvenARepeatedKey) {
  Harness h;
  h.addReceipt({});
  h.setQueue({"NADA", "R1", "R1"});
  ASSERT_EQ(h.run(), 1);
  EXPECT_EQ(actions(h), (std::vector<std::string>{"begin NADA", "rollback NADA", "begin R1",
                                                  "commit R1", "begin R1", "commit R1"}));
  // The repeated key is posted to the accounting again, once per committed transaction.
  EXPECT_EQ(h.accounting.count("CONT_CIG R1"), 2);
  EXPECT_EQ(h.reports.bands().size(), 2u);
  const RunSummary s = lastRunSummary();
  EXPECT_EQ(s.entries, 3);
  EXPECT_EQ(s.generated, 1);
  EXPECT_EQ(s.alreadyGenerated, 1);  // the repeat finds it generated: its voucher again
  EXPECT_EQ(s.failed, 1);
}

TEST(Batch, TransactionThatCannotBeginLeavesTheReceiptUntouched) {
  Harness h;
  for (const char* k : {"R1", "R2"}) {
    ReceiptSeed r;
    r.key = k;
    h.addReceipt(r);
  }
  // Refuses the first begin of the run, which is R1's; R2 then gets its own transaction as usual.
  h.faults.failBegin = {1};
  h.setQueue({"R1", "R2"});
  ASSERT_EQ(h.run(), 1);
  EXPECT_EQ(h.errorLog(), std::vector<std::string>{
                              "ERROR NO SE PUDO INICIAR LA TRANSACCIÓN DEL RECIBO R1: BASE DE "
                              "DATOS OCUPADA"});
  // One posting in all, and the next line shows it is R2's: together they prove that R1 posted
  // nothing.
  EXPECT_EQ(h.accounting.count("CONT_CIG"), 1);
  EXPECT_EQ(h.accounting.count("CONT_CIG R2"), 1);
  EXPECT_NE(h.receipt("R1").GENERADO, "1");
  EXPECT_EQ(h.receipt("R2").GENERADO, "1");
  EXPECT_EQ(h.reports.bands().size(), 1u);
  EXPECT_EQ(lastRunSummary().failed, 1);
  EXPECT_EQ(lastRunSummary().generated, 1);
}

// The run's layer in the test below: waits `wait` for the write lock whatever the procedure
// asks for (the lock wait is begin's own argument), and once a begin has been refused runs
// `refused`, so the connection holding the lock can let it go before the error-log line,
// which would otherwise wait out SQLite's own timeout.
class ShortLockWait : public FileLayerWrapper {
 public:
  // The base class is initialized first, so target.get() is read before the pointer moves into
  // owned_.
  ShortLockWait(std::unique_ptr<FileLayer> target, std::chrono::milliseconds wait,
                std::function<void()> refused)
      : FileLayerWrapper(target.get()),
        owned_(std::move(target)),
        wait_(wait),
        refused_(std::move(refused)) {}
  // Ignores the wait the caller passes and uses wait_ in its place.
  Status begin(std::span<const FileId> fs, std::chrono::milliseconds) override {
    Status s = FileLayerWrapper::begin(fs, wait_);
    // The exchange empties refused_ before the call, so it runs at most once, however many begins
    // are refused later.
    if (!s.ok() && refused_) std::exchange(refused_, nullptr)();
    return s;
  }

 private:
  std::unique_ptr<FileLayer> owned_;
  std::chrono::milliseconds wait_;
  std::function<void()> refused_;
};

// Two connections to the same database: the seed's holds the write lock, and the run's, made by
// the factory below, has to wait for it and gives up.
TEST(Batch, WriteLockHeldElsewhereFailsTheEntryAfterTheWait) {
  Harness h;
  h.addReceipt({});
  h.setQueue({"R1"});
  const std::array files = {FileId::CIG};
  // Taken before the run starts and released by the callback below, once the run's begin has been
  // refused.
  ASSERT_TRUE(h.seed->begin(files, std::chrono::milliseconds(0)).ok());
  // The factory and its callback hold `h` by reference, so they may run only while this harness
  // lives.
  Dictionary::setFactory([&h](Status& s) -> std::unique_ptr<Dictionary> {
    auto layer = connectFileLayer(h.url, s);
    if (!layer) return nullptr;
    return std::make_unique<Dictionary>(std::make_unique<ShortLockWait>(
        std::move(layer), std::chrono::milliseconds(50), [&h] { h.seed->rollback(); }));
  });
  Dictionary::resetThisThread();
  ASSERT_EQ(h.run(), 1);
  // The 50 MS in the text is the wait set by ShortLockWait, which shows that the run used the
  // layer from the factory above.
  EXPECT_EQ(h.errorLog(), std::vector<std::string>{
                              "ERROR NO SE PUDO INICIAR LA TRANSACCIÓN DEL RECIBO R1: BASE DE "
                              "DATOS OCUPADA: NO SE OBTUVO EL BLOQUEO EN 50 MS"});
  const auto tx = h.events("transaction");
  // A refused begin leaves a single event with ok false: no transaction was opened, so no rollback
  // follows.
  ASSERT_EQ(tx.size(), 1u);
  EXPECT_EQ(tx[0]["action"], "begin");
  EXPECT_EQ(tx[0]["ok"], false);
  EXPECT_EQ(lastRunSummary().failed, 1);
  EXPECT_EQ(h.accounting.count("CONT_CIG"), 0);
  EXPECT_TRUE(h.reports.bands().empty());
}

TEST(Batch, FailedCommitIsLoggedAndRolledBack) {
  Harness h;
  h.addReceipt({});
  h.faults.failCommit = {1};
  h.setQueue({"R1"});
  ASSERT_EQ(h.run(), 1);
  EXPECT_EQ(h.errorLog(),
            std::vector<std::string>{
                "ERROR NO SE PUDO CONFIRMAR LA TRANSACCIÓN DEL RECIBO R1: DISCO LLENO"});
  // The failed commit is recorded and then followed by a rollback, which leaves the receipt as it
  // was before the run.
  EXPECT_EQ(actions(h), (std::vector<std::string>{"begin R1", "commit R1", "rollback R1"}));
  EXPECT_NE(h.receipt("R1").GENERADO, "1");
  EXPECT_EQ(lastRunSummary().failed, 1);
  EXPECT_EQ(lastRunSummary().generated, 0);
}

TEST(Thermometer, CountsAgainstTheFixedTargetOf500) {
  struct Case {
    int receipts;
    int percent;
    std::string text;  // last percentage line; empty: never written
  };
  // The cases sit on both sides of the first whole percent (4 and 5) and of the target (500 and
  // 501), with 700 well beyond it.
  for (const Case& c : {Case{4, 0, ""}, Case{5, 1, "  1% Procesado"},
                        Case{100, 20, " 20% Procesado"}, Case{500, 100, "100% Procesado"},
                        Case{501, 100, "100% Procesado"}, Case{700, 100, "100% Procesado"}}) {
    Harness h;
    Dictionary* dict = Dictionary::forThisThread();
    ASSERT_NE(dict, nullptr);
    auto asc4 = makeTextFile();
    RunContext ctx(*dict, *asc4, services());
    ctx.progress = h.windows.create(progressWindowLayout(), &ctx.W.PROGRESS.THERMOMETER);
    ctx.W.PROGRESS.TARGET = 500;
    for (int i = 0; i < c.receipts; ++i) thermometerStep(ctx);
    // The count itself has no ceiling: after 700 steps DONE is 700 while the percentage stays at
    // 100.
    EXPECT_EQ(ctx.W.PROGRESS.DONE, c.receipts);
    EXPECT_EQ(ctx.W.PROGRESS.PERCENT, c.percent) << c.receipts;
    EXPECT_EQ(ctx.W.PROGRESS.THERMOMETER, c.percent) << c.receipts;
    const auto texts = h.windows.textsOf("?PROGRESS:PCTTEXT");
    // With 4 steps no text was written, and back() on an empty list is undefined, hence the check.
    EXPECT_EQ(texts.empty() ? std::string() : texts.back(), c.text) << c.receipts;
    // The text changes only when the percentage does: once per whole percent reached.
    EXPECT_EQ(texts.size(), static_cast<size_t>(c.percent)) << c.receipts;
  }
}

}  // namespace
}  // namespace ech31::testing
