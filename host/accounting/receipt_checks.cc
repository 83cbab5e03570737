/*
 * Runs the tests a receipt must pass before posting and builds the keys its deposit is looked up
 * by. Amounts become whole cents first: checkReceipt gives the total, checkRowAmounts the sum of
 * the rows that readDetail collected, and checkDetailSum compares the two exactly, so it needs
 * both results. On the deposit side, depositOfRows and depositDate supply the account and day that
 * bankBalanceKey turns into a balance key. Codes too long for their field are turned away before
 * they are assigned to a record.
 */
#include "host/accounting/receipt_checks.h"

#include <cstdio>

#include "data/money.h"
#include "host/accounting/accounting.h"
#include "host/accounting/service_support.h"

namespace ech31::accounting {

std::string failedCall(std::string_view what, const Status& st) {
  return std::string(what) + " (" + reasonText(st) + ")";
}

Refusal checkReceipt(const CIGRecord& cig, int64_t& totalCents) {
  if (cig.COMPANIA.empty()) return "RECIBO SIN COMPAÑÍA";
  auto total = toCents(cig.VALOR);
  if (!total || *total <= 0 || *total >= kMaxReceiptCents) {
    return "VALOR DEL RECIBO INVÁLIDO (" + amountText(cig.VALOR) + ")";
  }
  totalCents = *total;
  return std::nullopt;
}

// Rows are appended, so the caller passes an empty vector; otherwise the test for a receipt
// without rows would not see that none came.
Refusal readDetail(Dictionary& dict, const std::string& key, std::string_view noRows,
                   std::vector<CIGDRecord>& rows) {
  Status st = dict.files().setSql(FileId::CIGD, "SELECT * FROM CIGD WHERE CIGD.CNSCIG = " +
                                                    sqlLiteral(key) + " ORDER BY CIGD.CNSFCT");
  // A failed setSql skips the loop and is reported below. kNoRow is the one normal way out, so a
  // read that breaks off halfway is refused rather than taken as a shorter detail.
  for (; st.ok();) {
    CIGDRecord row;
    st = dict.files().next(FileId::CIGD, row.ref());
    if (st.ok()) rows.push_back(std::move(row));
  }
  if (st.code != kNoRow) return failedCall("ERROR LEYENDO EL DETALLE DEL RECIBO", st);
  if (rows.empty()) return std::string(noRows);
  return std::nullopt;
}

Refusal checkRowAmounts(const std::vector<CIGDRecord>& rows, int64_t& sumCents) {
  sumCents = 0;
  for (const auto& r : rows) {
    auto c = toCents(r.VALOR);
    // Zero passes here, unlike in the receipt's total.
    if (!c || *c < 0 || *c >= kMaxReceiptCents) {
      return "VALOR INVÁLIDO (" + amountText(r.VALOR) + ") EN EL DETALLE DE LA FACTURA " +
             r.CNSFCT.trimmed();
    }
    // Each amount is below 10^14 cents, so the 64-bit sum has room for over 92,000 rows.
    sumCents += *c;
  }
  return std::nullopt;
}

Refusal checkDetailSum(int64_t sumCents, int64_t totalCents) {
  if (sumCents == totalCents) return std::nullopt;
  return "VALOR DEL DETALLE (" + centsText(sumCents) + ") DIFERENTE DEL VALOR DEL RECIBO (" +
         centsText(totalCents) + ")";
}

namespace {

constexpr size_t kMovementKeyWidth = 40;

}  // namespace

std::string bankMovementKey(const std::string& key) {
  std::string plain = "CI-" + key;
  // A key of 37 characters still fits plain (3 + 37 = 40). One of 38 is cut to 28, and "CI-",
  // those 28 and the 9 of "-" plus eight hex digits make 40 again.
  if (charCount(plain) <= kMovementKeyWidth) return plain;
  const uint32_t h = textHash(key);
  char hex[12];
  std::snprintf(hex, sizeof hex, "-%08X", static_cast<unsigned>(h));
  return "CI-" + std::string(cutChars(key, kMovementKeyWidth - 3 - 9)) + hex;
}

BankAccount depositOfRows(const std::vector<CIGDRecord>& rows) {
  BankAccount b;
  for (const auto& r : rows) {
    // Each part is filled on its own, so the bank may come from the first row and the account from
    // a later one.
    if (b.bank.empty()) b.bank = r.BANCO.trimmed();
    if (b.branch.empty()) b.branch = r.SUCURSAL.trimmed();
    if (b.account.empty()) b.account = r.CTA_BCO.trimmed();
  }
  return b;
}

Date depositDate(const CIGRecord& cig) {
  return cig.FCHCONSIGNA.day != 0 ? cig.FCHCONSIGNA : cig.FECHA;
}

bool bankBalanceKey(const std::string& company, const BankAccount& b, Date day, SBCRecord& sbc) {
  const std::string year = yearText(day.day), month = monthText(day.day);
  // All parts are measured before any is assigned, so `sbc` is untouched when the result is false.
  // An empty part counts as fitting.
  if (!fits(sbc.COMPANIA, company) || !fits(sbc.BANCO, b.bank) || !fits(sbc.SUCURSAL, b.branch) ||
      !fits(sbc.CTA_BCO, b.account) || !fits(sbc.ANO, year) || !fits(sbc.MES, month)) {
    return false;
  }
  sbc.COMPANIA = company;
  sbc.BANCO = b.bank;
  sbc.SUCURSAL = b.branch;
  sbc.CTA_BCO = b.account;
  sbc.ANO = year;
  sbc.MES = month;
  return true;
}

Refusal fetchDepositAccount(Dictionary& dict, const std::string& company, const BankAccount& b,
                            BCTRecord& bct) {
  const std::string notFound = "CUENTA BANCARIA " + b.text() + " NO ENCONTRADA";
  if (!fits(bct.BANCO, b.bank) || !fits(bct.SUCURSAL, b.branch) || !fits(bct.CTA_BCO, b.account)) {
    // A code wider than its field can match no stored account, so it gets the not-found text
    // without a read.
    return notFound;
  }
  bct.COMPANIA = company;
  bct.BANCO = b.bank;
  bct.SUCURSAL = b.branch;
  bct.CTA_BCO = b.account;
  Status st = fetchBy(dict, FileId::BCT, bct);
  if (st.code == kNotFound) return notFound;
  if (!st.ok()) return failedCall("ERROR LEYENDO LA CUENTA BANCARIA " + b.text(), st);
  return std::nullopt;
}

}  // namespace ech31::accounting
