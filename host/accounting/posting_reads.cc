// readAheadOfPosting: what the posting and the bank movement read next, named together to a
// file layer that reads ahead (host/accounting/posting_plan.h).
#include <set>

#include "data/money.h"
#include "host/accounting/posting_plan.h"
#include "host/accounting/service_support.h"

namespace ech31::accounting {
namespace {

// The ledger accounts the checks look up, from the rows the voucher and the checks read
// already (the deposit account, the invoices, the payer), and the credit lines there will be.
// False at the first read that fails.
bool accountsOf(Dictionary& dict, const DtoGroup& dto, const PostingPlan& plan,
                std::set<std::string>& accounts, size_t& credits) {
  const BankAccount deposit{dto.BANCO.trimmed(), dto.SUCURSAL.trimmed(), dto.CTA_BCO.trimmed()};
  BCTRecord bct;
  if (deposit.bank.empty() || deposit.account.empty() ||
      fetchDepositAccount(dict, plan.company, deposit, bct)) {
    return false;
  }
  accounts.insert(bct.CUENTA.trimmed());
  std::optional<PRORecord> payer;
  credits = 0;
  for (const auto& r : plan.rows) {
    if (toCents(r.VALOR).value_or(0) == 0) continue;
    FCTRecord fct;
    fct.CNSFCT = r.CNSFCT.trimmed();
    if (!fetchBy(dict, FileId::FCT, fct).ok()) return false;
    std::string account = fct.CUENTA.trimmed();
    if (account.empty() && payerAccount(dict, plan, payer, account)) return false;
    accounts.insert(account);
    ++credits;
  }
  return true;
}

}  // namespace

void readAheadOfPosting(Dictionary& dict, const DtoGroup& dto, const PostingPlan& plan) {
  FileLayer& files = dict.files();
  if (!files.readsAhead()) return;
  std::set<std::string> accounts;
  size_t credits = 0;
  if (!accountsOf(dict, dto, plan, accounts, credits)) return;

  std::vector<CUERecord> cue;
  std::vector<SACRecord> sac;
  for (const std::string& account : accounts) {
    if (account.empty() || !fits(CUERecord().CUENTA, account)) continue;
    CUERecord& c = cue.emplace_back();
    c.COMPANIA = plan.company;
    c.CUENTA = account;
    sac.push_back(balanceRow(plan, account));
  }
  CBTNRecord cbtn;
  cbtn.COMPANIA = plan.company;
  cbtn.COMPROBANTE = kReceiptVoucher;
  MBCRecord byReceipt;
  byReceipt.CNSCIG = plan.key;
  SBCRecord sbc;
  const bool bank =
      bankBalanceKey(plan.company, depositOfRows(plan.rows), depositDate(plan.cig), sbc);
  MCPRecord voucher;
  const std::optional<int32_t> number = likelyNumber(plan.company);
  if (number) {
    voucher.COMPANIA = plan.company;
    voucher.COMPROBANTE = kReceiptVoucher;
    voucher.DOCUMENTO = voucherNumberText(*number);
  }
  std::vector<MCHRecord> mch(credits + 1);
  for (size_t i = 0; i < mch.size(); ++i) {
    mch[i].MCPCNS = plan.key;
    mch[i].NROASIENTO = entryNumber(i);
  }
  MBCRecord movement;
  movement.CNSMBC = bankMovementKey(plan.key);
  std::vector<MBCDRecord> items(plan.rows.size());
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].CNSMBC = movement.CNSMBC.view();
    items[i].ITEM = static_cast<int32_t>(i + 1);
  }

  // The rows every receipt of the company writes come last, in the order the writes take
  // them: they are held from there to the commit.
  std::vector<KeyedRead> reads;
  for (const CUERecord& c : cue)
    reads.push_back({FileId::CUE, &CUERecord::layout().keys[0], c.cref()});
  reads.push_back({FileId::MBC, &MBCRecord::layout().keys[1], byReceipt.cref(), true});
  if (number) reads.push_back({FileId::MCP, &MCPRecord::layout().keys[0], voucher.cref(), true});
  for (const MCHRecord& r : mch) {
    reads.push_back({FileId::MCH, &MCHRecord::layout().keys[0], r.cref(), true});
  }
  reads.push_back({FileId::MBC, &MBCRecord::layout().keys[0], movement.cref(), true});
  for (const MBCDRecord& r : items) {
    reads.push_back({FileId::MBCD, &MBCDRecord::layout().keys[0], r.cref(), true});
  }
  reads.push_back({FileId::CBTN, &CBTNRecord::layout().keys[0], cbtn.cref(), true});
  for (const SACRecord& r : sac) {
    reads.push_back({FileId::SAC, &SACRecord::layout().keys[0], r.cref(), true});
  }
  if (bank) reads.push_back({FileId::SBC, &SBCRecord::layout().keys[0], sbc.cref(), true});
  files.prefetch(reads);
}

}  // namespace ech31::accounting
