// The test harness of the procedure: a fresh SQLite database per test with the dictionary
// of every thread over it (through a FaultyFileLayer), the fakes installed as the services, a
// memory journal, and helpers to seed receipts and read back what a run left.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/shared_values.h"
#include "host/dictionary/dictionary.h"
#include "platform/journal/journal.h"
#include "tests/support/recording_printer.h"
#include "tests/voucher/fakes/fake_services.h"
#include "tests/voucher/fakes/fault_plan.h"
#include "voucher/ech31.h"
#include "voucher/run_summary.h"
#include "voucher/services.h"

namespace ech31::testing {

// The database a thread's dictionary connects to; empty: the harness's own.
inline thread_local std::string tDatabaseOverride;

// The defaults alone make a complete receipt on the standard data, where company 01 and payer
// 900100 are both seeded, so a test changes just the fields it is about. A year of 0 seeds a
// receipt whose date is day 0.
struct ReceiptSeed {
  std::string key = "R1";
  std::string company = "01";
  std::string payer = "900100";
  double amount = 12345.67;
  int year = 2021, month = 3, day = 5;
  std::string nCbte = "RC-0001";
  std::string sinContab;
  std::string generado;  // "1": generated already (what a reprint needs)
  std::string observations;
  std::string comprobante = "CI";
  std::string documento = "00000001";
  std::string nroOrden = "ORD-1";
};

// The defaults fit ReceiptSeed and the standard data: key R1, bank 07 with its branch 001, and
// cheque bank 13, which is seeded as a bank but has no branch.
struct DetailSeed {
  std::string key = "R1";
  std::string invoice = "F1";    // CNSFCT
  std::string number = "FAC-1";  // N_FACTURA
  std::string bank = "07", branch = "001", account = "123-45", cheque = "CH-9";
  std::string chequeBank = "13", chequeAccount = "555-1", tablacns;
  double value = 100;
};

// Ties one test to its own folder, database and fakes. The constructor points the dictionary
// factory, the journal and the services at members of this object, so only one harness may be
// alive at a time and it must outlive the threads of a run. A test then seeds rows, sets faults or
// scripted answers, calls setQueue and run, and reads back the fakes and the database.
class Harness {
 public:
  Harness() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ech31-test-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    url = dir + "/datos.db";
    seedDatabase(url);
    Dictionary::setFactory([this](Status& s) -> std::unique_ptr<Dictionary> {
      // Looked up when a dictionary is created, on the thread creating it, so a thread must set
      // its override before its dictionary is made.
      const std::string& target = tDatabaseOverride.empty() ? url : tDatabaseOverride;
      auto layer = connectFileLayer(target, s);
      if (!layer) return nullptr;
      auto faulty = std::make_unique<FaultyFileLayer>(std::move(layer));
      // The layers of all threads ask the same Faults, so its counts run across threads: a begin
      // on one thread and then one on another are calls 1 and 2.
      faulty->setRule(faults.rule());
      return std::make_unique<Dictionary>(std::move(faulty));
    });
    Dictionary::resetThisThread();
    setJournal(&journal);
    Services s;
    s.accounting = &accounting;
    s.environment = &environment;
    s.messages = &messages;
    s.windows = &windows;
    s.reports = &reports;
    s.previews = &previews;
    s.printer = &printer;
    s.workDir = dir;
    installServices(s);
    shared()([](SharedValues& v) {
      v = SharedValues{};
      v.QTV.USUARIO = "demo";
      v.QTV.APLICACION = "TESORERIA";
      v.GLO.USUARIO = "demo";
      v.GLO.CIAUSR = "01";
    });
    threadGlobals() = ThreadGlobals{};
    environment.tmpfile = dir + "/salida";
    addStandardData();
  }
  ~Harness() {
    // This body runs before the members are destroyed, so the journal and the services are taken
    // out of use while the objects they point at still exist.
    setJournal(nullptr);
    Dictionary::resetThisThread();
    installServices(Services{});
    std::error_code ec;
    // The seeding connections in seeds_ are still open here; POSIX lets files in use be removed. A
    // failure goes into ec instead of being thrown out of the destructor.
    std::filesystem::remove_all(dir, ec);
  }

