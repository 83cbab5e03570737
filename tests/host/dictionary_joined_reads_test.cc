// Keyed reads whose keys come from other rows (JoinedRead, FileLayer::prefetch): the fetches
// after them give what they give without them, on both backends; on PostgreSQL the rows found
// come back with the batch's one round trip, a key without a row is asked of the server at its
// fetch, and rows read to be written are locked there.
#include "tests/host/dictionary_fixture.h"
#include "tests/host/postgres_layer.h"

namespace ech31::testing {
namespace {

const std::chrono::milliseconds kWait(1000);

const KeyDesc& primary(FileId f) {
  return fileLayout(f).keys[0];
}

FCTRecord invoice(const std::string& key) {
  FCTRecord f;
  f.CNSFCT = key;
  return f;
}

PRORecord payer(const std::string& id) {
  PRORecord p;
  p.IDTERCERO = id;
  return p;
}

// The receipt R1 pays the invoices F1 and F2 and names the invoice F9, which does not exist;
// its payer P1; the ledger accounts of the invoices.
class JoinedReads : public DatabaseFixture {
 protected:
  void SetUp() override {
    DatabaseFixture::SetUp();
    if (::testing::Test::IsSkipped()) return;
    raw("INSERT INTO CIG (CNSCIG, COMPANIA, IDTERCERO) VALUES ('R1', '01', 'P1')");
    raw("INSERT INTO CIGD (CNSCIG, CNSFCT, VALOR) VALUES ('R1', 'F2', 20)");
    raw("INSERT INTO CIGD (CNSCIG, CNSFCT, VALOR) VALUES ('R1', 'F1', 10)");
    raw("INSERT INTO CIGD (CNSCIG, CNSFCT, VALOR) VALUES ('R1', 'F9', 5)");
    raw("INSERT INTO FCT (CNSFCT, VR_TOTAL, ACUM_PAG, CUENTA) VALUES ('F1', 100, 10, '1305')");
    raw("INSERT INTO FCT (CNSFCT, VR_TOTAL, ACUM_PAG, CUENTA) VALUES ('F2', 200, 0, '1310')");
    raw("INSERT INTO FCT (CNSFCT, VR_TOTAL, ACUM_PAG) VALUES ('F3', 300, 0)");
    raw("INSERT INTO PRO (IDTERCERO, RAZONSOCIAL) VALUES ('P1', 'Primero')");
    raw("INSERT INTO CUE (COMPANIA, CUENTA, DESCRIPCION) VALUES ('01', '1305', 'Clientes')");
    raw("INSERT INTO CUE (COMPANIA, CUENTA, DESCRIPCION) VALUES ('01', '1310', 'Otros')");
  }
  static void openAll(FileLayer& db) {
    for (int i = 0; i < kAllFiles; ++i) ASSERT_TRUE(db.open(static_cast<FileId>(i)).ok());
  }
  // The receipt's invoices (locked when `take`), its payer and the invoices' accounts.
  struct Batch {
    FCTRecord fct;
    PRORecord pro;
    CUERecord cue;
    std::vector<JoinedRead> reads(bool take) {
      return {{FileId::FCT, &primary(FileId::FCT), fct.ref(),
               "SELECT CIGD.CNSFCT FROM CIGD WHERE CIGD.CNSCIG = 'R1'", take},
              {FileId::PRO, &primary(FileId::PRO), pro.ref(),
               "SELECT CIG.IDTERCERO FROM CIG WHERE CIG.CNSCIG = 'R1'"},
              {FileId::CUE, &primary(FileId::CUE), cue.ref(),
               "SELECT CIG.COMPANIA, FCT.CUENTA FROM CIG, CIGD, FCT WHERE CIG.CNSCIG = 'R1' "
               "AND CIGD.CNSCIG = 'R1' AND FCT.CNSFCT = CIGD.CNSFCT"}};
    }
  };
  // Every fetch the batch answers, and the two it does not (F9, never stored, and F3, not
  // named), give what they give without it.
  static void expectFetches(FileLayer& db) {
    for (const auto& [key, paid] : {std::pair<std::string, double>{"F1", 10}, {"F2", 0}}) {
      FCTRecord f = invoice(key);
      ASSERT_TRUE(db.fetch(FileId::FCT, primary(FileId::FCT), f.ref()).ok()) << db.errorText();
      EXPECT_DOUBLE_EQ(f.ACUM_PAG, paid) << key;
    }
    FCTRecord none = invoice("F9");
    none.CUENTA = "de otra";
    EXPECT_EQ(db.fetch(FileId::FCT, primary(FileId::FCT), none.ref()).code, kNotFound);
    EXPECT_TRUE(none.CUENTA.empty());
    FCTRecord f3 = invoice("F3");
    ASSERT_TRUE(db.fetch(FileId::FCT, primary(FileId::FCT), f3.ref()).ok());
    EXPECT_DOUBLE_EQ(f3.VR_TOTAL, 300);
    PRORecord p = payer("P1");
    ASSERT_TRUE(db.fetch(FileId::PRO, primary(FileId::PRO), p.ref()).ok());
    EXPECT_EQ(p.RAZONSOCIAL.raw(), "Primero");
    CUERecord c;
    c.COMPANIA = "01";
    c.CUENTA = "1310";
    ASSERT_TRUE(db.fetch(FileId::CUE, primary(FileId::CUE), c.ref()).ok());
    EXPECT_EQ(c.DESCRIPCION.raw(), "Otros");
  }
};

TEST_P(JoinedReads, FetchesAfterThemGiveWhatTheyGiveWithoutThem) {
  auto db = connectLayer();
  ASSERT_NE(db, nullptr);
  openAll(*db);
  for (const bool take : {false, true}) {
    SCOPED_TRACE(take ? "taken" : "not taken");
    ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
    Batch batch;
    db->prefetch({}, {}, batch.reads(take));
    expectFetches(*db);
    ASSERT_TRUE(db->rollback().ok());
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, JoinedReads, ::testing::Values("sqlite", "postgresql"),
                         backendName);

class JoinedReadTrips : public JoinedReads {};

TEST_P(JoinedReadTrips, RowsFoundCostNoTripAKeyWithoutRowIsAskedAndTakenRowsAreLocked) {
  auto db = openPostgresLayer(url_);
  ASSERT_NE(db, nullptr);
  // Every statement prepared once, so that what is counted is what a receipt costs.
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
  Batch first;
  db->prefetch({}, {}, first.reads(true));
  expectFetches(*db);
  ASSERT_TRUE(db->rollback().ok());

  ASSERT_TRUE(db->begin(receiptFiles(), std::chrono::milliseconds(50)).ok());
  Batch batch;
  const long before = db->trips().roundTrips;
  db->prefetch({}, {}, batch.reads(true));
  EXPECT_EQ(db->trips().roundTrips, before + 1);
  for (const char* key : {"F1", "F2"}) {
    FCTRecord f = invoice(key);
    ASSERT_TRUE(db->fetch(FileId::FCT, primary(FileId::FCT), f.ref()).ok()) << db->errorText();
  }
  PRORecord p = payer("P1");
  ASSERT_TRUE(db->fetch(FileId::PRO, primary(FileId::PRO), p.ref()).ok());
  CUERecord c;
  c.COMPANIA = "01";
  c.CUENTA = "1305";
  ASSERT_TRUE(db->fetch(FileId::CUE, primary(FileId::CUE), c.ref()).ok());
  EXPECT_EQ(db->trips().roundTrips, before + 1) << "a row read with the batch was asked again";
  FCTRecord none = invoice("F9");
  EXPECT_EQ(db->fetch(FileId::FCT, primary(FileId::FCT), none.ref()).code, kNotFound);
  EXPECT_EQ(db->trips().roundTrips, before + 2) << "a key without a row is the server's to say";

  // The invoices are held from the batch on; a row nobody named is not.
  auto other = openPostgresLayer(url_);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->begin(receiptFiles(), std::chrono::milliseconds(50)).ok());
  FCTRecord held = invoice("F2");
  EXPECT_EQ(other->fetch(FileId::FCT, primary(FileId::FCT), held.ref()).code, kBusy);
  ASSERT_TRUE(other->rollback().ok());
  ASSERT_TRUE(other->begin(receiptFiles(), std::chrono::milliseconds(50)).ok());
  FCTRecord free = invoice("F3");
  EXPECT_TRUE(other->fetch(FileId::FCT, primary(FileId::FCT), free.ref()).ok());
  ASSERT_TRUE(other->rollback().ok());
  ASSERT_TRUE(db->rollback().ok());

  // Rows of a file the transaction locks are not read ahead unless taken.
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
  Batch untaken;
  std::vector<JoinedRead> invoices = untaken.reads(false);
  invoices.resize(1);
  const long start = db->trips().roundTrips;
  db->prefetch({}, {}, invoices);
  EXPECT_EQ(db->trips().roundTrips, start);
  ASSERT_TRUE(db->rollback().ok());
}

TEST_P(JoinedReadTrips, ALockThatWaitsTooLongFailsTheTransactionAsTheFetchWould) {
  auto db = openPostgresLayer(url_);
  ASSERT_NE(db, nullptr);
  auto other = openPostgresLayer(url_);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->begin(receiptFiles(), kWait).ok());
  FCTRecord held = invoice("F2");
  ASSERT_TRUE(other->fetch(FileId::FCT, primary(FileId::FCT), held.ref()).ok());

  ASSERT_TRUE(db->begin(receiptFiles(), std::chrono::milliseconds(50)).ok());
  Batch batch;
  db->prefetch({}, {}, batch.reads(true));
  FCTRecord f = invoice("F1");
  const Status busy = db->fetch(FileId::FCT, primary(FileId::FCT), f.ref());
  EXPECT_EQ(busy.code, kBusy);
  EXPECT_NE(busy.message.find("FCT"), std::string::npos) << busy.message;
  EXPECT_FALSE(db->commit().ok());
  ASSERT_TRUE(other->rollback().ok());
  ASSERT_TRUE(db->begin(receiptFiles(), kWait).ok());
  f = invoice("F1");
  EXPECT_TRUE(db->fetch(FileId::FCT, primary(FileId::FCT), f.ref()).ok()) << db->errorText();
  ASSERT_TRUE(db->rollback().ok());
}

INSTANTIATE_TEST_SUITE_P(Backends, JoinedReadTrips, ::testing::Values("postgresql"), backendName);

}  // namespace
}  // namespace ech31::testing
