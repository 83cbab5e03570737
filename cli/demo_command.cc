/*
 * Fills a database with a made-up company, its banks, accounts and payers, and a chosen number of
 * receipts, and prints the receipt keys. runDemo creates the tables, refuses a database that
 * already has the company, writes the logo, and then adds all rows in one transaction. DemoWriter
 * remembers the first failed insert, which decides between rollback and commit. Names and dates
 * follow from the receipt's position, amounts and cheque numbers from one Lcg passed along all
 * receipts, so the order of its draws is part of the data.
 */
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/commands.h"
#include "cli/database.h"
#include "cli/demo_logo.h"
#include "data/date_time.h"
#include "data/money.h"
#include "data/records.h"
#include "host/dictionary/url_display.h"

namespace ech31::cli {
namespace {

constexpr const char* kCompany = "01";

struct BankAccount {
  const char *bank, *branch, *account, *ledger, *description;
};
// Bank and branch pairs must be in kBranches, banks in kBanks and ledger codes in kLedger, as the
// rows written from these tables refer to each other. addReceipt takes these accounts in turn.
constexpr std::array<BankAccount, 3> kAccounts = {{
    {"0001", "001", "110-123456-78", "11100501", "Cuenta corriente Banco Andino Chapinero"},
    {"0002", "010", "230-987654-32", "11100502", "Cuenta corriente Banco del Café El Poblado"},
    {"0003", "020", "415-000321-09", "11200501", "Cuenta de ahorros Banco Solidario Granada"},
}};

struct Named {
  const char *code, *name;
};
constexpr std::array<Named, 5> kBanks = {{{"0001", "Banco Andino"},
                                          {"0002", "Banco del Café"},
                                          {"0003", "Banco Solidario de Colombia"},
                                          {"0004", "Banco Agrario del Llano"},
                                          {"0005", "Corporación Financiera del Caribe"}}};
struct Branch {
  const char *bank, *branch, *name;
};
constexpr std::array<Branch, 7> kBranches = {{{"0001", "001", "Chapinero, Bogotá"},
                                              {"0001", "002", "Centro Internacional, Bogotá"},
                                              {"0002", "010", "El Poblado, Medellín"},
                                              {"0003", "020", "Granada, Cali"},
                                              {"0004", "030", "Villavicencio Centro"},
                                              {"0005", "040", "Bocagrande, Cartagena"},
                                              {"0005", "041", "El Prado, Barranquilla"}}};
// 13050501 and 13050502 are also written as literals in addReceipt; a change of code here has to
// be made there too.
constexpr std::array<Named, 6> kLedger = {
    {{"11100501", "Bancos nacionales - Banco Andino"},
     {"11100502", "Bancos nacionales - Banco del Café"},
     {"11200501", "Cuentas de ahorro - Banco Solidario"},
     {"13050501", "Clientes nacionales"},
     {"13050502", "Clientes nacionales - grandes superficies"},
     {"13809501", "Deudores varios"}}};

constexpr std::array<const char*, 12> kFirms = {
    "Ferretería La Montaña", "Café Peñalisa",         "Panadería El Buñuelo",
    "Droguería San José",    "Textiles Cañaveral",    "Lácteos del Sumapaz",
    "Agroinsumos Álamos",    "Papelería Núñez",       "Transportes Río Magdalena",
    "Cerámicas Nariño",      "Confecciones Añoranza", "Distribuidora Ibagué"};
constexpr std::array<const char*, 4> kForms = {"S.A.S.", "Ltda.", "S.A.", "y Cía. S. en C."};
constexpr std::array<const char*, 10> kFirstNames = {
    "José", "María", "Andrés", "Lucía", "Julián", "Sofía", "Héctor", "Mónica", "Iván", "Ángela"};
constexpr std::array<const char*, 10> kSurnames = {"Muñoz",    "Peña",     "Gómez",  "Ordóñez",
                                                   "Martínez", "Castaño",  "Suárez", "Ibáñez",
                                                   "Londoño",  "Rodríguez"};

// Check digit of a Colombian tax number.
int nitCheckDigit(long long number) {
  // Weights apply from the last digit leftwards. For 900123456 the sum is 6*3 + 5*7 + 4*13 + 3*17
  // + 2*19 + 1*23 + 9*41 = 586; 586 mod 11 is 3, so the digit is 11 - 3 = 8. Remainders 0 and 1
  // are used as they are, since 11 and 10 would not be one digit.
  static const int weights[] = {3, 7, 13, 17, 19, 23, 29, 37, 41, 43, 47, 53, 59, 67, 71};
  int sum = 0;
  for (int i = 0; number > 0 && i < 15; ++i, number /= 10) sum += (number % 10) * weights[i];
  int r = sum % 11;
  return r >= 2 ? 11 - r : r;
}

std::string nitText(long long number) {
  std::string digits = std::to_string(number), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out + "-" + std::to_string(nitCheckDigit(number));
}

// padNumber(7, 6) gives "000007". The size test comes first because width - s.size() is unsigned
// and would wrap for a longer number, which is returned uncut.
std::string padNumber(long long n, int width) {
  std::string s = std::to_string(n);
  return std::string(s.size() < static_cast<size_t>(width) ? width - s.size() : 0, '0') + s;
}

// A small deterministic generator, so every demo database is the same.
struct Lcg {
  // The multiplication wraps modulo 2^64 by the rules for unsigned types. The shift drops the low
  // bits, the least random ones in such a generator, and leaves values below 2^31.
  uint64_t state;
  uint64_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  }
  long long between(long long lo, long long hi) {
    // Both ends can come out: between(40, 100) takes the remainder by 61, 0 to 60, and adds 40. hi
    // must not be below lo.
    return lo + static_cast<long long>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
};

// i counts from 0. Each third payer is a person: 2 gives "Andrés Muñoz Ordóñez". The others are
// firms, with a surname added once the list has been used up: 0 gives "Ferretería La Montaña
// S.A.S." and 12 "Ferretería La Montaña Peña S.A.".
std::string payerName(int i) {
  if (i % 3 == 2) {
    return std::string(kFirstNames[i % kFirstNames.size()]) + " " +
           kSurnames[(i / 3) % kSurnames.size()] + " " + kSurnames[(i / 7 + 3) % kSurnames.size()];
  }
  std::string name = kFirms[i % kFirms.size()];
  int round = i / static_cast<int>(kFirms.size());
  if (round > 0) name += " " + std::string(kSurnames[round % kSurnames.size()]);
  return name + " " + kForms[(i / 5) % kForms.size()];
}

// Inserts rows until one fails; from then on add does nothing and error() keeps the first reason.
// Callers can therefore chain many adds and ask once at the end.
class DemoWriter {
 public:
  explicit DemoWriter(FileLayer& files) : files_(files) {}
  template <typename R>
  bool add(FileId f, const R& record) {
    if (!error_.empty()) return false;
    Status st = files_.add(f, record.cref());
    if (!st.ok())
      error_ = std::string("no se pudo grabar en ") + fileLabel(f) + ": " + statusText(st);
    return error_.empty();
  }
  const std::string& error() const { return error_; }