  // Creates the tables of `path` and opens a seeding connection on it.
  void seedDatabase(const std::string& path) {
    bool created = false;
    Status s = initDatabase(path, created);
    ASSERT_TRUE(s.ok()) << s.message;
    // This connection has no FaultyFileLayer, so seeding and reading back neither meet the
    // injected faults nor add to their counts.
    auto layer = connectFileLayer(path, s);
    ASSERT_TRUE(layer) << s.message;
    for (int i = 0; i < kAllFiles; ++i) {
      layer->open(static_cast<FileId>(i));
      layer->use(static_cast<FileId>(i));
    }
    seeds_[path] = std::move(layer);
    // The first database seeded, the harness's own, becomes the default. Later ones are reached
    // through seedFor, which throws for a path that was not seeded.
    if (!seed) seed = seeds_[path].get();
  }
  FileLayer& seedFor(const std::string& path) { return *seeds_.at(path); }

  // A null `where` means the harness's own database. A failed ASSERT leaves only this function:
  // the test is marked as failed but goes on.
  template <typename Rec>
  void add(FileId f, const Rec& r, FileLayer* where = nullptr) {
    Status s = (where ? where : seed)->add(f, r.cref());
    ASSERT_TRUE(s.ok()) << fileLabel(f) << ": " << s.message;
  }

  // Company, payer, banks, branch, accounts and concepts used by most tests.
  void addStandardData(FileLayer* where = nullptr) {
    EPRRecord epr;
    epr.COMPANIA = "01";
    epr.RAZON = "Tesorería Central S.A.";
    epr.NIT = "800123456-7";
    epr.DIRECCION = "Calle 10 # 20-30";
    epr.TELEFONO = "555 1234";
    add(FileId::EPR, epr, where);
    for (const char* payer : {"900100", "900200"}) {
      PRORecord pro;
      pro.IDTERCERO = payer;
      pro.RAZONSOCIAL = std::string("Cliente ") + payer;
      pro.NIT = payer;
      add(FileId::PRO, pro, where);
    }
    for (auto [code, name] : {std::pair{"07", "Banco de Occidente"}, {"13", "Banco Popular"}}) {
      BCORecord bco;
      bco.BANCO = code;
      bco.DESCRIPCION = name;
      add(FileId::BCO, bco, where);
    }
    // Only bank 07 gets a branch. Bank 13 has a name but no branch row, so it serves for cheque
    // banks and for branch checks that must find nothing.
    BCURecord bcu;
    bcu.BANCO = "07";
    bcu.SUCURSAL = "001";
    bcu.DESCRIPCION = "Centro";
    add(FileId::BCU, bcu, where);
    for (auto [code, name] : {std::pair{"1105", "Caja general"},
                              {"1110", "Bancos"},
                              {"1305", "Clientes nacionales"},
                              {"4135", "Ventas"}}) {
      CUERecord cue;
      cue.COMPANIA = "01";
      cue.CUENTA = code;
      cue.DESCRIPCION = name;
      add(FileId::CUE, cue, where);
      IPFRecord ipf;
      ipf.COMPANIA = "01";
      ipf.IMPUTACION = code;
      ipf.DESCRIPCION = std::string("Concepto ") + name;
      add(FileId::IPF, ipf, where);
    }
  }

