// A PostgreSQL connection the server ends (a restart, an administrator) is opened again before
// the next transaction, and the error log's connection before the next line; the transaction
// that was cut is lost with it, as the server rolled it back. A server that takes no
// connection within the wait set fails the next transaction with a lasting failure.
#include "host/dictionary/failure_reach.h"
#include "tests/host/dictionary_fixture.h"

namespace ech31::testing {
namespace {

class Reconnect : public DatabaseFixture {
 protected:
  void endTheLayersConnections() {
    raw("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + dbName_ +
        "' AND pid <> pg_backend_pid()");
  }
  Status addReceipt(const std::string& key) {
    CIGRecord c;
    c.CNSCIG = key;
    c.COMPANIA = "01";
    return db_->add(FileId::CIG, c.cref());
  }
  Status logLine(const std::string& text) {
    RRURecord r;
    r.MENSAJE = text;
    return db_->add(FileId::RRU, r.cref());
  }
};

TEST_P(Reconnect, TheNextTransactionAndLogLineGoThroughANewConnection) {
  const auto& files = receiptFiles();
  ASSERT_TRUE(logLine("ANTES").ok());
  ASSERT_TRUE(db_->begin(files, std::chrono::milliseconds(1000)).ok());
  ASSERT_TRUE(addReceipt("R1").ok());

  endTheLayersConnections();
  EXPECT_FALSE(addReceipt("R2").ok());
  EXPECT_FALSE(db_->commit().ok());

  Status begun = db_->begin(files, std::chrono::milliseconds(1000));
  ASSERT_TRUE(begun.ok()) << begun.message;
  ASSERT_TRUE(addReceipt("R3").ok());
  ASSERT_TRUE(db_->commit().ok());
  Status logged = logLine("DESPUES");
  EXPECT_TRUE(logged.ok()) << logged.message;
  EXPECT_EQ(raw("SELECT CNSCIG FROM CIG ORDER BY CNSCIG"),
            (std::vector<std::vector<std::string>>{{"cnscig"}, {"R3"}}));
  EXPECT_EQ(rawCount("RRU"), 2u);
}

TEST_P(Reconnect, AServerThatTakesNoConnectionFailsTheNextBeginAsLastingOnceTheWaitIsOver) {
  const auto& files = receiptFiles();
  db_->setReconnectWait(std::chrono::milliseconds(300), nullptr);
  ASSERT_TRUE(pgAdmin("ALTER DATABASE " + dbName_ + " ALLOW_CONNECTIONS false"));
  ASSERT_TRUE(
      pgAdmin("DO $$ BEGIN PERFORM pg_terminate_backend(pid) FROM pg_stat_activity "
              "WHERE datname = '" +
              dbName_ + "'; END $$"));
  // The cut shows at the begin itself or at the first statement after it.
  Status cut = db_->begin(files, std::chrono::milliseconds(1000));
  if (cut.ok()) {
    cut = addReceipt("R1");
    db_->rollback();
  }
  EXPECT_FALSE(cut.ok());
  EXPECT_TRUE(connectionLost(cut)) << cut.state << " " << cut.message;

  const Status refused = db_->begin(files, std::chrono::milliseconds(1000));
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.state, "08001");
  EXPECT_EQ(failureReach(refused), FailureReach::kLasting);
  EXPECT_NE(refused.message.find("NO SE PUDO REABRIR EN 300 MS"), std::string::npos)
      << refused.message;

  // Once the server takes connections again, the next begin opens one.
  ASSERT_TRUE(pgAdmin("ALTER DATABASE " + dbName_ + " ALLOW_CONNECTIONS true"));
  Status begun = db_->begin(files, std::chrono::milliseconds(1000));
  ASSERT_TRUE(begun.ok()) << begun.message;
  ASSERT_TRUE(addReceipt("R2").ok());
  ASSERT_TRUE(db_->commit().ok());
  EXPECT_EQ(rawCount("CIG"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, Reconnect, ::testing::Values("postgresql"), backendName);

}  // namespace
}  // namespace ech31::testing
