/*
 * Posts a receipt as one voucher: a debit to the bank's ledger account for the total, and a credit
 * for each detail row that pays an invoice. `postReceipt` loads the receipt and hands back the
 * stored voucher if there is one. Otherwise it checks amounts, bank, ledger accounts and invoices,
 * collecting `credits`, before it writes anything. It then takes the next voucher number, adds the
 * MCP header and MCH movements, raises the paid amount of the invoices and the monthly SAC
 * balances, and stamps the receipt with the number. Amounts are compared and added as whole cents
 * throughout.
 */
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "data/date_time.h"
#include "data/money.h"
#include "host/accounting/accounting.h"
#include "host/accounting/service_support.h"

namespace ech31::accounting {
namespace {

constexpr int64_t kMaxReceiptCents = 100'000'000'000'000;  // amounts below 1e12
// The largest number that fits the eight digits of `voucherNumberText`.
constexpr int32_t kMaxVoucherNumber = 99'999'999;

// A checked credit waiting to be written. `row` points into the `rows` vector of `postReceipt`, so
// that vector must not grow or go away while credits are in use. `cents` is above zero, because
// rows of zero are skipped before a line is built.
struct CreditLine {
  const CIGDRecord* row;
  FCTRecord invoice;
  std::string account;
  std::string invoiceNumber;
  int64_t cents;
};

// Fills `field` with `value` only when it fits, so that a long code never matches a cut one.
template <typename Field>
bool fits(const Field& field, std::string_view value) {
  (void)field;
  // Only compares lengths, in characters; the field is left as it is and serves to deduce its type
  // and capacity.
  return charCount(value) <= Field::kCapacity;
}

// `paid` is what this receipt has paid on the invoice so far, over all its rows, not the amount of
// the last row alone.
std::string paymentExceeds(int64_t paid, int64_t balance, std::string_view invoice) {
  return "PAGO (" + centsText(paid) + ") MAYOR QUE EL SALDO (" + centsText(balance) +
         ") DE LA FACTURA " + std::string(invoice);
}

}  // namespace

// Appends to `rows` until the file layer reports kNoRow, which counts as success. A receipt
// without detail therefore gives Ok and no rows, and both callers test for that themselves. After
// a read error the rows read so far stay in the vector. The order matters beyond display: it
// decides the numbering of MBCD items and of voucher movements.
Status readDetailRows(Dictionary& dict, const std::string& key, std::vector<CIGDRecord>& rows) {
  Status st = dict.files().setSql(FileId::CIGD, "SELECT * FROM CIGD WHERE CIGD.CNSCIG = " +
                                                    sqlLiteral(key) + " ORDER BY CIGD.CNSFCT");
  if (!st.ok()) return st;
  for (;;) {
    CIGDRecord row;
    st = dict.files().next(FileId::CIGD, row.ref());
    if (st.code == kNoRow) return Status::Ok();
    if (!st.ok()) return st;
    rows.push_back(std::move(row));
  }
}

// Takes the receipt key from `qcig` and the deposit account from `dto`, and returns the movements
// in `qmch` and the voucher number in `dto.N_CBTE`. The result is 0 on success, also for a receipt
// posted before, and 1 after a logged failure. It neither starts nor ends a transaction, and some
// failures come after rows were written, so a caller that gets 1 has to undo them.
uint8_t postReceipt(Dictionary& dict, Queue<QCIGEntry>& qcig, Queue<QMCHEntry>& qmch,
                    DtoGroup& dto) {
  const QCIGEntry* entry = qcig.get(1);
  if (entry == nullptr || entry->CNSCIG.empty()) {
    return logLine(dict, "ERROR CONTABILIZANDO RECIBO: NO SE RECIBIO LA LLAVE DEL RECIBO");
  }
  const std::string key = entry->CNSCIG.trimmed();
  const std::string prefix = "ERROR CONTABILIZANDO RECIBO " + key + ": ";
  if (!useFiles(dict,
                {FileId::CIG, FileId::CIGD, FileId::MCP, FileId::MCH, FileId::CBT, FileId::CBTN,
                 FileId::BCT, FileId::CUE, FileId::FCT, FileId::PRO, FileId::SAC},
                "ERROR CONTABILIZANDO RECIBO " + key)
           .ok()) {
    return 1;
  }
  auto fail = [&](const std::string& why) { return logLine(dict, prefix + why); };
  auto failSt = [&](const std::string& what, const Status& st) {
    return logLine(dict, prefix + what + " (" + reasonText(st) + ")");
  };

  CIGRecord cig;
  cig.CNSCIG = key;
  Status st = fetchBy(dict, FileId::CIG, cig);
  if (st.code == kNotFound) return fail("RECIBO NO ENCONTRADO");
  if (!st.ok()) return failSt("ERROR LEYENDO EL RECIBO", st);

  // Already posted: hand back what was written the first time.
  MCPRecord mcp;
  // MCPCNS holds the receipt's key, so a hit on key 1 means the voucher exists. This is what keeps
  // a repeated call from taking a second number or paying the invoices twice.
  mcp.MCPCNS = key;
  st = fetchBy(dict, FileId::MCP, mcp, 1);
  if (st.ok()) {
    qmch.empty();
    st =
        dict.files().setSql(FileId::MCH, "SELECT * FROM MCH WHERE MCH.MCPCNS = " + sqlLiteral(key) +
                                             " ORDER BY MCH.NROASIENTO");
    if (!st.ok()) return failSt("ERROR LEYENDO LOS MOVIMIENTOS", st);
    for (;;) {
      MCHRecord m;
      st = dict.files().next(FileId::MCH, m.ref());
      if (st.code == kNoRow) break;
      if (!st.ok()) return failSt("ERROR LEYENDO LOS MOVIMIENTOS", st);
      qmch.append(std::move(m));
    }
    dto.N_CBTE = mcp.DOCUMENTO.trimmed();
    return 0;
  }
  if (st.code != kNotFound) return failSt("ERROR LEYENDO EL COMPROBANTE", st);

  // ---- Checks: nothing is written until all of them pass. ----
  const std::string company = cig.COMPANIA.trimmed();
  if (company.empty()) return fail("RECIBO SIN COMPAÑIA");
  auto total = toCents(cig.VALOR);
  if (!total || *total <= 0 || *total >= kMaxReceiptCents) {
    return fail("VALOR DEL RECIBO INVALIDO (" + amountText(cig.VALOR) + ")");
  }
  // The voucher is dated by FECHA, while `createBankMovement` prefers FCHCONSIGNA, so the two can
  // fall in different months.
  if (!calendarDate(cig.FECHA.day)) return fail("RECIBO SIN FECHA CONTABLE");

  std::vector<CIGDRecord> rows;
  st = readDetailRows(dict, key, rows);
  if (!st.ok()) return failSt("ERROR LEYENDO EL DETALLE DEL RECIBO", st);
  if (rows.empty()) return fail("RECIBO SIN DETALLE DE FACTURAS");
  int64_t detailSum = 0;
  for (const auto& r : rows) {
    auto c = toCents(r.VALOR);
    // Zero passes here and adds nothing to the sum; such rows are dropped when the credits are
    // built.
    if (!c || *c < 0 || *c >= kMaxReceiptCents) {
      return fail("VALOR INVALIDO (" + amountText(r.VALOR) + ") EN EL DETALLE DE LA FACTURA " +
                  r.CNSFCT.trimmed());
    }
    detailSum += *c;
  }
  if (detailSum != *total) {
    return fail("VALOR DEL DETALLE (" + centsText(detailSum) +
                ") DIFERENTE DEL VALOR DEL RECIBO (" + centsText(*total) + ")");
  }

  const std::string bank = dto.BANCO.trimmed(), branch = dto.SUCURSAL.trimmed(),
                    bankAccount = dto.CTA_BCO.trimmed();
  const std::string bankName = bank + "/" + branch + "/" + bankAccount;
  // An empty branch is let through, unlike in `createBankMovement`; the account is then looked up
  // with a blank SUCURSAL.
  if (bank.empty() || bankAccount.empty()) {
    return fail("CUENTA BANCARIA DE CONSIGNACION NO INFORMADA (" + bankName + ")");
  }
  BCTRecord bct;
  if (!fits(bct.BANCO, bank) || !fits(bct.SUCURSAL, branch) || !fits(bct.CTA_BCO, bankAccount)) {
    return fail("CUENTA BANCARIA " + bankName + " NO ENCONTRADA");
  }
  bct.COMPANIA = company;
  bct.BANCO = bank;
  bct.SUCURSAL = branch;
  bct.CTA_BCO = bankAccount;
  st = fetchBy(dict, FileId::BCT, bct);
  if (st.code == kNotFound) return fail("CUENTA BANCARIA " + bankName + " NO ENCONTRADA");
  if (!st.ok()) return failSt("ERROR LEYENDO LA CUENTA BANCARIA " + bankName, st);
  // The ledger account tied to the bank account receives the debit.
  const std::string debitAccount = bct.CUENTA.trimmed();
  if (debitAccount.empty()) {
    return fail("LA CUENTA BANCARIA " + bankName + " NO TIENE CUENTA CONTABLE");
  }

  // Accounts already found in CUE, so one shared by many invoices is read once. Failures are not
  // kept, as the first one ends the posting.
  std::map<std::string, bool> knownAccounts;
  // Returns false with the message in `why`, which tells an account that does not exist from one
  // that could not be read.
  auto checkAccount = [&](const std::string& account, std::string& why) {
    if (knownAccounts.count(account)) return true;
    CUERecord cue;
    cue.COMPANIA = company;
    cue.CUENTA = account;
    Status s = fits(cue.CUENTA, account) ? fetchBy(dict, FileId::CUE, cue) : Status{kNotFound, ""};
    if (s.code == kNotFound) {
      why = "CUENTA CONTABLE " + account + " NO EXISTE";
      return false;
    }
    if (!s.ok()) {
      why = "ERROR LEYENDO LA CUENTA CONTABLE " + account + " (" + reasonText(s) + ")";
      return false;
    }
    knownAccounts[account] = true;
    return true;
  };
  std::string why;
  if (!checkAccount(debitAccount, why)) return fail(why);

  // Read at most once, and only when an invoice has no ledger account of its own.
  std::optional<PRORecord> payer;
  std::vector<CreditLine> credits;
  std::map<std::string, int64_t> paidPerInvoice;
  for (const auto& r : rows) {
    int64_t c = *toCents(r.VALOR);
    // A row of zero makes no movement, and its invoice is not even looked up.
    if (c == 0) continue;
    CreditLine line{&r, {}, {}, {}, c};
    const std::string cnsfct = r.CNSFCT.trimmed();
    line.invoice.CNSFCT = cnsfct;
    st = fetchBy(dict, FileId::FCT, line.invoice);
    if (st.code == kNotFound) return fail("FACTURA " + cnsfct + " NO ENCONTRADA");
    if (!st.ok()) return failSt("ERROR LEYENDO LA FACTURA " + cnsfct, st);
    // The number stored in the invoice wins over the one copied in the detail row.
    line.invoiceNumber =
        line.invoice.N_FACTURA.empty() ? r.N_FACTURA.trimmed() : line.invoice.N_FACTURA.trimmed();
    // An invoice with no company is accepted as belonging to the receipt's company.
    if (!line.invoice.COMPANIA.empty() && !(line.invoice.COMPANIA == company)) {
      return fail("LA FACTURA " + line.invoiceNumber + " ES DE OTRA COMPAÑIA (" +
                  line.invoice.COMPANIA.trimmed() + ")");
    }
    line.account = line.invoice.CUENTA.trimmed();
    // The invoice's own account comes first, then the receivable account of the receipt's third
    // party; with neither, posting stops.
    if (line.account.empty()) {
      if (!payer) {
        PRORecord p;
        p.IDTERCERO = cig.IDTERCERO.trimmed();
        st = fetchBy(dict, FileId::PRO, p);
        if (st.code == kNotFound) {
          return fail("TERCERO " + cig.IDTERCERO.trimmed() + " NO ENCONTRADO");
        }
        if (!st.ok()) return failSt("ERROR LEYENDO EL TERCERO " + cig.IDTERCERO.trimmed(), st);
        payer = p;
      }
      line.account = payer->CUENTA_CXC.trimmed();
      if (line.account.empty()) {
        return fail("LA FACTURA " + line.invoiceNumber + " NO TIENE CUENTA POR COBRAR");
      }
    }
    if (!checkAccount(line.account, why)) return fail(why);
    auto vrTotal = toCents(line.invoice.VR_TOTAL);
    auto paidBefore = toCents(line.invoice.ACUM_PAG);
    if (!vrTotal || !paidBefore) {
      return fail("VALORES INVALIDOS EN LA FACTURA " + line.invoiceNumber);
    }
    int64_t balance = *vrTotal - *paidBefore;
    // Added up per invoice because several rows may pay the same one. With a balance of 100.00 and
    // rows of 60.00 and 50.00, the first passes (6000 <= 10000) and the second is refused (11000 >
    // 10000), though each would fit alone. Paying the exact balance is allowed.
    int64_t& paid = paidPerInvoice[cnsfct];
    paid += c;
    if (paid > balance) return fail(paymentExceeds(paid, balance, line.invoiceNumber));
    credits.push_back(std::move(line));
  }

  // The rows were already matched to the total, and skipping zeros changes no sum, so this holds
  // unless the loop above drops or alters a credit. It is the last guard that debits equal credits
  // before writing.
  int64_t creditSum = 0;
  for (const auto& l : credits) creditSum += l.cents;
  if (creditSum != *total) {
    return fail("COMPROBANTE DESCUADRADO: DEBITOS (" + centsText(*total) + ") CREDITOS (" +
                centsText(creditSum) + ")");
  }

  // ---- Writes, all inside the receipt's transaction. ----
  CBTRecord cbt;
  cbt.COMPANIA = company;
  cbt.COMPROBANTE = kReceiptVoucher;
  st = fetchBy(dict, FileId::CBT, cbt);
  // The voucher type is created on first use. `st` then holds the result of the add, so the one
  // test below covers both reading and writing.
  if (st.code == kNotFound) {
    cbt.DESCRIPCION = "COMPROBANTE DE INGRESO";
    st = dict.files().add(FileId::CBT, cbt.cref());
  }
  if (!st.ok()) return failSt("ERROR LEYENDO EL TIPO DE COMPROBANTE CI", st);

  CBTNRecord cbtn;
  cbtn.COMPANIA = company;
  cbtn.COMPROBANTE = kReceiptVoucher;
  st = fetchBy(dict, FileId::CBTN, cbtn);
  // CONSECUTIVO is the last number given, not the next one. A new row stores 1 and uses it; a
  // stored 41 becomes 42, printed as "00000042".
  if (st.code == kNotFound) {
    cbtn.CONSECUTIVO = 1;
    st = dict.files().add(FileId::CBTN, cbtn.cref());
  } else if (st.ok()) {
    if (cbtn.CONSECUTIVO < 0) {
      return fail("NUMERACION DE COMPROBANTES CI INVALIDA (" + std::to_string(cbtn.CONSECUTIVO) +
                  ")");
    }
    // Never started again at 1: the numbers already given would be given twice.
    if (cbtn.CONSECUTIVO >= kMaxVoucherNumber) {
      return fail("NUMERACION DE COMPROBANTES CI AGOTADA: EL ULTIMO NUMERO DADO (" +
                  std::to_string(cbtn.CONSECUTIVO) + ") ES EL MAYOR QUE ADMITE EL COMPROBANTE");
    }
    ++cbtn.CONSECUTIVO;
    st = dict.files().update(FileId::CBTN, cbtn.cref());
  }
  if (!st.ok()) return failSt("ERROR TOMANDO EL NUMERO DEL COMPROBANTE", st);
  const std::string number = voucherNumberText(cbtn.CONSECUTIVO);

  const int32_t day = cig.FECHA.day;
  const std::string user = currentUser();
  const std::string payerId = cig.IDTERCERO.trimmed();

  // The search for an earlier voucher used this buffer, so it is blanked before the header is
  // filled.
  mcp.clear();
  mcp.COMPANIA = company;
  mcp.COMPROBANTE = kReceiptVoucher;
  mcp.DOCUMENTO = number;
  mcp.MCPCNS = key;
  mcp.FECHACTABLE = cig.FECHA;
  mcp.ANO = yearText(day);
  mcp.MES = monthText(day);
  mcp.IDTERCERO = payerId;
  mcp.VALOR = fromCents(*total);
  mcp.DETALLE = "RECIBO DE CAJA " + key;
  mcp.USUARIO = user;
  st = dict.files().add(FileId::MCP, mcp.cref());
  if (!st.ok()) return failSt("ERROR GRABANDO EL COMPROBANTE CI " + number, st);

  // Holds what all movements of the voucher share. Each line starts as a copy and adds its
  // account, side, amount and references.
  MCHRecord base;
  base.COMPANIA = company;
  base.ANO = yearText(day);
  base.MES = monthText(day);
  base.DIA = dayText(day);
  base.MCPCNS = key;
  base.COMPROBANTE = kReceiptVoucher;
  base.DOCUMENTO = number;
  base.FECHACTABLE = cig.FECHA;
  base.IDTERCERO = payerId;
  base.USUARIO = user;
  base.PROGRAMA = "ECH31";
  base.TABLA = "CIG";
  base.CNSTABLA = key;
  base.FECHA_MDF_DATE = today();
  base.FECHA_MDF_TIME = timeOfDay();

  std::vector<MCHRecord> movements;
  movements.reserve(credits.size() + 1);
  {
    // The debit goes in first and so becomes movement "0001"; the credits follow in invoice order.
    MCHRecord m = base;
    m.CUENTA = debitAccount;
    m.TIPO = "DB";
    m.VALOR = fromCents(*total);
    m.DETALLE = "CONSIGNACION RECIBO " + key;
    m.BANCO_G = bank;
    m.SUCURSAL_G = branch;
    m.CTA_BCO_G = bankAccount;
    movements.push_back(std::move(m));
  }
  for (const auto& l : credits) {
    MCHRecord m = base;
    m.CUENTA = l.account;
    m.TIPO = "CR";
    m.VALOR = fromCents(l.cents);
    m.DETALLE = "PAGO FACTURA " + l.invoiceNumber;
    m.REFERENCIA2 = l.invoiceNumber;
    m.N_CHEQUE = l.row->N_CHEQUE.trimmed();
    movements.push_back(std::move(m));
  }
  // Gathers the movements by ledger account so that each SAC row is read and written once. Credits
  // of 60.00 and 40.00 to one account become a single update of 100.00.
  std::map<std::string, std::pair<int64_t, int64_t>> perAccount;  // debits, credits
  for (size_t i = 0; i < movements.size(); ++i) {
    char seq[24];
    // The zero padding makes text order match numeric order ("0002" before "0010"), which the
    // ORDER BY on NROASIENTO relies on when a posted voucher is read back.
    std::snprintf(seq, sizeof seq, "%04zu", i + 1);
    movements[i].NROASIENTO = seq;
    st = dict.files().add(FileId::MCH, movements[i].cref());
    if (!st.ok()) return failSt("ERROR GRABANDO EL MOVIMIENTO " + std::string(seq), st);
    auto& sums = perAccount[movements[i].CUENTA.trimmed()];
    (movements[i].TIPO == "DB" ? sums.first : sums.second) += *toCents(movements[i].VALOR);
  }

  for (auto& l : credits) {
    // Read again instead of using the copy in `credits`, because an earlier row may have just paid
    // the same invoice. With 10.00 paid before and rows of 30.00 and 20.00, the stored value goes
    // to 40.00 and then 60.00; from the copies the second update would write 30.00.
    FCTRecord fct;
    fct.CNSFCT = l.invoice.CNSFCT.trimmed();
    st = fetchBy(dict, FileId::FCT, fct);
    if (st.ok()) {
      fct.ACUM_PAG = fromCents(*toCents(fct.ACUM_PAG) + l.cents);
      st = dict.files().update(FileId::FCT, fct.cref());
    }
    if (!st.ok()) return failSt("ERROR ACTUALIZANDO EL PAGO DE LA FACTURA " + l.invoiceNumber, st);
  }

  for (const auto& [account, sums] : perAccount) {
    SACRecord sac;
    sac.COMPANIA = company;
    sac.ANO = yearText(day);
    sac.MES = monthText(day);
    sac.CUENTA = account;
    st = fetchBy(dict, FileId::SAC, sac);
    // The account's first movement in the month creates its balance row; otherwise the sums are
    // added to the stored ones.
    if (st.code == kNotFound) {
      sac.DEBITOS = fromCents(sums.first);
      sac.CREDITOS = fromCents(sums.second);
      st = dict.files().add(FileId::SAC, sac.cref());
    } else if (st.ok()) {
      auto db = toCents(sac.DEBITOS), cr = toCents(sac.CREDITOS);
      if (!db || !cr) return fail("SALDO INVALIDO EN LA CUENTA " + account);
      sac.DEBITOS = fromCents(*db + sums.first);
      sac.CREDITOS = fromCents(*cr + sums.second);
      st = dict.files().update(FileId::SAC, sac.cref());
    }
    if (!st.ok()) return failSt("ERROR ACTUALIZANDO EL SALDO DE LA CUENTA " + account, st);
  }

  // Changes the local record and the stored row; the caller's `dict.CIG` buffer stays as it was.
  cig.COMPROBANTE = kReceiptVoucher;
  cig.DOCUMENTO = number;
  cig.N_CBTE = number;
  st = dict.files().update(FileId::CIG, cig.cref());
  if (!st.ok()) return failSt("ERROR ACTUALIZANDO EL RECIBO", st);

  // A new voucher is handed out only after the last write succeeded, so a failure on the way
  // leaves `qmch` and `dto` untouched. The movements are moved from here and cannot be used
  // afterwards.
  qmch.empty();
  for (auto& m : movements) qmch.append(std::move(m));
  dto.N_CBTE = number;
  return 0;
}

}  // namespace ech31::accounting
