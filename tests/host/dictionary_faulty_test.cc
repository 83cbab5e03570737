/*
 * Checks FaultyFileLayer, which wraps another FileLayer, counts the calls made through it by kind,
 * and either answers with an injected failure or forwards them to its target. The tests reach the
 * same database two ways: calls through f are counted and may fail, while calls on db_ prepare or
 * inspect the state without being counted. Faults come from a call number, from a number onward,
 * or from a rule that looks at each call.
 */
#include <gtest/gtest.h>

#include "tests/host/dictionary_fixture.h"
#include "tests/support/faulty_file_layer.h"

namespace ech31 {
namespace {

using testing::DatabaseFixture;

class FaultyLayerTest : public DatabaseFixture {};

TEST_P(FaultyLayerTest, FailsTheChosenCallOfEachKindAndForwardsTheRest) {
  FaultyFileLayer f(db_.get());
  CIGRecord c;
  c.CNSCIG = "R1";
  ASSERT_TRUE(db_->add(FileId::CIG, c.cref()).ok());
  const KeyDesc& key = c.layout().keys[0];
  std::chrono::milliseconds wait(500);
  // Goes up on the refused add too: the three calls use N0, N1 and N2, and N1 is the one that is
  // not stored.
  int added = 0;
  // Opened on the target itself, so the begin is not counted by f and cannot meet its faults.
  auto beginTarget = [&] { ASSERT_TRUE(db_->begin(testing::receiptFiles(), wait).ok()); };
  struct Case {
    FaultKind kind;
    std::function<void()> before;
    std::function<Status()> call;
  };
  const std::vector<Case> cases = {
      {FaultKind::Add, [] {},
       [&] {
         CIGRecord n;
         n.CNSCIG = "N" + std::to_string(added++);
         return f.add(FileId::CIG, n.cref());
       }},
      {FaultKind::Fetch, [] {}, [&] { return f.fetch(FileId::CIG, key, c.ref()); }},
      {FaultKind::Update, [] {}, [&] { return f.update(FileId::CIG, c.cref()); }},
      {FaultKind::SetSql, [] {}, [&] { return f.setSql(FileId::CIG, "SELECT * FROM CIG"); }},
      {FaultKind::Next, [&] { ASSERT_TRUE(db_->setSql(FileId::CIG, "SELECT * FROM CIG").ok()); },
       [&] { return f.next(FileId::CIG, c.ref()); }},
      {FaultKind::Begin, [] {}, [&] { return f.begin(testing::receiptFiles(), wait); }},
      {FaultKind::Commit, beginTarget, [&] { return f.commit(); }},
      {FaultKind::Rollback, beginTarget, [&] { return f.rollback(); }},
  };
  for (const Case& cs : cases) {
    // The second call of the kind is to fail; the first and third must reach the target.
    f.failCall(cs.kind, 2);
    for (int call = 1; call <= 3; ++call) {
      cs.before();
      Status st = cs.call();
      if (call == 2) {
        EXPECT_EQ(st.code, kDatabaseError) << static_cast<int>(cs.kind);
        EXPECT_EQ(f.errorCode(), kDatabaseError);
        EXPECT_EQ(f.errorText().rfind("FALLA SIMULADA EN ", 0), 0u) << f.errorText();
      } else {
        EXPECT_TRUE(st.ok()) << static_cast<int>(cs.kind) << ": " << st.message;
        EXPECT_EQ(f.errorCode(), kNoError);
      }
      // A forwarded begin, or a commit or rollback that failed before reaching the target, leaves
      // a transaction open there. It is closed directly, or the next begin would be refused as
      // nested.
      if (db_->inTransaction()) {
        ASSERT_TRUE(db_->rollback().ok());
      }
    }
    EXPECT_EQ(f.calls(cs.kind), 3);
  }
  // One failure for each of the eight kinds in the table.
  EXPECT_EQ(f.injected(), 8);
  EXPECT_EQ(rawCount("CIG"), 3u);  // R1 and the two forwarded adds
}

TEST_P(FaultyLayerTest, RefusedStatementReadsNoRowAndOnwardRuleKeepsFailing) {
  FaultyFileLayer f(db_.get());
  CIGRecord c;
  c.CNSCIG = "R1";
  ASSERT_TRUE(f.add(FileId::CIG, c.cref()).ok());
  ASSERT_TRUE(f.setSql(FileId::CIG, "SELECT * FROM CIG").ok());
  // The count runs from the first call made through f, not from failCall(): the setSql above was
  // call 1, so the next one fails.
  f.failCall(FaultKind::SetSql, 2);
  EXPECT_FALSE(f.setSql(FileId::CIG, "SELECT * FROM CIG").ok());
  // The earlier good statement must not supply rows after a refused one.
  EXPECT_EQ(f.next(FileId::CIG, c.ref()).code, kNoRow);
  EXPECT_EQ(f.errorCode(), kNoRow);
  ASSERT_TRUE(f.setSql(FileId::CIG, "SELECT * FROM CIG").ok());
  EXPECT_TRUE(f.next(FileId::CIG, c.ref()).ok());

  // Each fetch from the first on fails, until clearFaults().
  f.failFrom(FaultKind::Fetch, 1);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(f.fetch(FileId::CIG, c.layout().keys[0], c.ref()).code, kDatabaseError);
  f.clearFaults();
  EXPECT_TRUE(f.fetch(FileId::CIG, c.layout().keys[0], c.ref()).ok());
  // Errors of the target pass through unchanged.
  c.CNSCIG = "NO";
  EXPECT_EQ(f.fetch(FileId::CIG, c.layout().keys[0], c.ref()).code, kNotFound);
  EXPECT_EQ(f.errorCode(), kNotFound);
  EXPECT_EQ(f.errorText(), db_->errorText());
}

// A rule sees each call with its file, injects its own status, may drop the target's
// transaction, and yields to a chosen n-th call.
TEST_P(FaultyLayerTest, RuleInjectsItsOwnFailuresByFile) {
  FaultyFileLayer f(db_.get());
  std::vector<LayerCall> seen;
  f.setRule([&](const LayerCall& call) -> std::optional<InjectedFault> {
    // Calls are recorded before the rule decides, so those it lets through with nullopt are in the
    // list too.
    seen.push_back(call);
    if (call.kind == FaultKind::Add && call.file == FileId::RRU)
      return InjectedFault{{kDatabaseError, "DISCO LLENO"}};
    // The true asks that the target's transaction be dropped along with the failure, as when a
    // connection is lost.
    if (call.kind == FaultKind::Commit)
      return InjectedFault{{kDatabaseError, "SIN CONEXIÓN"}, true};
    return std::nullopt;
  });
  CIGRecord c;
  c.CNSCIG = "R1";
  EXPECT_TRUE(f.add(FileId::CIG, c.cref()).ok());
  RRURecord log;
  EXPECT_EQ(f.add(FileId::RRU, log.cref()).code, kDatabaseError);
  EXPECT_EQ(f.errorText(), "DISCO LLENO");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].file, FileId::RRU);

  ASSERT_TRUE(f.begin(testing::receiptFiles(), std::chrono::milliseconds(500)).ok());
  // A begin covers several files, so its call carries no single file.
  EXPECT_FALSE(seen.back().file.has_value());
  EXPECT_EQ(f.commit().message, "SIN CONEXIÓN");
  EXPECT_FALSE(db_->inTransaction());

  // The adds so far were CIG (1) and RRU (2). The third matches the rule as well, yet the answer
  // is the message of the chosen call, not "DISCO LLENO".
  f.failCall(FaultKind::Add, 3);
  EXPECT_EQ(f.add(FileId::RRU, log.cref()).message, "FALLA SIMULADA EN ADD (LLAMADA 3)");
  // The refused RRU add, the commit and the third add.
  EXPECT_EQ(f.injected(), 3);
  EXPECT_EQ(rawCount("RRU"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, FaultyLayerTest, ::testing::Values("sqlite"),
                         testing::backendName);

}  // namespace
}  // namespace ech31
