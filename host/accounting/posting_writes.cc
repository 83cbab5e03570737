// The writes of a posting plan. The shared rows come in one order for every receipt: invoices
// (by key), the numbering, then the ledger balances (by account). The numbering and the
// balances of the company's accounts are written by every receipt of the company: they are
// taken as late as the voucher allows, together, and held from there to the commit.
#include <cstdio>
#include <map>

#include "data/date_time.h"
#include "data/money.h"
#include "host/accounting/posting_plan.h"
#include "host/accounting/service_support.h"

namespace ech31::accounting {
namespace {

constexpr int32_t kMaxVoucherNumber = 99'999'999;

// The number the last receipt of this thread took, by company.
std::map<std::string, int32_t>& lastNumbers() {
  thread_local std::map<std::string, int32_t> numbers;
  return numbers;
}

}  // namespace

std::optional<int32_t> likelyNumber(const std::string& company) {
  auto last = lastNumbers().find(company);
  if (last == lastNumbers().end() || last->second >= kMaxVoucherNumber) return std::nullopt;
  return last->second + 1;
}

std::string entryNumber(size_t i) {
  char seq[24];
  std::snprintf(seq, sizeof seq, "%04zu", i + 1);
  return seq;
}

SACRecord balanceRow(const PostingPlan& plan, const std::string& account) {
  SACRecord sac;
  sac.COMPANIA = plan.company;
  sac.ANO = yearText(plan.cig.FECHA.day);
  sac.MES = monthText(plan.cig.FECHA.day);
  sac.CUENTA = account;
  return sac;
}

namespace {

Refusal addVoucherType(Dictionary& dict, const PostingPlan& plan) {
  if (!plan.voucherTypeMissing) return std::nullopt;
  CBTRecord cbt;
  cbt.COMPANIA = plan.company;
  cbt.COMPROBANTE = kReceiptVoucher;
  cbt.DESCRIPCION = "COMPROBANTE DE INGRESO";
  // Read without a lock by the plan (every receipt of the company reads it): another run may
  // have added it since, which is as good.
  Status st = dict.files().add(FileId::CBT, cbt.cref());
  if (!st.ok() && st.code != kDuplicateKey) {
    return failedCall("ERROR LEYENDO EL TIPO DE COMPROBANTE CI", st);
  }
  return std::nullopt;
}

// Each invoice's ACUM_PAG raised by what the row pays, from the invoice as the plan read it.
Refusal payInvoices(Dictionary& dict, PostingPlan& plan) {
  for (const CreditLine& l : plan.credits) {
    FCTRecord& fct = plan.invoices.at(l.invoiceKey);
    fct.ACUM_PAG = fromCents(*toCents(fct.ACUM_PAG) + l.cents);
    Status st = dict.files().update(FileId::FCT, fct.cref());
    if (!st.ok())
      return failedCall("ERROR ACTUALIZANDO EL PAGO DE LA FACTURA " + l.invoiceNumber, st);
  }
  return std::nullopt;
}

// SAC(company, year, month, account): read just before it is written, created when missing.
Refusal raiseBalances(Dictionary& dict, const PostingPlan& plan) {
  for (const auto& entry : plan.balances) {
    const auto& account = entry.first;
    const auto& sums = entry.second;
    SACRecord sac = balanceRow(plan, account);
    auto start = [&](SACRecord& r) {
      r.DEBITOS = fromCents(sums.debits);
      r.CREDITOS = fromCents(sums.credits);
    };
    auto raise = [&](SACRecord& r) -> Refusal {
      auto db = toCents(r.DEBITOS), cr = toCents(r.CREDITOS);
      if (!db || !cr) return "SALDO INVÁLIDO EN LA CUENTA " + account;
      r.DEBITOS = fromCents(*db + sums.debits);
      r.CREDITOS = fromCents(*cr + sums.credits);
      return std::nullopt;
    };
    if (Refusal why =
            raiseOrAdd(dict, FileId::SAC, sac,
                       "ERROR ACTUALIZANDO EL SALDO DE LA CUENTA " + account, start, raise)) {
      return why;
    }
  }
  return std::nullopt;
}

// CBTN(company, "CI").CONSECUTIVO + 1, read and written at once; the row starts at 1.
Refusal takeNumber(Dictionary& dict, const std::string& company, int32_t& number) {
  CBTNRecord cbtn;
  cbtn.COMPANIA = company;
  cbtn.COMPROBANTE = kReceiptVoucher;
  auto start = [](CBTNRecord& r) { r.CONSECUTIVO = 1; };
  auto raise = [](CBTNRecord& r) -> Refusal {
    if (r.CONSECUTIVO < 0) {
      return "NUMERACIÓN DE COMPROBANTES CI INVÁLIDA (" + std::to_string(r.CONSECUTIVO) + ")";
    }
    // Never started again at 1: the numbers already given would be given twice.
    if (r.CONSECUTIVO >= kMaxVoucherNumber) {
      return "NUMERACIÓN DE COMPROBANTES CI AGOTADA: EL ÚLTIMO NÚMERO DADO (" +
             std::to_string(r.CONSECUTIVO) + ") ES EL MAYOR QUE ADMITE EL COMPROBANTE";
    }
    ++r.CONSECUTIVO;
    return std::nullopt;
  };
  if (Refusal why = raiseOrAdd(dict, FileId::CBTN, cbtn, "ERROR TOMANDO EL NÚMERO DEL COMPROBANTE",
                               start, raise)) {
    return why;
  }
  number = cbtn.CONSECUTIVO;
  lastNumbers()[company] = number;
  return std::nullopt;
}

// The movements of the voucher: the debit "0001", then one credit per line.
std::vector<MCHRecord> movementsOf(const PostingPlan& plan, const std::string& number) {
  const int32_t day = plan.cig.FECHA.day;
  MCHRecord base;
  base.COMPANIA = plan.company;
  base.ANO = yearText(day);
  base.MES = monthText(day);
  base.DIA = dayText(day);
  base.MCPCNS = plan.key;
  base.COMPROBANTE = kReceiptVoucher;
  base.DOCUMENTO = number;
  base.FECHACTABLE = plan.cig.FECHA;
  base.IDTERCERO = plan.cig.IDTERCERO.trimmed();
  base.USUARIO = currentUser();
  base.PROGRAMA = "ECH31";
  base.TABLA = "CIG";
  base.CNSTABLA = plan.key;
  base.FECHA_MDF_DATE = today();
  base.FECHA_MDF_TIME = timeOfDay();

  std::vector<MCHRecord> out;
  out.reserve(plan.credits.size() + 1);
  MCHRecord& debit = out.emplace_back(base);
  debit.CUENTA = plan.debitAccount;
  debit.TIPO = "DB";
  debit.VALOR = fromCents(plan.totalCents);
  debit.DETALLE = "CONSIGNACION RECIBO " + plan.key;
  debit.BANCO_G = plan.deposit.bank;
  debit.SUCURSAL_G = plan.deposit.branch;
  debit.CTA_BCO_G = plan.deposit.account;
  for (const auto& l : plan.credits) {
    MCHRecord& m = out.emplace_back(base);
    m.CUENTA = l.account;
    m.TIPO = "CR";
    m.VALOR = fromCents(l.cents);
    m.DETALLE = "PAGO FACTURA " + l.invoiceNumber;
    m.REFERENCIA2 = l.invoiceNumber;
    m.N_CHEQUE = l.cheque;
  }
  for (size_t i = 0; i < out.size(); ++i) out[i].NROASIENTO = entryNumber(i);
  return out;
}

// The number the numbering gave is held by a voucher the numbering did not count (another
// program's): every receipt after this one would be given it again, so the batch is told to
// stop, naming that voucher.
void noteNumberTaken(Dictionary& dict, const MCPRecord& mine) {
  MCPRecord holder;
  holder.COMPANIA = mine.COMPANIA.view();
  holder.COMPROBANTE = mine.COMPROBANTE.view();
  holder.DOCUMENTO = mine.DOCUMENTO.view();
  if (!fetchBy(dict, FileId::MCP, holder).ok()) return;
  dict.noteStop({BatchStop::Kind::kNumberTaken,
                 {kDuplicateKey, "NÚMERO DE COMPROBANTE YA USADO"},
                 "EL NÚMERO " + holder.DOCUMENTO.trimmed() + " QUE DIO LA NUMERACIÓN " +
                     holder.COMPROBANTE.trimmed() + " DE LA COMPAÑÍA " + holder.COMPANIA.trimmed() +
                     " YA LO TIENE OTRO COMPROBANTE (COMPAÑÍA " + holder.COMPANIA.trimmed() +
                     ", TIPO " + holder.COMPROBANTE.trimmed() + ", NÚMERO " +
                     holder.DOCUMENTO.trimmed() + ", MCPCNS " + holder.MCPCNS.trimmed() + ")"});
}

// The header MCP and its movements MCH.
Refusal writeVoucher(Dictionary& dict, const PostingPlan& plan, const std::string& number,
                     std::vector<MCHRecord>& movements) {
  const int32_t day = plan.cig.FECHA.day;
  MCPRecord mcp;
  mcp.COMPANIA = plan.company;
  mcp.COMPROBANTE = kReceiptVoucher;
  mcp.DOCUMENTO = number;
  mcp.MCPCNS = plan.key;
  mcp.FECHACTABLE = plan.cig.FECHA;
  mcp.ANO = yearText(day);
  mcp.MES = monthText(day);
  mcp.IDTERCERO = plan.cig.IDTERCERO.trimmed();
  mcp.VALOR = fromCents(plan.totalCents);
  mcp.DETALLE = "RECIBO DE CAJA " + plan.key;
  mcp.USUARIO = currentUser();
  Status st = dict.files().add(FileId::MCP, mcp.cref());
  if (st.code == kDuplicateKey) noteNumberTaken(dict, mcp);
  if (!st.ok()) return failedCall("ERROR GRABANDO EL COMPROBANTE CI " + number, st);

  movements = movementsOf(plan, number);
  for (const MCHRecord& m : movements) {
    st = dict.files().add(FileId::MCH, m.cref());
    if (!st.ok()) return failedCall("ERROR GRABANDO EL MOVIMIENTO " + m.NROASIENTO.trimmed(), st);
  }
  return std::nullopt;
}

}  // namespace

Refusal carryOut(Dictionary& dict, PostingPlan& plan, std::vector<MCHRecord>& movements,
                 std::string& number) {
  if (Refusal why = addVoucherType(dict, plan)) return why;
  if (Refusal why = payInvoices(dict, plan)) return why;
  int32_t taken = 0;
  if (Refusal why = takeNumber(dict, plan.company, taken)) return why;
  if (Refusal why = raiseBalances(dict, plan)) return why;
  number = voucherNumberText(taken);
  if (Refusal why = writeVoucher(dict, plan, number, movements)) return why;
  plan.cig.COMPROBANTE = kReceiptVoucher;
  plan.cig.DOCUMENTO = number;
  plan.cig.N_CBTE = number;
  Status st = dict.files().update(FileId::CIG, plan.cig.cref());
  if (!st.ok()) return failedCall("ERROR ACTUALIZANDO EL RECIBO", st);
  return std::nullopt;
}

}  // namespace ech31::accounting
