/*
 * Records the bank side of the receipt held in `dict.CIG`: one MBC movement, one MBCD line per
 * detail row, and the receipt's total added to the debits of the account's SBC balance for the
 * month. A movement already stored for the receipt ends the work with success. Otherwise the
 * total, date, detail and bank account are checked before the MBC row is added, and the balance
 * comes last. The result is 0 when done and 1 after a logged failure; no transaction is opened or
 * ended here, so rows added before a failure are the caller's to undo.
 */
#include <cstdio>
#include <vector>

#include "data/date_time.h"
#include "data/money.h"
#include "host/accounting/accounting.h"
#include "host/accounting/service_support.h"

namespace ech31::accounting {
namespace {

// Exclusive bound: the largest amount accepted is 999,999,999,999.99.
constexpr int64_t kMaxReceiptCents = 100'000'000'000'000;
constexpr size_t kMovementKeyWidth = 40;

// "CI-" and the receipt key; a key too long for that gets its first characters and a hash of
// the whole key, so two long keys sharing a beginning still get two movements.
std::string movementKey(const std::string& key) {
  std::string plain = "CI-" + key;
  if (charCount(plain) <= kMovementKeyWidth) return plain;
  // FNV-1a over the whole key, wrapping modulo 2^32. Another hash would give long receipts
  // different movement keys from those already stored.
  uint32_t h = 2166136261u;
  for (unsigned char c : key) h = (h ^ c) * 16777619u;
  char hex[12];
  std::snprintf(hex, sizeof hex, "-%08X", static_cast<unsigned>(h));
  // The 3 is "CI-" and the 9 is the dash with eight hex digits, which leaves 28 characters of the
  // key: 3 + 28 + 9 = 40. Keys of up to 37 characters never get here.
  return "CI-" + std::string(cutChars(key, kMovementKeyWidth - 3 - 9)) + hex;
}

}  // namespace

uint8_t createBankMovement(Dictionary& dict) {
  const CIGRecord& cig = dict.CIG;
  const std::string key = cig.CNSCIG.trimmed();
  if (key.empty()) return logLine(dict, "ERROR CREANDO MOVIMIENTO BANCARIO: RECIBO SIN LLAVE");
  const std::string prefix = "ERROR CREANDO MOVIMIENTO BANCARIO DEL RECIBO " + key + ": ";
  if (!useFiles(dict, {FileId::CIGD, FileId::MBC, FileId::MBCD, FileId::SBC, FileId::BCT},
                "ERROR CREANDO MOVIMIENTO BANCARIO DEL RECIBO " + key)
           .ok()) {
    return 1;
  }
  auto fail = [&](const std::string& why) { return logLine(dict, prefix + why); };
  auto failSt = [&](const std::string& what, const Status& st) {
    return logLine(dict, prefix + what + " (" + reasonText(st) + ")");
  };

  MBCRecord mbc;
  mbc.CNSCIG = key;
  // Looks up by the receipt's key (key 1 of MBC), not the primary key. Stopping at a hit keeps a
  // repeated call from adding the total to the balance twice.
  Status st = fetchBy(dict, FileId::MBC, mbc, 1);
  if (st.ok()) return 0;
  if (st.code != kNotFound) return failSt("ERROR LEYENDO LOS MOVIMIENTOS BANCARIOS", st);

  const std::string company = cig.COMPANIA.trimmed();
  if (company.empty()) return fail("RECIBO SIN COMPAÑIA");
  auto total = toCents(cig.VALOR);
  if (!total || *total <= 0 || *total >= kMaxReceiptCents) {
    return fail("VALOR DEL RECIBO INVALIDO (" + amountText(cig.VALOR) + ")");
  }
  // A day of 0 means no deposit date. The date chosen here also decides which month's balance is
  // raised.
  const Date date = cig.FCHCONSIGNA.day != 0 ? cig.FCHCONSIGNA : cig.FECHA;
  if (!calendarDate(date.day)) return fail("RECIBO SIN FECHA DE CONSIGNACION");

  std::vector<CIGDRecord> rows;
  st = readDetailRows(dict, key, rows);
  if (!st.ok()) return failSt("ERROR LEYENDO EL DETALLE DEL RECIBO", st);
  if (rows.empty()) return fail("RECIBO SIN DETALLE DE CONSIGNACION");
  std::string bank, branch, account;
  int64_t detailSum = 0;
  for (const auto& r : rows) {
    // Each part takes its first non-empty value in invoice order, so rows with blank bank fields
    // are accepted as long as another row fills them.
    if (bank.empty()) bank = r.BANCO.trimmed();
    if (branch.empty()) branch = r.SUCURSAL.trimmed();
    if (account.empty()) account = r.CTA_BCO.trimmed();
    auto c = toCents(r.VALOR);
    if (!c || *c < 0 || *c >= kMaxReceiptCents) {
      return fail("VALOR INVALIDO (" + amountText(r.VALOR) + ") EN EL DETALLE DE LA FACTURA " +
                  r.CNSFCT.trimmed());
    }
    detailSum += *c;
  }
  const std::string bankName = bank + "/" + branch + "/" + account;
  if (bank.empty() || branch.empty() || account.empty()) {
    return fail("BANCO, SUCURSAL O CUENTA DE CONSIGNACION VACIOS (" + bankName + ")");
  }
  // Compared as whole cents, so no rounding can make equal sums differ: 100.10 + 200.20 is 10010 +
  // 20020 = 30030.
  if (detailSum != *total) {
    return fail("VALOR DEL DETALLE (" + centsText(detailSum) +
                ") DIFERENTE DEL VALOR DEL RECIBO (" + centsText(*total) + ")");
  }
  BCTRecord bct;
  bct.COMPANIA = company;
  bct.BANCO = bank;
  bct.SUCURSAL = branch;
  bct.CTA_BCO = account;
  bool fitsKey = charCount(bank) <= bct.BANCO.kCapacity &&
                 charCount(branch) <= bct.SUCURSAL.kCapacity &&
                 charCount(account) <= bct.CTA_BCO.kCapacity;
  st = fitsKey ? fetchBy(dict, FileId::BCT, bct) : Status{kNotFound, ""};
  if (st.code == kNotFound) return fail("CUENTA BANCARIA " + bankName + " NO ENCONTRADA");
  if (!st.ok()) return failSt("ERROR LEYENDO LA CUENTA BANCARIA " + bankName, st);

  const std::string cnsmbc = movementKey(key);
  // The lookup above used this same buffer, so it is blanked before the new row is built.
  mbc.clear();
  mbc.COMPANIA = company;
  mbc.CNSMBC = cnsmbc;
  mbc.CNSCIG = key;
  mbc.BANCO = bank;
  mbc.SUCURSAL = branch;
  mbc.CTA_BCO = account;
  mbc.FECHA = date;
  mbc.TIPO = "CI";
  mbc.DOCUMENTO = cig.N_CBTE.trimmed();
  mbc.VALOR = fromCents(*total);
  mbc.IDTERCERO = cig.IDTERCERO.trimmed();
  mbc.DETALLE = "CONSIGNACION RECIBO " + key;
  mbc.USUARIO = currentUser();
  st = dict.files().add(FileId::MBC, mbc.cref());
  if (!st.ok()) return failSt("ERROR GRABANDO EL MOVIMIENTO BANCARIO " + cnsmbc, st);

  int32_t item = 0;
  for (const auto& r : rows) {
    MBCDRecord d;
    d.CNSMBC = cnsmbc;
    d.ITEM = ++item;
    d.CNSFCT = r.CNSFCT.trimmed();
    d.N_CHEQUE = r.N_CHEQUE.trimmed();
    d.BANCOT = r.BANCOT.trimmed();
    d.CTA_BCOT = r.CTA_BCOT.trimmed();
    // Dereferencing relies on the first loop over `rows` having refused every amount that
    // `toCents` cannot convert.
    d.VALOR = fromCents(*toCents(r.VALOR));
    st = dict.files().add(FileId::MBCD, d.cref());
    if (!st.ok()) return failSt("ERROR GRABANDO EL DETALLE " + std::to_string(item), st);
  }

  SBCRecord sbc;
  sbc.COMPANIA = company;
  sbc.BANCO = bank;
  sbc.SUCURSAL = branch;
  sbc.CTA_BCO = account;
  sbc.ANO = yearText(date.day);
  sbc.MES = monthText(date.day);
  st = fetchBy(dict, FileId::SBC, sbc);
  // The first deposit of a month creates the balance row; later ones add to it, so 1,000.00 stored
  // and a receipt of 250.50 give 1,250.50.
  if (st.code == kNotFound) {
    sbc.DEBITOS = fromCents(*total);
    sbc.CREDITOS = 0;
    st = dict.files().add(FileId::SBC, sbc.cref());
  } else if (st.ok()) {
    auto db = toCents(sbc.DEBITOS);
    if (!db) return fail("SALDO INVALIDO EN LA CUENTA BANCARIA " + bankName);
    sbc.DEBITOS = fromCents(*db + *total);
    st = dict.files().update(FileId::SBC, sbc.cref());
  }
  if (!st.ok()) return failSt("ERROR ACTUALIZANDO EL SALDO DE LA CUENTA BANCARIA " + bankName, st);
  return 0;
}

}  // namespace ech31::accounting
