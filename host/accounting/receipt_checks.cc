#include "host/accounting/receipt_checks.h"

#include "data/money.h"
#include "host/accounting/accounting.h"
#include "host/accounting/service_support.h"

namespace ech31::accounting {

std::string failedCall(std::string_view what, const Status& st) {
  return std::string(what) + " (" + reasonText(st) + ")";
}

Refusal checkReceipt(const CIGRecord& cig, int64_t& totalCents) {
  if (cig.COMPANIA.empty()) return "RECIBO SIN COMPAÑIA";
  auto total = toCents(cig.VALOR);
  if (!total || *total <= 0 || *total >= kMaxReceiptCents) {
    return "VALOR DEL RECIBO INVALIDO (" + amountText(cig.VALOR) + ")";
  }
  totalCents = *total;
  return std::nullopt;
}

Refusal readDetail(Dictionary& dict, const std::string& key, std::string_view noRows,
                   std::vector<CIGDRecord>& rows) {
  Status st = dict.files().setSql(FileId::CIGD, "SELECT * FROM CIGD WHERE CIGD.CNSCIG = " +
                                                    sqlLiteral(key) + " ORDER BY CIGD.CNSFCT");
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
    if (!c || *c < 0 || *c >= kMaxReceiptCents) {
      return "VALOR INVALIDO (" + amountText(r.VALOR) + ") EN EL DETALLE DE LA FACTURA " +
             r.CNSFCT.trimmed();
    }
    sumCents += *c;
  }
  return std::nullopt;
}

Refusal checkDetailSum(int64_t sumCents, int64_t totalCents) {
  if (sumCents == totalCents) return std::nullopt;
  return "VALOR DEL DETALLE (" + centsText(sumCents) + ") DIFERENTE DEL VALOR DEL RECIBO (" +
         centsText(totalCents) + ")";
}

Refusal fetchDepositAccount(Dictionary& dict, const std::string& company, const BankAccount& b,
                            BCTRecord& bct) {
  const std::string notFound = "CUENTA BANCARIA " + b.text() + " NO ENCONTRADA";
  if (!fits(bct.BANCO, b.bank) || !fits(bct.SUCURSAL, b.branch) || !fits(bct.CTA_BCO, b.account)) {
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
