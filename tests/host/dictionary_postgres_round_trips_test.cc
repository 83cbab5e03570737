// The PostgreSQL layer's round trips inside a transaction: reads made again are answered from
// the first, writes that cannot be refused wait for the next statement or the commit, and a
// write that might be refused still gets its own status at once.
#include "tests/host/dictionary_fixture.h"
#include "tests/host/postgres_layer.h"

namespace ech31::testing {
namespace {

const std::chrono::milliseconds kWait(1000);

class RoundTrips : public DatabaseFixture {
 protected:
  // A layer of its own, to read its counts; its files opened after the catalogue changes.
  std::unique_ptr<PostgresFileLayer> layer() { return openPostgresLayer(url_); }
  static CBTNRecord counter(int32_t value = 0) {
    CBTNRecord n;
    n.COMPANIA = "01";
    n.COMPROBANTE = "CI";
    n.CONSECUTIVO = value;
    return n;
  }
  static SACRecord balance(double debits) {
    SACRecord s;
    s.COMPANIA = "01";
    s.ANO = "2025";
    s.MES = "02";
    s.CUENTA = "1105";
    s.DEBITOS = debits;
    return s;
  }
  const KeyDesc& primary(FileId f) { return fileLayout(f).keys[0]; }
  // A transaction of the reads and writes a test counts, rolled back: their statements are
  // prepared (a first use costs its own round trips).
  void prepareStatements(PostgresFileLayer& db) {
    ASSERT_TRUE(db.begin(receiptFiles(), kWait).ok());
    PRORecord p;
    db.fetch(FileId::PRO, primary(FileId::PRO), p.ref());
    CBTNRecord n = counter();
    db.fetch(FileId::CBTN, primary(FileId::CBTN), n.ref());
    db.add(FileId::CBTN, n.cref());
    db.update(FileId::CBTN, n.cref());
    CIGRecord c;
    db.fetch(FileId::CIG, primary(FileId::CIG), c.ref());
    db.add(FileId::CIG, c.cref());
    db.setSql(FileId::CBTN, "SELECT * FROM CBTN WHERE COMPANIA = '01'");
    ASSERT_TRUE(db.rollback().ok());
  }
};

TEST_P(RoundTrips, ReadsAgainAndQueuedWritesCostNothingAndEveryReadSeesTheWrites) {
  raw("INSERT INTO PRO (IDTERCERO, RAZONSOCIAL) VALUES ('P1', 'Primero')");
  auto db = layer();
  ASSERT_NE(db, nullptr);
  prepareStatements(*db);
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
  const long afterBegin = db->trips().roundTrips;

  PRORecord p;
  p.IDTERCERO = "P1";
  ASSERT_TRUE(db->fetch(FileId::PRO, primary(FileId::PRO), p.ref()).ok());
  const long afterRead = db->trips().roundTrips;
  p.clear();
  p.IDTERCERO = "P1";
  ASSERT_TRUE(db->fetch(FileId::PRO, primary(FileId::PRO), p.ref()).ok());
  EXPECT_EQ(p.RAZONSOCIAL.raw(), "Primero");
  EXPECT_EQ(db->trips().roundTrips, afterRead) << "a read made again goes to the server";

  // A counter not there is added, read back and raised: the add goes at once (no lock holds a
  // key not there: another run may add it first), the update of the row read waits.
  CBTNRecord n = counter();
  EXPECT_EQ(db->fetch(FileId::CBTN, primary(FileId::CBTN), n.ref()).code, kNotFound);
  const long beforeAdd = db->trips().roundTrips;
  n.CONSECUTIVO = 1;
  ASSERT_TRUE(db->add(FileId::CBTN, n.cref()).ok());
  EXPECT_EQ(db->trips().roundTrips, beforeAdd + 1);
  n = counter();
  ASSERT_TRUE(db->fetch(FileId::CBTN, primary(FileId::CBTN), n.ref()).ok()) << db->errorText();
  EXPECT_EQ(n.CONSECUTIVO, 1);
  n.CONSECUTIVO = 2;
  const long beforeUpdate = db->trips().roundTrips;
  ASSERT_TRUE(db->update(FileId::CBTN, n.cref()).ok());
  EXPECT_EQ(db->trips().roundTrips, beforeUpdate);
  ASSERT_TRUE(db->setSql(FileId::CBTN, "SELECT * FROM CBTN WHERE COMPANIA = '01'").ok());
  n = counter();
  ASSERT_TRUE(db->next(FileId::CBTN, n.ref()).ok());
  EXPECT_EQ(n.CONSECUTIVO, 2) << "a statement after a queued write sees it";
  const long afterStatement = db->trips().roundTrips;
  ASSERT_TRUE(db->setSql(FileId::CBTN, "SELECT *  FROM CBTN\n WHERE COMPANIA = '01' ").ok());
  n = counter();
  ASSERT_TRUE(db->next(FileId::CBTN, n.ref()).ok());
  EXPECT_EQ(n.CONSECUTIVO, 2);
  EXPECT_EQ(db->trips().roundTrips, afterStatement) << "only the spacing differs";

  // A write of a file read before: the next read of it asks the server again.
  n.CONSECUTIVO = 3;
  ASSERT_TRUE(db->update(FileId::CBTN, n.cref()).ok());
  n = counter();
  ASSERT_TRUE(db->fetch(FileId::CBTN, primary(FileId::CBTN), n.ref()).ok());
  EXPECT_EQ(n.CONSECUTIVO, 3);
  n.CONSECUTIVO = 4;
  ASSERT_TRUE(db->update(FileId::CBTN, n.cref()).ok());
  // Read back from what was written; a second update of the row takes the first one's place.
  n = counter();
  ASSERT_TRUE(db->fetch(FileId::CBTN, primary(FileId::CBTN), n.ref()).ok());
  EXPECT_EQ(n.CONSECUTIVO, 4);
  n.CONSECUTIVO = 5;
  ASSERT_TRUE(db->update(FileId::CBTN, n.cref()).ok());
  const long beforeCommit = db->trips().roundTrips;
  const long statementsBefore = db->trips().statements;
  ASSERT_TRUE(db->commit().ok()) << db->errorText();
  EXPECT_EQ(db->trips().roundTrips, beforeCommit + 1) << "the queued update goes with the commit";
  EXPECT_EQ(db->trips().statements, statementsBefore + 2) << "one update and the commit";
  EXPECT_LT(afterBegin, afterRead);
  EXPECT_EQ(raw("SELECT CONSECUTIVO FROM CBTN"),
            (std::vector<std::vector<std::string>>{{"consecutivo"}, {"5"}}));
}

// Writes the layer cannot vouch for are sent at once: their failure is their own status, and
// the transaction goes on.
TEST_P(RoundTrips, AWriteThatMayBeRefusedGetsItsOwnStatusAndTheTransactionGoesOn) {
  raw("INSERT INTO SAC (COMPANIA, ANO, MES, CUENTA, DEBITOS) VALUES ('01', '2025', '02', "
      "'1105', 5)");
  raw("ALTER TABLE SAC ADD CONSTRAINT saldo_positivo CHECK (DEBITOS >= 0)");
  raw("INSERT INTO PRO (IDTERCERO, RAZONSOCIAL) VALUES ('P1', 'Primero')");
  auto db = layer();
  ASSERT_NE(db, nullptr);
  auto other = connectLayer();
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());

