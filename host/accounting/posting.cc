// CONT_CIG: the receipt is read, a receipt already posted hands back its voucher, and the
// others are planned (every check) and then carried out (every write).
#include <vector>

#include "host/accounting/accounting.h"
#include "host/accounting/posted_receipt.h"
#include "host/accounting/posting_plan.h"
#include "host/accounting/service_support.h"

namespace ech31::accounting {
namespace {

// The movements of a voucher written before, into `qmch`.
Refusal handBackMovements(Dictionary& dict, const std::string& key, Queue<QMCHEntry>& qmch) {
  qmch.empty();
  // NROASIENTO is zero-padded text, so sorting it as text gives the order of writing: "0002" comes
  // before "0010".
  Status st =
      dict.files().setSql(FileId::MCH, "SELECT * FROM MCH WHERE MCH.MCPCNS = " + sqlLiteral(key) +
                                           " ORDER BY MCH.NROASIENTO");
  // Leaves with the first status that is not ok. kNoRow is the normal end, even with no movements
  // at all; a failed setSql skips the loop and is reported by the same test below.
  for (; st.ok();) {
    MCHRecord m;
    st = dict.files().next(FileId::MCH, m.ref());
    if (st.ok()) qmch.append(std::move(m));
  }
  if (st.code != kNoRow) return failedCall("ERROR LEYENDO LOS MOVIMIENTOS", st);
  return std::nullopt;
}

}  // namespace

uint8_t postReceipt(Dictionary& dict, Queue<QCIGEntry>& qcig, Queue<QMCHEntry>& qmch,
                    DtoGroup& dto) {
  forgetPosted();
  // Queue positions count from 1; an empty queue gives a null entry.
  const QCIGEntry* entry = qcig.get(1);
  if (entry == nullptr || entry->CNSCIG.empty()) {
    return logLine(dict, "ERROR CONTABILIZANDO RECIBO: NO SE RECIBIÓ LA LLAVE DEL RECIBO");
  }
  const std::string key = entry->CNSCIG.trimmed();
  const std::string who = "ERROR CONTABILIZANDO RECIBO " + key;
  if (!useFiles(dict,
                {FileId::CIG, FileId::CIGD, FileId::MCP, FileId::MCH, FileId::CBT, FileId::CBTN,
                 FileId::BCT, FileId::CUE, FileId::FCT, FileId::PRO, FileId::SAC},
                who)
           .ok()) {
    return 1;
  }
  auto fail = [&](const std::string& why) { return logLine(dict, who + ": " + why); };

  // A record of its own: dict.CIG is not refreshed here, so the caller must fetch the receipt
  // again before CREAR_MBC reads N_CBTE from it.
  CIGRecord cig;
  cig.CNSCIG = key;
  Status st = fetchBy(dict, FileId::CIG, cig);
  if (st.code == kNotFound) return fail("RECIBO NO ENCONTRADO");
  if (!st.ok()) return fail(failedCall("ERROR LEYENDO EL RECIBO", st));

  // The voucher header carries the receipt's key in MCPCNS, so finding one means the receipt is
  // posted. This must come before planPosting, which would count the same payments against the
  // invoices again.
  MCPRecord mcp;
  mcp.MCPCNS = key;
  st = fetchBy(dict, FileId::MCP, mcp, 1);
  if (st.ok()) {
    if (Refusal why = handBackMovements(dict, key, qmch)) return fail(*why);
    dto.N_CBTE = mcp.DOCUMENTO.trimmed();
    return 0;
  }
  if (st.code != kNotFound) return fail(failedCall("ERROR LEYENDO EL COMPROBANTE", st));

  PostingPlan plan;
  if (Refusal why = planPosting(dict, key, cig, dto, plan)) return fail(*why);
  std::vector<MCHRecord> movements;
  std::string number;
  if (Refusal why = carryOut(dict, plan, movements, number)) return fail(*why);
  // Reached only when a voucher was just written; the path that hands back an old one leaves the
  // slot empty. `plan.rows` is moved away, so the plan is not to be used below.
  leavePosted({&dict, key, plan.company, number, plan.deposit, std::move(plan.rows)});
  // The caller's queue and `dto` are changed only after carryOut has succeeded; a refusal while
  // planning or writing leaves both as they were.
  qmch.empty();
  for (auto& m : movements) qmch.append(std::move(m));
  dto.N_CBTE = number;
  return 0;
}

}  // namespace ech31::accounting
