// CREAR_MBC: the bank movement of the receipt in dict.CIG, its detail and the bank balance.
#include <cstdio>
#include <vector>

#include "data/date_time.h"
#include "data/money.h"
#include "host/accounting/accounting.h"
#include "host/accounting/posted_receipt.h"
#include "host/accounting/receipt_checks.h"
#include "host/accounting/service_support.h"

namespace ech31::accounting {
namespace {

// What the checks found: the movement to write.
struct Deposit {
  std::string key, company;
  // Cents as integers, so that sums and comparisons are exact; turned back with fromCents only
  // when a record is filled.
  int64_t totalCents = 0;
  Date date;
  BankAccount bank;  // the first non-empty bank, branch and account of the rows
  std::vector<CIGDRecord> rows;
};

// The checks; the detail rows and the deposit account that the posting just read are not
// read again.
Refusal checkDeposit(Dictionary& dict, const CIGRecord& cig, std::optional<PostedReceipt>& posted,
                     Deposit& d) {
  d.company = cig.COMPANIA.trimmed();
  if (Refusal why = checkReceipt(cig, d.totalCents)) return why;
  d.date = depositDate(cig);
  if (!calendarDate(d.date.day)) return "RECIBO SIN FECHA DE CONSIGNACIÓN";
  // A posting left by this thread spares the read of the detail. Its rows are moved out, and only
  // `posted->deposit` is used after that.
  if (posted) {
    d.rows = std::move(posted->rows);
  } else if (Refusal why = readDetail(dict, d.key, "RECIBO SIN DETALLE DE CONSIGNACIÓN", d.rows)) {
    return why;
  }
  int64_t detailSum = 0;
  if (Refusal why = checkRowAmounts(d.rows, detailSum)) return why;
  d.bank = depositOfRows(d.rows);
  if (d.bank.bank.empty() || d.bank.branch.empty() || d.bank.account.empty()) {
    return "BANCO, SUCURSAL O CUENTA DE CONSIGNACIÓN VACÍOS (" + d.bank.text() + ")";
  }
  if (Refusal why = checkDetailSum(detailSum, d.totalCents)) return why;
  // The posting has already fetched this same account, so BCT is read only when the rows name
  // another one or nothing was left.
  if (posted && posted->deposit == d.bank) return std::nullopt;
  BCTRecord bct;
  return fetchDepositAccount(dict, d.company, d.bank, bct);
}

// MBC and one MBCD per detail row.
Refusal writeMovement(Dictionary& dict, const CIGRecord& cig, const Deposit& d) {
  // One key for the header and its detail: every MBCD row carries the same CNSMBC, with ITEM
  // telling the rows apart.
  const std::string cnsmbc = bankMovementKey(d.key);
  MBCRecord mbc;
  mbc.COMPANIA = d.company;
  mbc.CNSMBC = cnsmbc;
  mbc.CNSCIG = d.key;
  mbc.BANCO = d.bank.bank;
  mbc.SUCURSAL = d.bank.branch;
  mbc.CTA_BCO = d.bank.account;
  mbc.FECHA = d.date;
  mbc.TIPO = "CI";
  // The voucher number comes from the receipt, so dict.CIG must have been fetched again after the
  // posting; a copy read before it would not carry the new number.
  mbc.DOCUMENTO = cig.N_CBTE.trimmed();
  mbc.VALOR = fromCents(d.totalCents);
  mbc.IDTERCERO = cig.IDTERCERO.trimmed();
  mbc.DETALLE = "CONSIGNACION RECIBO " + d.key;
  mbc.USUARIO = currentUser();
  Status st = dict.files().add(FileId::MBC, mbc.cref());
  if (!st.ok()) return failedCall("ERROR GRABANDO EL MOVIMIENTO BANCARIO " + cnsmbc, st);

  int32_t item = 0;
  // Items count from 1 in row order. Rows of zero are written too, whereas the posting makes no
  // credit movement for them.
  for (const auto& r : d.rows) {
    MBCDRecord row;
    row.CNSMBC = cnsmbc;
    row.ITEM = ++item;
    row.CNSFCT = r.CNSFCT.trimmed();
    row.N_CHEQUE = r.N_CHEQUE.trimmed();
    row.BANCOT = r.BANCOT.trimmed();
    row.CTA_BCOT = r.CTA_BCOT.trimmed();
    // The optional is dereferenced untested: checkDeposit must have passed these rows through
    // checkRowAmounts first.
    row.VALOR = fromCents(*toCents(r.VALOR));
    st = dict.files().add(FileId::MBCD, row.cref());
    if (!st.ok()) return failedCall("ERROR GRABANDO EL DETALLE " + std::to_string(item), st);
  }
  return std::nullopt;
}

// SBC(company, bank, branch, account, year, month): DEBITOS raised, created when missing.
Refusal raiseBankBalance(Dictionary& dict, const Deposit& d) {
  SBCRecord sbc;
  // The balance's period comes from `d.date`, the date also written to MBC.FECHA, so the movement
  // and the balance it raises fall in the same month.
  if (!bankBalanceKey(d.company, d.bank, d.date, sbc)) {
    return "CUENTA BANCARIA " + d.bank.text() + " NO ENCONTRADA";
  }
  // `start` fills a row that does not exist yet and `raise` adds to one that does. With DEBITOS at
  // 100.00 and a deposit of 50.00, `raise` computes 10000 + 5000 = 15000 cents and stores 150.00.
  auto start = [&](SBCRecord& r) {
    r.DEBITOS = fromCents(d.totalCents);
    r.CREDITOS = 0;
  };
  auto raise = [&](SBCRecord& r) -> Refusal {
    auto db = toCents(r.DEBITOS);
    if (!db) return "SALDO INVÁLIDO EN LA CUENTA BANCARIA " + d.bank.text();
    r.DEBITOS = fromCents(*db + d.totalCents);
    return std::nullopt;
  };
  if (Refusal why = raiseOrAdd(dict, FileId::SBC, sbc,
                               "ERROR ACTUALIZANDO EL SALDO DE LA CUENTA BANCARIA " + d.bank.text(),
                               start, raise)) {
    return why;
  }
  return std::nullopt;
}

}  // namespace

uint8_t createBankMovement(Dictionary& dict) {
  const CIGRecord& cig = dict.CIG;
  // Taken before any return, so that even a call that fails at once ends what the posting left.
  std::optional<PostedReceipt> posted = takePosted(dict, cig);
  Deposit d;
  // Set before checkDeposit, which reads the detail by `d.key` and does not fill it.
  d.key = cig.CNSCIG.trimmed();
  if (d.key.empty()) return logLine(dict, "ERROR CREANDO MOVIMIENTO BANCARIO: RECIBO SIN LLAVE");
  const std::string who = "ERROR CREANDO MOVIMIENTO BANCARIO DEL RECIBO " + d.key;
  if (!useFiles(dict, {FileId::CIGD, FileId::MBC, FileId::MBCD, FileId::SBC, FileId::BCT}, who)
           .ok()) {
    return 1;
  }
  auto fail = [&](const std::string& why) { return logLine(dict, who + ": " + why); };

  // Searched by the receipt's key, not by CNSMBC. A movement found means the work was done:
  // returning 0 here keeps a repeated call from raising the bank balance twice.
  MBCRecord existing;
  existing.CNSCIG = d.key;
  Status st = fetchBy(dict, FileId::MBC, existing, 1);
  if (st.ok()) return 0;
  if (st.code != kNotFound) return fail(failedCall("ERROR LEYENDO LOS MOVIMIENTOS BANCARIOS", st));

  // All checks come before the first write, and the balance, a row shared by the receipts of that
  // account and month, comes last. Nothing is undone here: after a refusal by either write step,
  // rows already added are left to the transaction's rollback.
  if (Refusal why = checkDeposit(dict, cig, posted, d)) return fail(*why);
  if (Refusal why = writeMovement(dict, cig, d)) return fail(*why);
  if (Refusal why = raiseBankBalance(dict, d)) return fail(*why);
  return 0;
}

}  // namespace ech31::accounting