  // A table with a check of its own.
  SACRecord s = balance(0);
  ASSERT_TRUE(db->fetch(FileId::SAC, primary(FileId::SAC), s.ref()).ok());
  EXPECT_EQ(db->update(FileId::SAC, balance(-1).cref()).code, kDatabaseError);
  EXPECT_TRUE(db->update(FileId::SAC, balance(7).cref()).ok()) << db->errorText();

  // A file the transaction does not lock: another program removes the row read.
  PRORecord p;
  p.IDTERCERO = "P1";
  ASSERT_TRUE(db->fetch(FileId::PRO, primary(FileId::PRO), p.ref()).ok());
  ASSERT_TRUE(other->remove(FileId::PRO, p.cref()).ok());
  p.RAZONSOCIAL = "Otro";
  EXPECT_EQ(db->update(FileId::PRO, p.cref()).code, kNotFound);

  // A key added in this transaction is known to be there.
  CBTNRecord n = counter(1);
  ASSERT_TRUE(db->add(FileId::CBTN, n.cref()).ok());
  EXPECT_EQ(db->add(FileId::CBTN, n.cref()).code, kDuplicateKey);

  ASSERT_TRUE(db->commit().ok()) << db->errorText();
  EXPECT_EQ(raw("SELECT DEBITOS FROM SAC"),
            (std::vector<std::vector<std::string>>{{"debitos"}, {"7"}}));
  EXPECT_EQ(rawCount("CBTN"), 1u);
}

TEST_P(RoundTrips, AServerFailureAfterAQueuedWriteReachesTheNextCallAndTheCommit) {
  raw("INSERT INTO CBTN (COMPANIA, COMPROBANTE, CONSECUTIVO) VALUES ('01', 'CI', 8)");
  auto db = layer();
  ASSERT_NE(db, nullptr);
  prepareStatements(*db);
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
  CBTNRecord n = counter();
  ASSERT_TRUE(db->fetch(FileId::CBTN, primary(FileId::CBTN), n.ref()).ok());
  n.CONSECUTIVO = 9;
  ASSERT_TRUE(db->update(FileId::CBTN, n.cref()).ok());

  raw("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + dbName_ +
      "' AND pid <> pg_backend_pid()");
  CIGRecord c;
  c.CNSCIG = "R1";
  Status read = db->fetch(FileId::CIG, primary(FileId::CIG), c.ref());
  EXPECT_EQ(read.code, kDatabaseError) << read.message;
  EXPECT_NE(read.message.find("CBTN"), std::string::npos) << read.message;
  EXPECT_EQ(db->add(FileId::CIG, c.cref()).code, kDatabaseError);
  Status committed = db->commit();
  EXPECT_FALSE(committed.ok());
  EXPECT_NE(committed.message.find("NO SE PUDO CONFIRMAR"), std::string::npos);

  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok()) << db->errorText();
  ASSERT_TRUE(db->rollback().ok());
  EXPECT_EQ(raw("SELECT CONSECUTIVO FROM CBTN"),
            (std::vector<std::vector<std::string>>{{"consecutivo"}, {"8"}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, RoundTrips, ::testing::Values("postgresql"), backendName);

}  // namespace
}  // namespace ech31::testing
