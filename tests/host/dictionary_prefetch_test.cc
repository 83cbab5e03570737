// Reads named ahead (FileLayer::prefetch): a fetch after them gives what it gives without
// them, on both backends; on PostgreSQL they come back in one round trip and the fetches
// that follow cost none, until a write makes them read again.
#include "tests/host/dictionary_fixture.h"
#include "tests/host/postgres_layer.h"
#include "tests/support/faulty_file_layer.h"

namespace ech31::testing {
namespace {

const std::chrono::milliseconds kWait(1000);

// A buffer of a file holding only its key field `field`.
template <typename Rec, typename Field>
Rec keyed(Field Rec::*field, const std::string& value) {
  Rec r;
  r.*field = value;
  return r;
}
PRORecord payer(const std::string& id) {
  return keyed(&PRORecord::IDTERCERO, id);
}
FCTRecord invoice(const std::string& key) {
  return keyed(&FCTRecord::CNSFCT, key);
}
BCORecord bank(const std::string& code) {
  return keyed(&BCORecord::BANCO, code);
}

CUERecord account(const std::string& code) {
  CUERecord c;
  c.COMPANIA = "01";
  c.CUENTA = code;
  return c;
}

const KeyDesc& primary(FileId f) {
  return fileLayout(f).keys[0];
}

// The payer P1, the missing P9, the account 1105 and the bank 07, named ahead (files the
// transaction does not lock).
struct Batch {
  PRORecord p1 = payer("P1"), p9 = payer("P9");
  CUERecord cash = account("1105");
  BCORecord b07 = bank("07");
  std::vector<KeyedRead> reads() const {
    return {{FileId::PRO, &primary(FileId::PRO), p1.cref()},
            {FileId::PRO, &primary(FileId::PRO), p9.cref()},
            {FileId::CUE, &primary(FileId::CUE), cash.cref()},
            {FileId::BCO, &primary(FileId::BCO), b07.cref()},
            {FileId::PRO, &primary(FileId::PRO), p1.cref()}};
  }
};

class Prefetch : public DatabaseFixture {
 protected:
  void SetUp() override {
    DatabaseFixture::SetUp();
    if (::testing::Test::IsSkipped()) return;
    raw("INSERT INTO PRO (IDTERCERO, RAZONSOCIAL, CUENTA_CXC) VALUES ('P1', 'Primero', '1305')");
    raw("INSERT INTO FCT (CNSFCT, VR_TOTAL, ACUM_PAG) VALUES ('F1', 100, 10)");
    raw("INSERT INTO CUE (COMPANIA, CUENTA, DESCRIPCION) VALUES ('01', '1105', 'Caja')");
    raw("INSERT INTO BCO (BANCO, DESCRIPCION) VALUES ('07', 'Banco Siete')");
  }
  void openAll(FileLayer& db) {
    for (int i = 0; i < kAllFiles; ++i) ASSERT_TRUE(db.open(static_cast<FileId>(i)).ok());
  }
};

TEST_P(Prefetch, FetchesAfterItGiveWhatTheyGiveWithoutItInsideAndOutsideATransaction) {
  auto db = connectLayer();
  ASSERT_NE(db, nullptr);
  openAll(*db);
  for (const bool inTransaction : {true, false}) {
    SCOPED_TRACE(inTransaction ? "inside a transaction" : "outside");
    if (inTransaction) {
      ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
    }
    PRORecord missing = payer("P8");
    ASSERT_EQ(db->fetch(FileId::PRO, primary(FileId::PRO), missing.ref()).code, kNotFound);
    const std::string lastText = db->errorText();

    Batch batch;
    db->prefetch(batch.reads());
    EXPECT_EQ(db->errorCode(), kNotFound) << "the last error is the fetch's";
    EXPECT_EQ(db->errorText(), lastText);

    PRORecord p = payer("P1");
    ASSERT_TRUE(db->fetch(FileId::PRO, primary(FileId::PRO), p.ref()).ok()) << db->errorText();
    EXPECT_EQ(p.RAZONSOCIAL.raw(), "Primero");
    EXPECT_EQ(p.CUENTA_CXC.raw(), "1305");

    // Not found: the key stays, every other field is cleared.
    PRORecord none = payer("P9");
    none.RAZONSOCIAL = "de otro";
    EXPECT_EQ(db->fetch(FileId::PRO, primary(FileId::PRO), none.ref()).code, kNotFound);
    EXPECT_EQ(db->errorText(), "REGISTRO NO ENCONTRADO EN PRO");
    EXPECT_EQ(none.IDTERCERO.raw(), "P9");
    EXPECT_TRUE(none.RAZONSOCIAL.empty());

    // A write of the row named ahead is seen by the fetch after it.
    CUERecord c = account("1105");
    ASSERT_TRUE(db->fetch(FileId::CUE, primary(FileId::CUE), c.ref()).ok());
    EXPECT_EQ(c.DESCRIPCION.raw(), "Caja");
    c.DESCRIPCION = inTransaction ? "Caja general" : "Caja";
    ASSERT_TRUE(db->update(FileId::CUE, c.cref()).ok()) << db->errorText();
    c = account("1105");
    ASSERT_TRUE(db->fetch(FileId::CUE, primary(FileId::CUE), c.ref()).ok());
    EXPECT_EQ(c.DESCRIPCION.raw(), inTransaction ? "Caja general" : "Caja");
    if (inTransaction) {
      c.DESCRIPCION = "Caja";
      ASSERT_TRUE(db->update(FileId::CUE, c.cref()).ok());
      ASSERT_TRUE(db->commit().ok()) << db->errorText();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, Prefetch, ::testing::Values("sqlite", "postgresql"),
                         backendName);

class PrefetchTrips : public Prefetch {
 protected:
  std::unique_ptr<PostgresFileLayer> layer() {
    auto l = openPostgresLayer(url_);
    // The keyed reads prepared, so that what is counted is what a receipt costs.
    if (l && l->begin(receiptFiles(), kWait).ok()) {
      Batch batch;
      for (const KeyedRead& r : batch.reads()) {
        PRORecord p;
        CUERecord c;
        BCORecord b;
        if (r.file == FileId::PRO) l->fetch(r.file, *r.key, p.ref());
        if (r.file == FileId::CUE) l->fetch(r.file, *r.key, c.ref());
        if (r.file == FileId::BCO) l->fetch(r.file, *r.key, b.ref());
      }
      FCTRecord f = invoice("F1");
      l->fetch(FileId::FCT, primary(FileId::FCT), f.ref());
      EXPECT_TRUE(l->rollback().ok());
    }
    return l;
  }
};

TEST_P(PrefetchTrips, OneRoundTripForTheBatchNoneForTheFetchesAfterItUntilAWrite) {
  auto db = layer();
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
  const long before = db->trips().roundTrips;
  Batch batch;
  FaultyFileLayer faulty(db.get());
  faulty.prefetch(batch.reads());
  EXPECT_EQ(db->trips().roundTrips, before + 1) << "the wrapper passes the batch on";

  PRORecord p = payer("P1");
  ASSERT_TRUE(db->fetch(FileId::PRO, primary(FileId::PRO), p.ref()).ok());
  EXPECT_EQ(p.RAZONSOCIAL.raw(), "Primero");
  PRORecord none = payer("P9");
  EXPECT_EQ(db->fetch(FileId::PRO, primary(FileId::PRO), none.ref()).code, kNotFound);
  CUERecord c = account("1105");
  ASSERT_TRUE(db->fetch(FileId::CUE, primary(FileId::CUE), c.ref()).ok());
  BCORecord b = bank("07");
  ASSERT_TRUE(db->fetch(FileId::BCO, primary(FileId::BCO), b.ref()).ok());
  EXPECT_EQ(b.DESCRIPCION.raw(), "Banco Siete");
  EXPECT_EQ(db->trips().roundTrips, before + 1) << "a fetch named ahead went to the server";

  // Reads already known are not sent again.
  db->prefetch(batch.reads());
  EXPECT_EQ(db->trips().roundTrips, before + 1);

  // The account written is read again; the others stay known.
  c.DESCRIPCION = "Caja menor";
  ASSERT_TRUE(db->update(FileId::CUE, c.cref()).ok());
  const long written = db->trips().roundTrips;
  c = account("1105");
  ASSERT_TRUE(db->fetch(FileId::CUE, primary(FileId::CUE), c.ref()).ok());
  EXPECT_EQ(c.DESCRIPCION.raw(), "Caja menor");
  EXPECT_EQ(db->trips().roundTrips, written + 1);
  ASSERT_TRUE(db->fetch(FileId::PRO, primary(FileId::PRO), p.ref()).ok());
  EXPECT_EQ(db->trips().roundTrips, written + 1);
  ASSERT_TRUE(db->rollback().ok());

  // Outside a transaction nothing is read ahead.
  const long outside = db->trips().roundTrips;
  db->prefetch(batch.reads());
  EXPECT_EQ(db->trips().roundTrips, outside);
  ASSERT_TRUE(db->fetch(FileId::PRO, primary(FileId::PRO), p.ref()).ok());
  EXPECT_EQ(db->trips().roundTrips, outside + 1);
}

TEST_P(PrefetchTrips, ALockedRowIsReadAheadWhenHeldOrTakenAndAWriteOfItIsReadBack) {
  auto db = layer();
  ASSERT_NE(db, nullptr);
  // The begin goes with the first statement; a rollback before any costs nothing.
  const long start = db->trips().roundTrips;
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
  ASSERT_TRUE(db->rollback().ok());
  EXPECT_EQ(db->trips().roundTrips, start);

  // The invoices are one of the transaction's files here: their rows are locked when read.
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
  FCTRecord keyF1 = invoice("F1");
  const std::vector<KeyedRead> f1{{FileId::FCT, &primary(FileId::FCT), keyF1.cref()}};
  const long before = db->trips().roundTrips;
  db->prefetch(f1);
  EXPECT_EQ(db->trips().roundTrips, before) << "a row not held yet is not read ahead";
  FCTRecord f = invoice("F1");
  ASSERT_TRUE(db->fetch(FileId::FCT, primary(FileId::FCT), f.ref()).ok());
  f.ACUM_PAG = 30;
  ASSERT_TRUE(db->update(FileId::FCT, f.cref()).ok());

  // Held and written: the fetch after the write is answered with what was written.
  const long held = db->trips().roundTrips;
  db->prefetch(f1);
  f = invoice("F1");
  ASSERT_TRUE(db->fetch(FileId::FCT, primary(FileId::FCT), f.ref()).ok());
  EXPECT_EQ(f.ACUM_PAG, 30);
  EXPECT_DOUBLE_EQ(f.VR_TOTAL, 100);
  EXPECT_EQ(db->trips().roundTrips, held);
  ASSERT_TRUE(db->commit().ok()) << db->errorText();
  EXPECT_EQ(raw("SELECT ACUM_PAG FROM FCT WHERE CNSFCT = 'F1'")[1][0], "30");

  // Taken ahead: the read ahead holds the row (another run waits for it), and the fetch after
  // it costs nothing.
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
  const std::vector<KeyedRead> taken{{FileId::FCT, &primary(FileId::FCT), keyF1.cref(), true}};
  const long ahead = db->trips().roundTrips;
  db->prefetch(taken);
  EXPECT_EQ(db->trips().roundTrips, ahead + 1);
  f = invoice("F1");
  ASSERT_TRUE(db->fetch(FileId::FCT, primary(FileId::FCT), f.ref()).ok());
  EXPECT_EQ(f.ACUM_PAG, 30);
  EXPECT_EQ(db->trips().roundTrips, ahead + 1);
  auto other = openPostgresLayer(url_);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->begin(receiptFiles(), std::chrono::milliseconds(50)).ok());
  FCTRecord g = invoice("F1");
  EXPECT_EQ(other->fetch(FileId::FCT, primary(FileId::FCT), g.ref()).code, kBusy);
  ASSERT_TRUE(other->rollback().ok());
  ASSERT_TRUE(db->rollback().ok());
}

TEST_P(PrefetchTrips, ALockTakenAheadThatWaitsTooLongFailsTheTransactionAsItsFetchWould) {
  auto db = layer();
  ASSERT_NE(db, nullptr);
  auto other = openPostgresLayer(url_);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->begin(receiptFiles(), kWait).ok());
  FCTRecord held = invoice("F1");
  ASSERT_TRUE(other->fetch(FileId::FCT, primary(FileId::FCT), held.ref()).ok());

  ASSERT_TRUE(db->begin(receiptFiles(), std::chrono::milliseconds(50)).ok());
  FCTRecord keyF1 = invoice("F1");
  PRORecord keyP1 = payer("P1");
  db->prefetch(std::vector<KeyedRead>{{FileId::PRO, &primary(FileId::PRO), keyP1.cref()},
                                      {FileId::FCT, &primary(FileId::FCT), keyF1.cref(), true}});
  FCTRecord f = invoice("F1");
  const Status busy = db->fetch(FileId::FCT, primary(FileId::FCT), f.ref());
  EXPECT_EQ(busy.code, kBusy);
  EXPECT_NE(busy.message.find("FCT"), std::string::npos) << busy.message;
  PRORecord p = payer("P1");
  EXPECT_EQ(db->fetch(FileId::PRO, primary(FileId::PRO), p.ref()).code, kBusy)
      << "the transaction is over";
  EXPECT_FALSE(db->commit().ok());
  ASSERT_TRUE(other->rollback().ok());
  // The next transaction starts afresh.
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
  f = invoice("F1");
  EXPECT_TRUE(db->fetch(FileId::FCT, primary(FileId::FCT), f.ref()).ok()) << db->errorText();
  ASSERT_TRUE(db->rollback().ok());
}

TEST_P(PrefetchTrips, AStatementNamedAheadAnswersTheSetSqlAfterIt) {
  auto db = layer();
  ASSERT_NE(db, nullptr);
  const std::string payers = "SELECT * FROM PRO  WHERE PRO.IDTERCERO = 'P1'";
  // Prepared once, as a run's first receipt does.
  ASSERT_TRUE(db->setSql(FileId::PRO, payers).ok()) << db->errorText();
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
  Batch batch;
  const std::vector<StatementRead> statements{{FileId::PRO, payers}};
  const long before = db->trips().roundTrips;
  db->prefetch(batch.reads(), statements);
  EXPECT_EQ(db->trips().roundTrips, before + 1);
  // The same statement spaced otherwise is the same read.
  ASSERT_TRUE(db->setSql(FileId::PRO, "SELECT * FROM PRO WHERE PRO.IDTERCERO = 'P1'").ok());
  PRORecord p;
  ASSERT_TRUE(db->next(FileId::PRO, p.ref()).ok());
  EXPECT_EQ(p.RAZONSOCIAL.raw(), "Primero");
  EXPECT_EQ(db->next(FileId::PRO, p.ref()).code, kNoRow);
  EXPECT_EQ(db->trips().roundTrips, before + 1);

  // A statement that reads nothing is not run ahead: it runs once, when it is set.
  raw("INSERT INTO CUE (COMPANIA, CUENTA, DESCRIPCION) VALUES ('01', '9999', 'Otra')");
  const std::string removal = "DELETE FROM CUE WHERE CUE.CUENTA = '9999'";
  const std::vector<StatementRead> write{{FileId::CUE, removal}};
  db->prefetch({}, write);
  EXPECT_EQ(raw("SELECT count(*) FROM CUE WHERE CUENTA = '9999'")[1][0], "1");
  ASSERT_TRUE(db->rollback().ok());
}

TEST_P(PrefetchTrips, AnAddOfAHeldKeyFoundMissingGoesWithTheCommit) {
  auto db = layer();
  ASSERT_NE(db, nullptr);
  RowLocks locks;
  locks.heldKeys = {FileId::MBC};
  db->setRowLocks(locks);
  auto movement = [](const std::string& key) {
    MBCRecord m;
    m.COMPANIA = "01";
    m.CNSMBC = key;
    m.CNSCIG = key.substr(3);
    return m;
  };
  MBCRecord r1 = movement("CI-R1"), r2 = movement("CI-R2");
  // Its statements prepared first, so that what is counted is what a receipt costs.
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
  ASSERT_TRUE(db->add(FileId::MBC, r1.cref()).ok()) << db->errorText();
  ASSERT_TRUE(db->rollback().ok());
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
  db->prefetch(std::vector<KeyedRead>{{FileId::MBC, &primary(FileId::MBC), r1.cref(), true}});
  const long read = db->trips().roundTrips;
  ASSERT_TRUE(db->add(FileId::MBC, r1.cref()).ok()) << db->errorText();
  EXPECT_EQ(db->trips().roundTrips, read) << "found missing: sent with the commit";
  ASSERT_TRUE(db->add(FileId::MBC, r2.cref()).ok()) << db->errorText();
  EXPECT_EQ(db->trips().roundTrips, read + 1) << "never read: sent at once";
  ASSERT_TRUE(db->commit().ok()) << db->errorText();
  EXPECT_EQ(raw("SELECT count(*) FROM MBC WHERE CNSMBC IN ('CI-R1', 'CI-R2')")[1][0], "2");

  // A row added by something else after the read: the commit is refused and says which
  // file, not as a duplicate for the caller to resolve; nothing of the transaction stays.
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
  MBCRecord r3 = movement("CI-R3");
  db->prefetch(std::vector<KeyedRead>{{FileId::MBC, &primary(FileId::MBC), r3.cref(), true}});
  raw("INSERT INTO MBC (COMPANIA, CNSMBC, CNSCIG) VALUES ('01', 'CI-R3', 'AJENO')");
  ASSERT_TRUE(db->add(FileId::MBC, r3.cref()).ok());
  CBTNRecord n;
  n.COMPANIA = "01";
  n.COMPROBANTE = "CI";
  n.CONSECUTIVO = 7;
  const Status later = db->add(FileId::CBTN, n.cref());
  EXPECT_EQ(later.code, kDatabaseError);
  EXPECT_NE(later.message.find("MBC"), std::string::npos) << later.message;
  const Status commit = db->commit();
  EXPECT_EQ(commit.code, kDatabaseError);
  EXPECT_NE(commit.message.find("MBC"), std::string::npos) << commit.message;
  EXPECT_EQ(raw("SELECT CNSCIG FROM MBC WHERE CNSMBC = 'CI-R3'")[1][0], "AJENO");
  EXPECT_EQ(raw("SELECT count(*) FROM CBTN")[1][0], "0");
}

TEST_P(PrefetchTrips, AReadThatFailsIsNotKeptAndTheTransactionGoesOn) {
  auto db = layer();
  ASSERT_NE(db, nullptr);
  // The bank's prepared read no longer matches its table: executing it fails.
  raw("ALTER TABLE BCO ALTER COLUMN DESCRIPCION TYPE text");
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
  Batch batch;
  db->prefetch(batch.reads());
  const long after = db->trips().roundTrips;

  // Named before the bank, the payer was read; the transaction goes on; the bank's fetch
  // goes to the server and gets its own status.
  PRORecord p = payer("P1");
  ASSERT_TRUE(db->fetch(FileId::PRO, primary(FileId::PRO), p.ref()).ok()) << db->errorText();
  EXPECT_EQ(db->trips().roundTrips, after);
  CBTNRecord n;
  n.COMPANIA = "01";
  n.COMPROBANTE = "CI";
  n.CONSECUTIVO = 1;
  EXPECT_TRUE(db->add(FileId::CBTN, n.cref()).ok()) << db->errorText();
  const long added = db->trips().roundTrips;
  BCORecord b = bank("07");
  EXPECT_EQ(db->fetch(FileId::BCO, primary(FileId::BCO), b.ref()).code, kDatabaseError);
  EXPECT_EQ(db->trips().roundTrips, added + 1);
  EXPECT_TRUE(db->rollback().ok());
}

// The numbering and the balances: a key read and found missing is locked all the same, so a
// second run reading it waits and then finds the row the first one added with its commit.
TEST_P(PrefetchTrips, AKeyFoundMissingIsLockedAndItsAddGoesWithTheCommit) {
  auto db = layer();
  ASSERT_NE(db, nullptr);
  RowLocks locks;
  locks.keyLocks = {FileId::CBTN};
  db->setRowLocks(locks);
  auto other = openPostgresLayer(url_);
  ASSERT_NE(other, nullptr);
  other->setRowLocks(locks);
  auto numbering = [] {
    CBTNRecord n;
    n.COMPANIA = "01";
    n.COMPROBANTE = "CI";
    return n;
  };
  // Its add prepared first, so that what is counted is what a receipt costs.
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
  ASSERT_TRUE(db->add(FileId::CBTN, numbering().cref()).ok()) << db->errorText();
  ASSERT_TRUE(db->rollback().ok());
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "read ahead" : "fetched");
    raw("DELETE FROM CBTN");
    ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
    CBTNRecord n = numbering();
    if (ahead) {
      db->prefetch(std::vector<KeyedRead>{{FileId::CBTN, &primary(FileId::CBTN), n.cref(), true}});
    }
    ASSERT_EQ(db->fetch(FileId::CBTN, primary(FileId::CBTN), n.ref()).code, kNotFound);
    ASSERT_TRUE(other->begin(receiptFiles(), std::chrono::milliseconds(50)).ok());
    CBTNRecord seen = numbering();
    EXPECT_EQ(other->fetch(FileId::CBTN, primary(FileId::CBTN), seen.ref()).code, kBusy);
    ASSERT_TRUE(other->rollback().ok());

    const long before = db->trips().roundTrips;
    n.CONSECUTIVO = 1;
    ASSERT_TRUE(db->add(FileId::CBTN, n.cref()).ok()) << db->errorText();
    EXPECT_EQ(db->trips().roundTrips, before) << "sent with the commit";
    ASSERT_TRUE(db->commit().ok()) << db->errorText();
    ASSERT_TRUE(other->begin(receiptFiles(), kWait).ok());
    seen = numbering();
    ASSERT_TRUE(other->fetch(FileId::CBTN, primary(FileId::CBTN), seen.ref()).ok());
    EXPECT_EQ(seen.CONSECUTIVO, 1);
    ASSERT_TRUE(other->rollback().ok());
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, PrefetchTrips, ::testing::Values("postgresql"), backendName);

}  // namespace
}  // namespace ech31::testing
