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
  // The rows of `f` whose keys (`keyName`'s fields) the statement `keys` selects.
  template <typename Rec>
  void addJoined(FileId f, const char* keyName, std::string keys, bool take = false) {
    Rec& scratch = std::get<std::deque<Rec>>(buffers_).emplace_back();
    joined_.push_back({f, keyName, scratch.ref(), std::move(keys), take});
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
    std::vector<JoinedRead> joined;
    for (const Joined& j : joined_) {
      if (const KeyDesc* key = j.scratch.layout->key(j.keyName)) {
        joined.push_back({j.file, key, j.scratch, j.keys, j.take});
      }
    }
    if (!reads.empty() || !statements.empty() || !joined.empty()) {
      files.prefetch(reads, statements, joined);
    }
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
  struct Joined {
    FileId file;
    const char* keyName;
    RecordRef scratch;  // points into buffers_
    std::string keys;
    bool take;
  };
  std::vector<Joined> joined_;
};

// The reads that wait for the receipt and its detail rows, joined to them on the server: the
// payer, the banks and deposit accounts the rows name, every row's invoice (locked, in the
// order of their keys, as the posting takes them) and the ledger accounts of the deposit
// accounts, of the invoices and of the payer.
void joinedToReceipt(RunContext& ctx, ReadsAhead& ahead) {
  const std::string k = ctx.accounting().FNSQLFMT(trimRight(ctx.currentKey));
  const std::string receipt = " FROM CIG WHERE CIG.CNSCIG = " + k;
  const std::string rows = " FROM CIGD WHERE CIGD.CNSCIG = " + k;
  const std::string both = " FROM CIG, CIGD WHERE CIG.CNSCIG = " + k + " AND CIGD.CNSCIG = " + k;
  ahead.addJoined<PRORecord>(FileId::PRO, "PROLLAVE", "SELECT CIG.IDTERCERO" + receipt);
  ahead.addJoined<BCORecord>(FileId::BCO, "BCOLLAVE",
                             "SELECT CIGD.BANCO" + rows + " UNION SELECT CIGD.BANCOT" + rows);
  ahead.addJoined<BCURecord>(FileId::BCU, "BCULLAVE", "SELECT CIGD.BANCO, CIGD.SUCURSAL" + rows);
  ahead.addJoined<BCTRecord>(FileId::BCT, "BCTLLAVE",
                             "SELECT CIG.COMPANIA, CIGD.BANCO, CIGD.SUCURSAL, CIGD.CTA_BCO" + both);
  ahead.addJoined<FCTRecord>(FileId::FCT, "FCTLLAVE", "SELECT CIGD.CNSFCT" + rows, true);
  ahead.addJoined<CUERecord>(
      FileId::CUE, "CUELLAVE",
      "SELECT CIG.COMPANIA, BCT.CUENTA FROM CIG, CIGD, BCT WHERE CIG.CNSCIG = " + k +
          " AND CIGD.CNSCIG = " + k +
          " AND BCT.COMPANIA = CIG.COMPANIA AND BCT.BANCO = CIGD.BANCO"
          " AND BCT.SUCURSAL = CIGD.SUCURSAL AND BCT.CTA_BCO = CIGD.CTA_BCO"
          " UNION SELECT CIG.COMPANIA, FCT.CUENTA FROM CIG, CIGD, FCT WHERE CIG.CNSCIG = " +
          k + " AND CIGD.CNSCIG = " + k +
          " AND FCT.CNSFCT = CIGD.CNSFCT"
          " UNION SELECT CIG.COMPANIA, PRO.CUENTA_CXC FROM CIG, PRO WHERE CIG.CNSCIG = " +
          k + " AND PRO.IDTERCERO = CIG.IDTERCERO");
}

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
  joinedToReceipt(ctx, ahead);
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
