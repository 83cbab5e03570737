// The reads of a receipt named ahead to the file layer.
#include "voucher/read_ahead.h"

#include <deque>
#include <string>
#include <tuple>
#include <vector>

#include "data/shared_values.h"
#include "voucher/payment_details.h"
#include "voucher/run_context.h"

namespace ech31 {
namespace {

// Key buffers and statements that stay where they are while the batch is built.
class ReadsAhead {
 public:
  // `take`: the read that locks the row (KeyedRead::take).
  template <typename Rec>
  Rec& add(FileId f, const char* keyName, bool take = false) {
    Rec& rec = std::get<std::deque<Rec>>(buffers_).emplace_back();
    pending_.push_back({f, keyName, rec.cref(), take});
    return rec;
  }
  void addStatement(FileId f, std::string statement) {
    statements_.push_back({f, std::move(statement)});
  }
  void send(FileLayer& files) {
    std::vector<KeyedRead> reads;
    for (const Pending& p : pending_) {
      if (const KeyDesc* key = p.rec.layout->key(p.keyName)) {
        reads.push_back({p.file, key, p.rec, p.take});
      }
    }
    std::vector<StatementRead> statements;
    for (const auto& [file, text] : statements_) statements.push_back({file, text});
    if (!reads.empty() || !statements.empty()) files.prefetch(reads, statements);
  }

 private:
  struct Pending {
    FileId file;
    const char* keyName;
    ConstRecordRef rec;  // points into buffers_, filled after it is added
    bool take;
  };
  std::tuple<std::deque<PRORecord>, std::deque<EPRRecord>, std::deque<BCORecord>,
             std::deque<BCURecord>, std::deque<FCTRecord>, std::deque<BCTRecord>,
             std::deque<CUERecord>, std::deque<VSVRecord>, std::deque<CIGRRecord>,
             std::deque<CIGRecord>, std::deque<MCPRecord>, std::deque<CBTRecord>>
      buffers_;
  std::vector<Pending> pending_;
  std::vector<std::pair<FileId, std::string>> statements_;
};

// The banks the first detail row names and its deposit account.
void readAheadOfFirstRow(RunContext& ctx, const CIGDRecord& row, ReadsAhead& ahead) {
  if (!row.BANCOT.empty()) ahead.add<BCORecord>(FileId::BCO, "BCOLLAVE").BANCO = row.BANCOT.view();
  BCURecord& branch = ahead.add<BCURecord>(FileId::BCU, "BCULLAVE");
  branch.BANCO = row.BANCO.view();
  branch.SUCURSAL = row.SUCURSAL.view();
  ahead.add<BCORecord>(FileId::BCO, "BCOLLAVE").BANCO = row.BANCO.trimmed();
  // The deposit account the posting reads, when this row names it whole.
  if (!row.BANCO.empty() && !row.SUCURSAL.empty() && !row.CTA_BCO.empty()) {
    BCTRecord& bct = ahead.add<BCTRecord>(FileId::BCT, "BCTLLAVE");
    bct.COMPANIA = ctx.dict.CIG.COMPANIA.trimmed();
    bct.BANCO = row.BANCO.trimmed();
    bct.SUCURSAL = row.SUCURSAL.trimmed();
    bct.CTA_BCO = row.CTA_BCO.trimmed();
  }
}

}  // namespace

void readAheadOfKey(RunContext& ctx) {
  if (!ctx.files().readsAhead()) return;
  ReadsAhead ahead;
  const std::string key(trimRight(ctx.currentKey));
  ahead.add<CIGRecord>(FileId::CIG, "CIGLLAVE0", true).CNSCIG = key;
  // LEERVSV reads a variable by its key in capitals first.
  ahead.add<VSVRecord>(FileId::VSV, "VSVLLAVE").CLAVE = "RPT:LOGO";
  ahead.add<EPRRecord>(FileId::EPR, "EPRLLAVE").COMPANIA =
      shared()([](SharedValues& v) { return v.GLO.CIAUSR.raw(); });
  ahead.add<CIGRRecord>(FileId::CIGR, "CIGRLLAVE").CNSCIG = key;
  // The posting's first reads: the voucher of the receipt (none yet), and the voucher type of
  // receipts ("CI") of the company.
  ahead.add<MCPRecord>(FileId::MCP, "MCPLLAVE1", true).MCPCNS = key;
  CBTRecord& type = ahead.add<CBTRecord>(FileId::CBT, "CBTLLAVE");
  type.COMPANIA = shared()([](SharedValues& v) { return v.GLO.CIAUSR.trimmed(); });
  type.COMPROBANTE = "CI";
  ahead.addStatement(FileId::CIGD, detailStatement(ctx));
  ahead.send(ctx.files());
}

void readAheadOfReceipt(RunContext& ctx) {
  if (!ctx.files().readsAhead()) return;
  ReadsAhead ahead;
  ahead.add<PRORecord>(FileId::PRO, "PROLLAVE").IDTERCERO = ctx.dict.CIG.IDTERCERO.view();
  FileLayer& files = ctx.files();
  // The detail rows, read ahead with the receipt, name the rest: the first row's banks and
  // deposit account, and every row's invoice, which the voucher reads (and the posting locks).
  if (files.setSql(FileId::CIGD, detailStatement(ctx)).ok()) {
    CIGDRecord row;
    for (bool first = true; files.next(FileId::CIGD, row.ref()).ok(); first = false) {
      if (first) readAheadOfFirstRow(ctx, row, ahead);
      ahead.add<FCTRecord>(FileId::FCT, "FCTLLAVE", true).CNSFCT = row.CNSFCT.trimmed();
    }
  }
  ahead.send(files);
}

void readAheadLines(RunContext& ctx, size_t lines) {
  if (!ctx.files().readsAhead()) return;
  ReadsAhead ahead;
  for (const QFCTEntry& e : ctx.W.QFCT) {
    ahead.add<FCTRecord>(FileId::FCT, "FCTLLAVE").CNSFCT = trimRight(e.CNSFCT.view());
  }
  for (size_t i = 1; i <= lines; ++i) {
    const QMCHEntry& m = *ctx.W.QMCH.get(i);
    CUERecord& cue = ahead.add<CUERecord>(FileId::CUE, "CUELLAVE");
    cue.COMPANIA = m.COMPANIA.trimmed();
    cue.CUENTA = m.CUENTA.trimmed();
  }
  ahead.send(ctx.files());
}

}  // namespace ech31
