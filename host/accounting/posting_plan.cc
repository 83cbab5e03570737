/*
 * Checks a whole receipt and works out its entries before anything is written. planPosting fills
 * the receipt's fields and total first, because the later steps read them from the plan, then goes
 * through the debit, the credits and the voucher type. One `Chart` serves debit and credits, and
 * both add to the same `balances` map. The first refusal ends the work and leaves the plan half
 * filled, so a plan may be carried out only when planPosting returned no refusal.
 */
#include "host/accounting/posting_plan.h"

#include <optional>
#include <set>

#include "data/date_time.h"
#include "data/money.h"
#include "host/accounting/service_support.h"

namespace ech31::accounting {

// An empty CUENTA_CXC is not refused here: `account` comes back empty and the caller must test it.
// `payer` is set only after a good read, so it never holds a half-filled record.
Refusal payerAccount(Dictionary& dict, const PostingPlan& plan, std::optional<PRORecord>& payer,
                     std::string& account) {
  if (!payer) {
    const std::string id = plan.cig.IDTERCERO.trimmed();
    PRORecord p;
    p.IDTERCERO = id;
    Status st = fetchBy(dict, FileId::PRO, p);
    if (st.code == kNotFound) return "TERCERO " + id + " NO ENCONTRADO";
    if (!st.ok()) return failedCall("ERROR LEYENDO EL TERCERO " + id, st);
    payer = std::move(p);
  }
  account = payer->CUENTA_CXC.trimmed();
  return std::nullopt;
}

namespace {

// The company's ledger accounts (CUE), each looked up once per receipt.
class Chart {
 public:
  Chart(Dictionary& dict, std::string company) : dict_(dict), company_(std::move(company)) {}

  Refusal check(const std::string& account) {
    if (known_.count(account)) return std::nullopt;
    CUERecord cue;
    cue.COMPANIA = company_;
    cue.CUENTA = account;
    Status st =
        fits(cue.CUENTA, account) ? fetchBy(dict_, FileId::CUE, cue) : Status{kNotFound, ""};
    if (st.code == kNotFound) return "CUENTA CONTABLE " + account + " NO EXISTE";
    if (!st.ok()) return failedCall("ERROR LEYENDO LA CUENTA CONTABLE " + account, st);
    // Only accounts that were found are remembered; a missing one ends the planning, so it is not
    // asked for again.
    known_.insert(account);
    return std::nullopt;
  }