 private:
  FileLayer& files_;
  std::string error_;
};

void addMasterData(DemoWriter& w, const std::string& logoPath) {
  EPRRecord epr;
  epr.COMPANIA = kCompany;
  epr.NIT = "900123456-" + std::to_string(nitCheckDigit(900123456));
  epr.RAZON = "Distribuciones Andinas S.A.S.";
  epr.DIRECCION = "Calle 72 No. 10-34, Bogotá D.C.";
  epr.TELEFONO = "(601) 345 6789";
  w.add(FileId::EPR, epr);
  for (const auto& b : kBanks) {
    BCORecord r;
    r.BANCO = b.code;
    r.DESCRIPCION = b.name;
    w.add(FileId::BCO, r);
  }
  for (const auto& b : kBranches) {
    BCURecord r;
    r.BANCO = b.bank;
    r.SUCURSAL = b.branch;
    r.DESCRIPCION = b.name;
    w.add(FileId::BCU, r);
  }
  for (const auto& c : kLedger) {
    CUERecord r;
    r.COMPANIA = kCompany;
    r.CUENTA = c.code;
    r.DESCRIPCION = c.name;
    w.add(FileId::CUE, r);
  }
  for (const auto& a : kAccounts) {
    BCTRecord r;
    r.COMPANIA = kCompany;
    r.BANCO = a.bank;
    r.SUCURSAL = a.branch;
    r.CTA_BCO = a.account;
    r.CUENTA = a.ledger;
    r.DESCRIPCION = a.description;
    w.add(FileId::BCT, r);
  }
  CBTRecord cbt;
  cbt.COMPANIA = kCompany;
  cbt.COMPROBANTE = "CI";
  cbt.DESCRIPCION = "Comprobante de Ingreso";
  w.add(FileId::CBT, cbt);
  CBTNRecord cbtn;
  cbtn.COMPANIA = kCompany;
  cbtn.COMPROBANTE = "CI";
  // No voucher number is used yet; runCheck finds no gap below a counter of 0.
  cbtn.CONSECUTIVO = 0;
  w.add(FileId::CBTN, cbtn);
  VSVRecord vsv;
  vsv.CLAVE = "RPT:LOGO";
  vsv.VALOR = logoPath;
  vsv.DESCRIPCION = "Logo de la Empresa para Reportes";
  vsv.TIPO = "Alfanumerica";
  w.add(FileId::VSV, vsv);
  std::vector<std::string> users = {"demo"};
  if (loginName() != "demo") users.push_back(loginName());
  for (const auto& user : users) {
    ACCRecord acc;
    acc.USUARIO = user;
    acc.APLICACION = "TESORERIA";
    acc.PROCESO = "ECH31";
    w.add(FileId::ACC, acc);
  }
}

// Receipt i (from 1): its payer, two invoices and the receipt paying them, with a cheque.
void addReceipt(DemoWriter& w, int i, Lcg& rnd, std::string& key) {
  const Date base{*dayNumber(2025, 1, 2)};
  // Days repeat after 330 receipts: receipts 1 and 331 both fall on the base day.
  const int32_t day = base.day + (i - 1) % 330;
  const long long nit = 800100000LL + i * 7LL;
  const std::string payer = std::to_string(nit);

  PRORecord pro;
  pro.IDTERCERO = payer;
  pro.RAZONSOCIAL = payerName(i - 1);
  pro.NIT = nitText(nit);
  pro.CUENTA_CXC = "13050501";
  w.add(FileId::PRO, pro);

  key = "RC-" + padNumber(i, 6);
  const BankAccount& deposit = kAccounts[i % kAccounts.size()];
  const Named& chequeBank = kBanks[(i * 3 + 1) % kBanks.size()];
  const std::string cheque = padNumber(rnd.between(100000, 999999), 6);
  const std::string chequeAccount =
      padNumber(rnd.between(100, 999), 3) + "-" + padNumber(rnd.between(100000, 999999), 6);

  int64_t total = 0;
  std::string invoices[2];
  for (int k = 0; k < 2; ++k) {
    // Receipt 1 has invoices 1 and 2, receipt 2 has 3 and 4, so invoice numbers run on without
    // repeats.
    const int n = 2 * (i - 1) + k + 1;
    FCTRecord fct;
    fct.CNSFCT = "FCT-" + padNumber(n, 7);
    fct.COMPANIA = kCompany;
    fct.N_FACTURA = "FV-" + padNumber(n, 7);
    fct.IDTERCERO = payer;
    fct.CUENTA = k == 0 ? "13050501" : (i % 4 == 0 ? "13050502" : "");
    fct.FECHA = Date{day - 30 - k * 11};
    const int64_t vrTotal = rnd.between(1500, 95000) * 10000;  // pesos in hundreds, as cents
    // Each fifth receipt finds its second invoice a quarter paid. Dividing and multiplying by
    // 10000 drops what is below 100 pesos: of 15010000 cents a quarter is 3752500, cut to 3750000.
    const int64_t paidBefore = k == 1 && i % 5 == 0 ? vrTotal / 4 / 10000 * 10000 : 0;
    fct.VR_TOTAL = fromCents(vrTotal);
    fct.ACUM_PAG = fromCents(paidBefore);
    w.add(FileId::FCT, fct);
    const int64_t balance = vrTotal - paidBefore;
    // The first invoice is paid in full, the second by 40 to 100 percent of its balance: 45
    // percent of 15010000 is 6754500, cut to 6750000. The product comes before the division so
    // that the percentage is not lost.
    const int64_t paid = k == 0 ? balance : balance * rnd.between(40, 100) / 100 / 10000 * 10000;
    invoices[k] = fct.N_FACTURA.trimmed();

    CIGDRecord d;
    d.CNSCIG = key;
    d.CNSFCT = fct.CNSFCT.trimmed();
    d.N_FACTURA = invoices[k];
    d.BANCO = deposit.bank;
    d.SUCURSAL = deposit.branch;
    d.CTA_BCO = deposit.account;
    d.N_CHEQUE = cheque;
    d.BANCOT = chequeBank.code;
    d.CTA_BCOT = chequeAccount;
    d.TABLACNS = "FCT";
    d.VALOR = fromCents(paid);
    w.add(FileId::CIGD, d);
    // The receipt's VALOR is this sum, so it equals its two CIGD rows exactly.
    total += paid;
  }

  CIGRecord cig;
  cig.COMPANIA = kCompany;
  cig.CNSCIG = key;
  cig.IDTERCERO = payer;
  cig.FECHA = Date{day};
  cig.VALOR = fromCents(total);
  cig.NRO_ORDEN = "OC-" + padNumber(4000 + i, 6);
  cig.OBSERVACIONES = "Pago de las facturas " + invoices[0] + " y " + invoices[1] + ".\r\n" +
                      "Cheque No. " + cheque + " del " + chequeBank.name + ", cuenta " +
                      chequeAccount + ".\r\nConsignado en " + deposit.description + ".";
  cig.FCHCONSIGNA = Date{day + 1};
  w.add(FileId::CIG, cig);
}

// Beside the database file for SQLite; for a server's database, in the user's own data
// folder (XDG_DATA_HOME, else ~/.local/share) under ech31/, named after the database: never
// in whatever folder the command happens to run in.
std::string logoPathFor(const std::string& url) {
  namespace fs = std::filesystem;
  const std::string db = sqlitePath(url);
  if (!db.empty()) {
    // The path is stored in the database, so it is made absolute: it must still hold when a
    // command runs in another folder. A file demo.db gives demo-logo.png beside it.
    return (fs::absolute(db).parent_path() / (fs::path(db).stem().string() + "-logo.png"))
        .lexically_normal()
        .string();
  }
  fs::path folder;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
    folder = data;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    folder = fs::path(home) / ".local" / "share";
  } else {
    std::error_code ec;
    folder = fs::temp_directory_path(ec);
  }
  folder /= "ech31";
  std::error_code ec;
  // With an error code this call does not throw on a filesystem error; a folder that could not be
  // made shows up when the logo is written.
  fs::create_directories(folder, ec);
  // The database's name: the URL's path without its query, in safe characters only.
  std::string name = url.substr(0, url.find('?'));
  // A URL ending in "/ventas?x=1" gives "ventas". Without a slash find_last_of returns npos, and
  // npos + 1 is 0, so the whole text stays.
  name = name.substr(name.find_last_of('/') + 1);
  std::string safe;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    safe += ok ? c : '_';
  }
  if (safe.empty()) safe = "ech31-demo";
  return (folder / (safe + "-logo.png")).lexically_normal().string();
}

}  // namespace

