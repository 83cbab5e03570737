// A small receipt database for the accounting tests: one company, one payer, one deposit
// account and receipt R1 paying two invoices (F1 names its receivable account, F2 takes the
// payer's). Each fixture is a fresh SQLite file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/date_time.h"
#include "data/money.h"
#include "host/accounting/accounting.h"
#include "host/dictionary/dictionary.h"
#include "host/dictionary/file_layer.h"

namespace ech31::testing {

// The files named to the file layer when begin opens a receipt's transaction.
inline constexpr std::array<FileId, 13> kReceiptFiles = {
    FileId::CIG, FileId::CIGD, FileId::CIGH, FileId::MBC,  FileId::MBCD, FileId::SBC, FileId::MCP,
    FileId::MCH, FileId::SAC,  FileId::FCT,  FileId::CBTN, FileId::GCSP, FileId::GCSS};

// Lets a test change what a fetch returns (values the database itself cannot hold, e.g. NaN),
// act before an add (`beforeAdd`), counts the fetches and statements of each file and keeps the
// files written, in order ("add CBTN",
// ...).
class FetchHook : public FileLayerWrapper {
 public:
  using FileLayerWrapper::FileLayerWrapper;
  // Runs after a successful fetch and gets the caller's own buffer, so a change made here is what
  // the code under test sees. Leave it unset for plain fetches.
  std::function<void(FileId, RecordRef)> afterFetch;
  // Entries are made before the write is passed on, so a refused write is listed too.
  std::vector<std::string> writes;
  std::map<std::string, int> fetches;     // by file label
  std::map<std::string, int> statements;  // setSql, by file label
  // Counts statements, not rows: one SELECT that returns two detail rows counts as 1.
  Status setSql(FileId f, std::string_view s) override {
    ++statements[fileLabel(f)];
    return FileLayerWrapper::setSql(f, s);
  }
  Status fetch(FileId f, const KeyDesc& k, RecordRef b) override {
    ++fetches[fileLabel(f)];
    Status st = FileLayerWrapper::fetch(f, k, b);
    if (st.ok() && afterFetch) afterFetch(f, b);
    return st;
  }
  // Runs before the row reaches the database, which lets a test slip in a competing row first.
  // Such a row must go through the wrapped layer directly, or this function would be called again
  // from inside itself.
  std::function<void(FileId)> beforeAdd;
  Status add(FileId f, ConstRecordRef b) override {
    if (beforeAdd) beforeAdd(f);
    // RRU holds the log messages; leaving them out keeps the list to the accounting rows, whatever
    // gets logged.
    if (f != FileId::RRU) writes.push_back(std::string("add ") + fileLabel(f));
    return FileLayerWrapper::add(f, b);
  }
  Status update(FileId f, ConstRecordRef b) override {
    writes.push_back(std::string("update ") + fileLabel(f));
    return FileLayerWrapper::update(f, b);
  }
};

// Calls pass from the dictionary to the hook and on to the SQLite layer. The helpers below take
// the same path, so their own reads and writes are counted as well: clear the hook's lists just
// before the call to be measured. Everything is public because some tests create the fixture by
// hand and call SetUp and TearDown themselves.
class AccountingDb : public ::testing::Test {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/ech31_accounting_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = tmpl;
    // mkstemp is used for its unique name; the empty file it makes is removed so that initDatabase
    // starts from no file at all.
    std::filesystem::remove(path_);
    bool created = false;
    Status st = initDatabase("sqlite:" + path_, created);
    ASSERT_TRUE(st.ok()) << st.message;
    layer_ = connectFileLayer("sqlite:" + path_, st);
    ASSERT_TRUE(layer_) << st.message;
    // The hook keeps a plain pointer to the layer and the dictionary one to the hook, so they are
    // built in this order and released in the reverse one.
    hook_ = std::make_unique<FetchHook>(layer_.get());
    dict_ = std::make_unique<Dictionary>(hook_.get());
    for (int f = 0; f < kAllFiles; ++f) {
      ASSERT_TRUE(layer_->use(static_cast<FileId>(f)).ok()) << fileLabel(static_cast<FileId>(f));
    }
    lib_ = makeAccounting();
    seed();
  }
  // Users go before what they point to, and the connection is closed before its files are removed.
  // SQLite may leave side files next to the database; removing one that does not exist is no
  // error.
  void TearDown() override {
    dict_.reset();
    hook_.reset();
    layer_.reset();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::filesystem::remove(path_ + suffix);
    }
  }

  Dictionary& dict() { return *dict_; }
  FileLayer& files() { return dict_->files(); }

  template <typename Rec>
  void put(FileId f, const Rec& r) {
    Status st = files().add(f, r.cref());
    ASSERT_TRUE(st.ok()) << fileLabel(f) << ": " << st.message;
  }
  template <typename Rec>
  void change(FileId f, const Rec& r) {
    Status st = files().update(f, r.cref());
    ASSERT_TRUE(st.ok()) << fileLabel(f) << ": " << st.message;
  }
  // The record serves as key and as result: the caller fills the key fields of its copy and the
  // fetch completes the rest. keyIndex picks the key of the layout, 0 being the first; 1 is used
  // to find a movement or voucher header by its receipt. A missing row is a non-fatal failure, so
  // the test goes on.
  template <typename Rec>
  Rec get(FileId f, Rec key, size_t keyIndex = 0) {
    Status st = files().fetch(f, Rec::layout().keys[keyIndex], key.ref());
    EXPECT_TRUE(st.ok()) << fileLabel(f) << ": " << st.message;
    return key;
  }
  // Same lookup as get, but a missing row is a normal answer and not a test failure.
  template <typename Rec>
  bool exists(FileId f, Rec key, size_t keyIndex = 0) {
    return files().fetch(f, Rec::layout().keys[keyIndex], key.ref()).ok();
  }

  // Every row of `table` (SELECT * FROM table [WHERE ...]).
  template <typename Rec>
  std::vector<Rec> rows(FileId f, const std::string& where = "") {
    std::vector<Rec> out;
    Status st = files().setSql(
        f, std::string("SELECT * FROM ") + fileLabel(f) + (where.empty() ? "" : " WHERE " + where));
    EXPECT_TRUE(st.ok()) << st.message;
    for (;;) {
      Rec r;
      if (!files().next(f, r.ref()).ok()) break;
      out.push_back(r);
    }
    return out;
  }
  // Reading these after a rollback works, as the tests expect log messages to remain when the
  // receipt's own writes are undone.
  std::vector<std::string> logLines() {
    std::vector<std::string> out;
    for (const auto& r : rows<RRURecord>(FileId::RRU)) out.push_back(r.MENSAJE.trimmed());
    return out;
  }

  void begin() {
    Status st = files().begin(kReceiptFiles, std::chrono::milliseconds(1000));
    ASSERT_TRUE(st.ok()) << st.message;
  }
  void commit() { ASSERT_TRUE(files().commit().ok()); }
  void rollback() { ASSERT_TRUE(files().rollback().ok()); }

  // The same account that seed stores in BCT and addReceipt writes in the details; tests of bad
  // accounts change one field of it.
  DtoGroup depositDto() const {
    DtoGroup dto;
    dto.CLASE = "C";
    dto.BANCO = "07";
    dto.SUCURSAL = "001";
    dto.CTA_BCO = "123-456";
    return dto;
  }

  // CONT_CIG for `key` as the procedure calls it.
  uint8_t post(const std::string& key, DtoGroup& dto, Queue<QMCHEntry>& qmch) {
    // The queue holds just this receipt. Result 0 means posted, with the number in dto.N_CBTE and
    // the voucher lines in qmch; 1 means refused.
    Queue<QCIGEntry> qcig;
    QCIGEntry e;
    e.CNSCIG = key;
    qcig.append(e);
    return lib_->CONT_CIG(dict(), qcig, qmch, dto);
  }
  uint8_t post(const std::string& key) {
    DtoGroup dto = depositDto();
    Queue<QMCHEntry> qmch;
    return post(key, dto, qmch);
  }

  // The receipt in dict.CIG and CREAR_MBC, as the procedure calls it.
  uint8_t bankMovement(const std::string& key) {
    // CREAR_MBC works from the receipt in the dictionary's buffer. Clearing and fetching it anew
    // brings in the voucher number that a posting in the same transaction has just stored.
    dict().CIG.clear();
    dict().CIG.CNSCIG = key;
    EXPECT_TRUE(dict().fetch(FileId::CIG, "CIGLLAVE0"));
    return lib_->CREAR_MBC(dict(), "1", 0);
  }

  // value is not compared with the sum of the details, nor are the invoices looked up, so tests
  // can build receipts that do not add up or name an unknown invoice. The two dates differ on
  // purpose: the voucher is expected on 5 March and the bank movement on 6 March.
  void addReceipt(const std::string& key, double value,
                  const std::vector<std::pair<std::string, double>>& details) {
    CIGRecord cig;
    cig.COMPANIA = "01";
    cig.CNSCIG = key;
    cig.IDTERCERO = "T1";
    cig.FECHA.day = *dayNumber(2021, 3, 5);
    cig.FCHCONSIGNA.day = *dayNumber(2021, 3, 6);
    cig.VALOR = value;
    cig.NRO_ORDEN = "OR-" + key;
    put(FileId::CIG, cig);
    for (const auto& [fct, v] : details) {
      CIGDRecord d;
      d.CNSCIG = key;
      d.CNSFCT = fct;
      d.N_FACTURA = "FV-" + fct;
      d.BANCO = "07";
      d.SUCURSAL = "001";
      d.CTA_BCO = "123-456";
      d.N_CHEQUE = "CH-" + fct;
      d.BANCOT = "13";
      d.CTA_BCOT = "999-1";
      d.VALOR = v;
      put(FileId::CIGD, d);
    }
  }
  // An empty account makes the posting use the payer's. What may still be paid is total less paid.
  void addInvoice(const std::string& cnsfct, const std::string& account, double total,
                  double paid) {
    FCTRecord f;
    f.CNSFCT = cnsfct;
    f.COMPANIA = "01";
    f.N_FACTURA = "FV-" + cnsfct;
    f.IDTERCERO = "T1";
    f.CUENTA = account;
    f.VR_TOTAL = total;
    f.ACUM_PAG = paid;
    put(FileId::FCT, f);
  }
  void addAccount(const std::string& account) {
    CUERecord c;
    c.COMPANIA = "01";
    c.CUENTA = account;
    c.DESCRIPCION = "CUENTA " + account;
    put(FileId::CUE, c);
  }

  // R1 pays F1 in full (100000.25) and 50000.25 of the 70000 still open on F2, 150000.50 in all.
  // The tests' expected figures rest on these amounts.
  void seed() {
    PRORecord p;
    p.IDTERCERO = "T1";
    p.RAZONSOCIAL = "CLIENTE UNO";
    p.CUENTA_CXC = "130510";
    put(FileId::PRO, p);
    BCTRecord b;
    b.COMPANIA = "01";
    b.BANCO = "07";
    b.SUCURSAL = "001";
    b.CTA_BCO = "123-456";
    b.CUENTA = "111005";
    put(FileId::BCT, b);
    for (const char* a : {"111005", "130505", "130510"}) addAccount(a);
    addInvoice("F1", "130505", 100000.25, 0);
    addInvoice("F2", "", 80000, 10000);
    addReceipt("R1", 150000.50, {{"F1", 100000.25}, {"F2", 50000.25}});
  }

  std::string path_;
  // Members are destroyed in reverse order of declaration, so the layer outlives the hook and
  // dictionary that point to it even if TearDown is not reached.
  std::unique_ptr<FileLayer> layer_;
  std::unique_ptr<FetchHook> hook_;
  std::unique_ptr<Dictionary> dict_;
  std::unique_ptr<Accounting> lib_;
};

}  // namespace ech31::testing