 private:
  Dictionary& dict_;
  std::string company_;
  std::set<std::string> known_;
};

// The debit: the deposit account named by DTO and its ledger account.
Refusal planDebit(Dictionary& dict, const DtoGroup& dto, Chart& chart, PostingPlan& plan) {
  plan.deposit = {dto.BANCO.trimmed(), dto.SUCURSAL.trimmed(), dto.CTA_BCO.trimmed()};
  const std::string name = plan.deposit.text();
  // An empty branch does not stop the receipt at this point; only bank and account are required
  // before the lookup.
  if (plan.deposit.bank.empty() || plan.deposit.account.empty()) {
    return "CUENTA BANCARIA DE CONSIGNACIÓN NO INFORMADA (" + name + ")";
  }
  BCTRecord bct;
  if (Refusal why = fetchDepositAccount(dict, plan.company, plan.deposit, bct)) return why;
  plan.debitAccount = bct.CUENTA.trimmed();
  if (plan.debitAccount.empty()) return "LA CUENTA BANCARIA " + name + " NO TIENE CUENTA CONTABLE";
  if (Refusal why = chart.check(plan.debitAccount)) return why;
  // A single debit for the whole receipt. `operator[]` starts the sums at zero, and an account
  // that is also credited keeps both sums in one entry.
  plan.balances[plan.debitAccount].debits += plan.totalCents;
  return std::nullopt;
}

// The invoice `key`, read the first time a row pays on it and kept in the plan.
Refusal invoiceOf(Dictionary& dict, const std::string& key, PostingPlan& plan,
                  const FCTRecord*& out) {
  auto it = plan.invoices.find(key);
  if (it == plan.invoices.end()) {
    FCTRecord fct;
    fct.CNSFCT = key;
    Status st = fetchBy(dict, FileId::FCT, fct);
    if (st.code == kNotFound) return "FACTURA " + key + " NO ENCONTRADA";
    if (!st.ok()) return failedCall("ERROR LEYENDO LA FACTURA " + key, st);
    it = plan.invoices.emplace(key, std::move(fct)).first;
  }
  // The pointer stays good while more invoices are added, because inserting into a std::map does
  // not move its elements.
  out = &it->second;
  return std::nullopt;
}

// The credits: one per detail row paying something, each within its invoice's balance.
Refusal planCredits(Dictionary& dict, const std::vector<CIGDRecord>& rows, Chart& chart,
                    PostingPlan& plan) {
  std::optional<PRORecord> payer;
  // Several rows may pay the same invoice, so the limit is tested on the running sum. With a
  // balance of 100.00 and rows of 60.00 and 50.00, the first passes (6000 <= 10000) and the second
  // is refused (11000 > 10000), though each alone would fit.
  std::map<std::string, int64_t> paid;  // by this receipt, per invoice
  for (const auto& r : rows) {
    // The amount is dereferenced untested, which holds because planPosting runs checkRowAmounts on
    // the rows before this.
    CreditLine line{r.CNSFCT.trimmed(), {}, {}, r.N_CHEQUE.trimmed(), *toCents(r.VALOR)};
    // A row of zero gets no movement, and its invoice is not even looked up.
    if (line.cents == 0) continue;
    const FCTRecord* invoice = nullptr;
    if (Refusal why = invoiceOf(dict, line.invoiceKey, plan, invoice)) return why;
    line.invoiceNumber =
        invoice->N_FACTURA.empty() ? r.N_FACTURA.trimmed() : invoice->N_FACTURA.trimmed();
    // An invoice without a company is accepted; only a different one is refused.
    if (!invoice->COMPANIA.empty() && !(invoice->COMPANIA == plan.company)) {
      return "LA FACTURA " + line.invoiceNumber + " ES DE OTRA COMPAÑÍA (" +
             invoice->COMPANIA.trimmed() + ")";
    }
    // The invoice's own account wins; the payer's is the fallback, and the receipt is refused when
    // both are empty.
    line.account = invoice->CUENTA.trimmed();
    if (line.account.empty()) {
      if (Refusal why = payerAccount(dict, plan, payer, line.account)) return why;
      if (line.account.empty()) {
        return "LA FACTURA " + line.invoiceNumber + " NO TIENE CUENTA POR COBRAR";
      }
    }
    if (Refusal why = chart.check(line.account)) return why;
    auto vrTotal = toCents(invoice->VR_TOTAL);
    auto paidBefore = toCents(invoice->ACUM_PAG);
    if (!vrTotal || !paidBefore) return "VALORES INVÁLIDOS EN LA FACTURA " + line.invoiceNumber;
    const int64_t balance = *vrTotal - *paidBefore;
    int64_t& onThis = paid[line.invoiceKey];
    onThis += line.cents;
    // Paying exactly the balance is allowed. ACUM_PAG is as read, without this receipt's payments,
    // which `onThis` holds.
    if (onThis > balance) {
      return "PAGO (" + centsText(onThis) + ") MAYOR QUE EL SALDO (" + centsText(balance) +
             ") DE LA FACTURA " + line.invoiceNumber;
    }
    // Must come before the push_back, which moves `line` and its account away.
    plan.balances[line.account].credits += line.cents;
    plan.credits.push_back(std::move(line));
  }
  // Summed from the lines to be written, not from the rows, so the voucher's own two sides are
  // compared: a total of 15000 cents needs credits such as 9000 + 6000.
  int64_t creditSum = 0;
  for (const auto& l : plan.credits) creditSum += l.cents;
  if (creditSum != plan.totalCents) {
    return "COMPROBANTE DESCUADRADO: DEBITOS (" + centsText(plan.totalCents) + ") CREDITOS (" +
           centsText(creditSum) + ")";
  }
  return std::nullopt;
}

// The voucher type CBT(company, "CI"): created by the writes when it is missing.
Refusal planVoucherType(Dictionary& dict, PostingPlan& plan) {
  CBTRecord cbt;
  cbt.COMPANIA = plan.company;
  cbt.COMPROBANTE = kReceiptVoucher;
  Status st = fetchBy(dict, FileId::CBT, cbt);
  // A missing type is no failure: it is noted for carryOut to create, as planning writes nothing.
  plan.voucherTypeMissing = st.code == kNotFound;
  if (!st.ok() && !plan.voucherTypeMissing) {
    return failedCall("ERROR LEYENDO EL TIPO DE COMPROBANTE CI", st);
  }
  return std::nullopt;
}

}  // namespace

Refusal planPosting(Dictionary& dict, const std::string& key, const CIGRecord& cig,
                    const DtoGroup& dto, PostingPlan& plan) {
  plan.key = key;
  plan.company = cig.COMPANIA.trimmed();
  plan.cig = cig;
  if (Refusal why = checkReceipt(cig, plan.totalCents)) return why;
  if (!calendarDate(cig.FECHA.day)) return "RECIBO SIN FECHA CONTABLE";
  int64_t detailSum = 0;
  if (Refusal why = readDetail(dict, key, "RECIBO SIN DETALLE DE FACTURAS", plan.rows)) {
    return why;
  }
  if (Refusal why = checkRowAmounts(plan.rows, detailSum)) return why;
  if (Refusal why = checkDetailSum(detailSum, plan.totalCents)) return why;
  // Returns nothing to test. It needs `plan.rows`, so it follows readDetail, and it must precede
  // the single reads it is meant to save.
  readAheadOfPosting(dict, dto, plan);
  Chart chart(dict, plan.company);
  if (Refusal why = planDebit(dict, dto, chart, plan)) return why;
  // `plan.rows` is passed by reference along with the plan itself, so planCredits must not change
  // the rows while it loops over them.
  if (Refusal why = planCredits(dict, plan.rows, chart, plan)) return why;
  return planVoucherType(dict, plan);
}

}  // namespace ech31::accounting
