// Group durability of the file layer: commits not synced one by one are still whole and
// seen at once by every other connection; a barrier after a lost connection says that the
// commits made before it may be lost, once.
#include "tests/host/dictionary_fixture.h"

namespace ech31::testing {
namespace {

class GroupCommit : public DatabaseFixture {
 protected:
  Status commitReceipt(FileLayer& l, const std::string& key) {
    if (Status s = l.begin(receiptFiles(), std::chrono::milliseconds(1000)); !s.ok()) return s;
    CIGRecord c;
    c.CNSCIG = key;
    c.COMPANIA = "01";
    if (Status s = l.add(FileId::CIG, c.cref()); !s.ok()) {
      l.rollback();
      return s;
    }
    return l.commit();
  }
  bool found(FileLayer& l, const std::string& key) {
    CIGRecord c;
    c.CNSCIG = key;
    return l.fetch(FileId::CIG, *CIGRecord::layout().key("CIGLLAVE0"), c.ref()).ok();
  }
};

TEST_P(GroupCommit, EveryCommitIsSeenAtOnceByAnotherConnectionAndTheBarrierReturns) {
  auto other = connectLayer();
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(db_->setGroupCommit(true).ok());
  for (const char* key : {"R1", "R2", "R3"}) {
    const Status s = commitReceipt(*db_, key);
    ASSERT_TRUE(s.ok()) << s.message;
    EXPECT_TRUE(found(*other, key)) << key;
  }
  // The other connection writes too, and this one sees it.
  ASSERT_TRUE(commitReceipt(*other, "R4").ok());
  EXPECT_TRUE(found(*db_, "R4"));
  const Status b = db_->barrier();
  EXPECT_TRUE(b.ok()) << b.message;
  EXPECT_TRUE(db_->barrier().ok());  // nothing since: nothing to do
  ASSERT_TRUE(db_->setGroupCommit(false).ok());
  ASSERT_TRUE(commitReceipt(*db_, "R5").ok());
  EXPECT_EQ(rawCount("CIG"), 5u);
}

TEST_P(GroupCommit, ABarrierIsRefusedInsideATransaction) {
  ASSERT_TRUE(db_->setGroupCommit(true).ok());
  ASSERT_TRUE(db_->begin(receiptFiles(), std::chrono::milliseconds(1000)).ok());
  EXPECT_EQ(db_->barrier().code, kAlreadyInTransaction);
  EXPECT_EQ(db_->setGroupCommit(false).code, kAlreadyInTransaction);
  ASSERT_TRUE(db_->rollback().ok());
  EXPECT_TRUE(db_->setGroupCommit(false).ok());
}

INSTANTIATE_TEST_SUITE_P(Backends, GroupCommit, ::testing::Values("sqlite", "postgresql"),
                         backendName);

class GroupCommitReconnect : public GroupCommit {
 protected:
  void endTheLayersConnections() {
    raw("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + dbName_ +
        "' AND pid <> pg_backend_pid()");
  }
};

// The commit before the connection was lost may not have reached the server's disk: the
// barrier after it fails (the batch then counts those receipts failed), and the next one
// covers only what came after.
TEST_P(GroupCommitReconnect, TheBarrierAfterALostConnectionFailsOnce) {
  ASSERT_TRUE(db_->setGroupCommit(true).ok());
  ASSERT_TRUE(commitReceipt(*db_, "R1").ok());
  endTheLayersConnections();
  EXPECT_FALSE(commitReceipt(*db_, "R2").ok());    // the transaction the server cut
  const Status again = commitReceipt(*db_, "R3");  // through a new connection
  ASSERT_TRUE(again.ok()) << again.message;
  const Status lost = db_->barrier();
  EXPECT_EQ(lost.code, kDatabaseError);
  EXPECT_NE(lost.message.find("SE PERDIÓ LA CONEXIÓN"), std::string::npos) << lost.message;
  ASSERT_TRUE(commitReceipt(*db_, "R4").ok());
  const Status b = db_->barrier();
  EXPECT_TRUE(b.ok()) << b.message;
  EXPECT_EQ(rawCount("CIG"), 3u);
}

INSTANTIATE_TEST_SUITE_P(Backends, GroupCommitReconnect, ::testing::Values("postgresql"),
                         backendName);

}  // namespace
}  // namespace ech31::testing