int runDemo(const CommandLine& cl) {
  const std::string url = cl.value("--db");
  long receipts = 6;
  if (cl.has("--receipts")) {
    // The upper limit keeps the six digits of "RC-999999" and the seven of the invoice numbers, at
    // most 1999998.
    if (auto e = parseNumber("--receipts", cl.value("--receipts"), 1, 999999, receipts)) {
      return fail(*e);
    }
  }
  std::string path = sqlitePath(url);
  if (!path.empty()) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
      return fail("la carpeta " + folder.string() + " de la base de datos no existe");
    }
  }
  bool created = false;
  Status st = initDatabase(url, created);
  if (!st.ok())
    return fail("no se pudo crear el diccionario en " + maskUrl(url) + ": " + statusText(st));
  std::string error;
  auto files = openDatabase(url, true, error);
  if (!files) return fail(error);

  // Must name each file that a DemoWriter add below writes: the list is also what begin()
  // receives.
  const std::vector<FileId> written = {
      FileId::EPR, FileId::BCO, FileId::BCU, FileId::CUE, FileId::BCT,  FileId::CBT, FileId::CBTN,
      FileId::VSV, FileId::ACC, FileId::PRO, FileId::FCT, FileId::CIGD, FileId::CIG};
  for (FileId f : written) {
    st = files->use(f);
    if (!st.ok())
      return fail(std::string("no se puede usar ") + fileLabel(f) + ": " + statusText(st));
  }
  EPRRecord existing;
  existing.COMPANIA = kCompany;
  if (files->fetch(FileId::EPR, EPRRecord::layout().keys[0], existing.ref()).ok()) {
    return fail("la base de datos " + maskUrl(url) +
                " ya tiene la empresa 01; use una base nueva para la demostración");
  }

  const std::string logo = logoPathFor(url);
  // Written before the transaction starts, so a failure here leaves no demo rows behind. A later
  // rollback does not remove the image.
  if (auto e = writeDemoLogo(logo); !e.empty()) return fail(e);

  st = files->begin(written, std::chrono::milliseconds(10000));
  if (!st.ok()) return fail("no se pudo iniciar la transacción: " + statusText(st));
  DemoWriter w(*files);
  addMasterData(w, logo);
  Lcg rnd{20250102};
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(receipts));
  for (int i = 1; i <= receipts && w.error().empty(); ++i) {
    std::string key;
    addReceipt(w, i, rnd, key);
    keys.push_back(std::move(key));
  }
  if (!w.error().empty()) {
    files->rollback();
    return fail(w.error());
  }
  st = files->commit();
  if (!st.ok()) return fail("no se pudo confirmar la transacción: " + statusText(st));
  // The keys go to standard output only after the commit, one per line, so whoever reads them gets
  // receipts that exist; the summary goes to standard error and does not mix with them.
  for (const auto& k : keys) {
    std::fputs(k.c_str(), stdout);
    std::fputc('\n', stdout);
  }
  std::fprintf(stderr, "Demostración: empresa 01 con %ld recibos en %s; logo %s\n", receipts,
               maskUrl(url).c_str(), logo.c_str());
  return 0;
}

}  // namespace ech31::cli