  void addReceipt(const ReceiptSeed& r, FileLayer* where = nullptr) {
    CIGRecord cig;
    cig.COMPANIA = r.company;
    cig.CNSCIG = r.key;
    cig.N_CBTE = r.nCbte;
    cig.IDTERCERO = r.payer;
    cig.FECHA.day = r.year ? dayNumber(r.year, r.month, r.day).value_or(0) : 0;
    cig.FCHCONSIGNA = cig.FECHA;
    cig.VALOR = r.amount;
    cig.NRO_ORDEN = r.nroOrden;
    cig.OBSERVACIONES = r.observations;
    cig.COMPROBANTE = r.comprobante;
    cig.DOCUMENTO = r.documento;
    cig.SIN_CONTAB = r.sinContab;
    cig.GENERADO = r.generado;
    add(FileId::CIG, cig, where);
  }
  void addDetail(const DetailSeed& d, FileLayer* where = nullptr) {
    CIGDRecord row;
    row.CNSCIG = d.key;
    row.CNSFCT = d.invoice;
    row.N_FACTURA = d.number;
    row.BANCO = d.bank;
    row.SUCURSAL = d.branch;
    row.CTA_BCO = d.account;
    row.N_CHEQUE = d.cheque;
    row.BANCOT = d.chequeBank;
    row.CTA_BCOT = d.chequeAccount;
    row.TABLACNS = d.tablacns;
    row.VALOR = d.value;
    add(FileId::CIGD, row, where);
  }
  void addInvoice(const std::string& cnsfct, const std::string& number, double total, double paid) {
    FCTRecord f;
    f.CNSFCT = cnsfct;
    f.COMPANIA = "01";
    f.N_FACTURA = number;
    f.IDTERCERO = "900100";
    f.VR_TOTAL = total;
    f.ACUM_PAG = paid;
    add(FileId::FCT, f);
  }
  void addImputation(const std::string& key, int item, const std::string& code, double value,
                     const std::string& tipo, const std::string& detail) {
    CIGHRecord h;
    h.CNSCIG = key;
    h.ITEM = item;
    h.IMPUTACION = code;
    h.VALOR = value;
    h.TIPO = tipo;
    h.DETALLE = detail;
    add(FileId::CIGH, h);
  }

  void setQueue(const std::vector<std::string>& keys) {
    shared()([&](SharedValues& v) {
      v.GLO.QGCIG.free();
      for (const auto& k : keys) v.GLO.QGCIG.append(QGCIGEntry{k});
    });
  }

  // Runs ECH31 on this thread and returns GlobalResponse.
  int run() {
    // A response of 1 does not mean that each receipt went through: the failure of a single
    // receipt shows in errorLog and lastRunSummary.
    ECH31();
    return threadGlobals().GlobalResponse;
  }

  // Gives the messages in order of ID, trimmed. The loop ends at the first `next` that is not ok,
  // so an empty table gives an empty list.
  std::vector<std::string> errorLog(FileLayer* where = nullptr) {
    FileLayer& l = where ? *where : *seed;
    std::vector<std::string> lines;
    l.setSql(FileId::RRU, "SELECT * FROM RRU ORDER BY ID");
    RRURecord r;
    while (l.next(FileId::RRU, r.ref()).ok()) lines.push_back(r.MENSAJE.trimmed());
    return lines;
  }
  // Looks the receipt up by CNSCIG, the only field filled beforehand. The status of the fetch is
  // not reported, so pass a key that was seeded.
  CIGRecord receipt(const std::string& key, FileLayer* where = nullptr) {
    CIGRecord c;
    c.CNSCIG = key;
    (where ? where : seed)->fetch(FileId::CIG, CIGRecord::layout().keys[0], c.ref());
    return c;
  }
  std::vector<nlohmann::json> events(const std::string& name) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : journal.events())
      if (e.value("event", "") == name) out.push_back(e);
    return out;
  }

  std::string dir, url;
  Faults faults;
  FakeAccounting accounting;
  FakeEnvironment environment;
  RecordingMessageBox messages;
  RecordingWindows windows;
  RecordingReports reports;
  FakePreviews previews;
  RecordingPrinter printer{"Oficina"};
  MemoryJournal journal;
  // Not an owner: it points at a layer held in seeds_, whose unique_ptr keeps that layer at one
  // address as the map grows.
  FileLayer* seed = nullptr;

 private:
  std::map<std::string, std::unique_ptr<FileLayer>> seeds_;
};

}  // namespace ech31::testing
