/*
 * Supplies the run-time layouts of the stored records, each with a label, its fields and its keys,
 * and the lookups over them. Each layout() expands the same field list that declares its struct,
 * so the two cannot drift apart. The numbers in a KeyDesc are zero-based positions in that list,
 * so a change of field order in the header needs the key positions here changed with it.
 * fileLayout leads from a FileId to the layout of its record type; fileLabel and fileFromLabel go
 * through it, while fieldIndex and key search one layout by name.
 */
#include "data/records.h"

namespace ech31 {

// The static local is built on the first call, once even if several threads arrive together, and
// lasts until the program ends, so callers may keep the reference. RecordT gives the field macro
// one fixed name for the struct being described; the other layout() methods follow the same
// pattern.
const RecordLayout& CBTRecord::layout() {
  using RecordT = CBTRecord;
  // Positions 0 and 1 are COMPANIA and COMPROBANTE, so the key pairs a voucher type with its
  // company.
  static const RecordLayout l{"CBT", {ECH31_CBT_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"CBTLLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& CUIRecord::layout() {
  using RecordT = CUIRecord;
  static const RecordLayout l{"CUI", {ECH31_CUI_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"CUILLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& BCORecord::layout() {
  using RecordT = BCORecord;
  // The key is BANCO alone: banks carry no company.
  static const RecordLayout l{"BCO", {ECH31_BCO_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"BCOLLAVE", {0}, true}}};
  return l;
}

const RecordLayout& CIGRecord::layout() {
  using RecordT = CIGRecord;
  // Position 1 is CNSCIG, not the leading COMPANIA, so a receipt is looked up without naming its
  // company.
  static const RecordLayout l{"CIG", {ECH31_CIG_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"CIGLLAVE0", {1}, true}}};
  return l;
}

const RecordLayout& IPFRecord::layout() {
  using RecordT = IPFRecord;
  static const RecordLayout l{"IPF", {ECH31_IPF_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"IPFLLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& GCSPRecord::layout() {
  using RecordT = GCSPRecord;
  static const RecordLayout l{"GCSP", {ECH31_GCSP_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"GCSPLLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& TDRRecord::layout() {
  using RecordT = TDRRecord;
  static const RecordLayout l{"TDR", {ECH31_TDR_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"TDRLLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& WDUMRecord::layout() {
  using RecordT = WDUMRecord;
  static const RecordLayout l{"WDUM", {ECH31_WDUM_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"WDUMLLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& WQBSRecord::layout() {
  using RecordT = WQBSRecord;
  static const RecordLayout l{"WQBS", {ECH31_WQBS_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"WQBSLLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& CIGTRecord::layout() {
  using RecordT = CIGTRecord;
  static const RecordLayout l{"CIGT", {ECH31_CIGT_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"CIGTLLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& RRURecord::layout() {
  using RecordT = RRURecord;
  // No keys, so key() returns nullptr here for any name. MENSAJE is the sole field, and fieldIndex
  // gives -1 for columns such as ID or FECHA.
  static const RecordLayout l{"RRU", {ECH31_RRU_FIELDS(ECH31_LAYOUT_FIELD)}, {}};
  return l;
}

const RecordLayout& MBCRecord::layout() {
  using RecordT = MBCRecord;
  // The first key is CNSMBC, the movement itself; the second is CNSCIG, which leads from a receipt
  // to its bank movement.
  static const RecordLayout l{"MBC", {ECH31_MBC_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"MBCLLAVE0", {1}, true}, KeyDesc{"MBCLLAVE1", {2}, true}}};
  return l;
}

const RecordLayout& MBCDRecord::layout() {
  using RecordT = MBCDRecord;
  // CNSMBC and ITEM: the detail lines of a movement are told apart by their item number.
  static const RecordLayout l{"MBCD", {ECH31_MBCD_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"MBCDLLAVE0", {0, 1}, true}}};
  return l;
}

const RecordLayout& FCTIRecord::layout() {
  using RecordT = FCTIRecord;
  static const RecordLayout l{"FCTI", {ECH31_FCTI_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"FCTILLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& CUERecord::layout() {
  using RecordT = CUERecord;
  static const RecordLayout l{"CUE", {ECH31_CUE_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"CUELLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& FPFRecord::layout() {
  using RecordT = FPFRecord;
  static const RecordLayout l{"FPF", {ECH31_FPF_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"FPFLLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& CIGDRecord::layout() {
  using RecordT = CIGDRecord;
  // CNSCIG and CNSFCT, the receipt and the invoice it pays; N_FACTURA is not part of the key.
  static const RecordLayout l{"CIGD", {ECH31_CIGD_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"CIGDLLAVE0", {0, 1}, true}}};
  return l;
}

const RecordLayout& CIGHRecord::layout() {
  using RecordT = CIGHRecord;
  // The key joins CNSCIG with ITEM, the last field. A field inserted before ITEM would leave
  // position 5 pointing at the wrong one.
  static const RecordLayout l{"CIGH", {ECH31_CIGH_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"CIGHLLAVE0", {0, 5}, true}}};
  return l;
}

const RecordLayout& PRORecord::layout() {
  using RecordT = PRORecord;
  static const RecordLayout l{"PRO", {ECH31_PRO_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"PROLLAVE", {0}, true}}};
  return l;
}

const RecordLayout& FCTRecord::layout() {
  using RecordT = FCTRecord;
  // CNSFCT identifies the invoice; COMPANIA and N_FACTURA stay outside the key.
  static const RecordLayout l{"FCT", {ECH31_FCT_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"FCTLLAVE", {0}, true}}};
  return l;
}

const RecordLayout& EPRRecord::layout() {
  using RecordT = EPRRecord;
  static const RecordLayout l{"EPR", {ECH31_EPR_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"EPRLLAVE", {0}, true}}};
  return l;
}

const RecordLayout& BCTRecord::layout() {
  using RecordT = BCTRecord;
  // COMPANIA, BANCO, SUCURSAL and CTA_BCO together name one bank account; its ledger account
  // CUENTA is plain data.
  static const RecordLayout l{"BCT", {ECH31_BCT_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"BCTLLAVE", {0, 1, 2, 3}, true}}};
  return l;
}

const RecordLayout& SBCRecord::layout() {
  using RecordT = SBCRecord;
  // The four fields that name a bank account, then ANO and MES, so the balances are kept by
  // account and month.
  static const RecordLayout l{"SBC", {ECH31_SBC_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"SBCLLAVE", {0, 1, 2, 3, 4, 5}, true}}};
  return l;
}

const RecordLayout& BCURecord::layout() {
  using RecordT = BCURecord;
  static const RecordLayout l{"BCU", {ECH31_BCU_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"BCULLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& MCHRecord::layout() {
  using RecordT = MCHRecord;
  // Positions 4 and 7 are MCPCNS and NROASIENTO: the voucher header's key, then the entry within
  // it.
  static const RecordLayout l{"MCH", {ECH31_MCH_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"MCHLLAVE0", {4, 7}, true}}};
  return l;
}

const RecordLayout& MCPRecord::layout() {
  using RecordT = MCPRecord;
  // Two ways to a header: by COMPANIA, COMPROBANTE and DOCUMENTO, or by MCPCNS, the field that the
  // MCH entries also carry.
  static const RecordLayout l{"MCP", {ECH31_MCP_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"MCPLLAVE0", {0, 1, 2}, true}, KeyDesc{"MCPLLAVE1", {3}, true}}};
  return l;
}

const RecordLayout& SACRecord::layout() {
  using RecordT = SACRecord;
  // Here the period comes before the account: COMPANIA, ANO, MES, CUENTA.
  static const RecordLayout l{"SAC", {ECH31_SAC_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"SACLLAVE", {0, 1, 2, 3}, true}}};
  return l;
}

const RecordLayout& CBTNRecord::layout() {
  using RecordT = CBTNRecord;
  // CONSECUTIVO, the counter, is outside the key, so it can change without moving the record.
  static const RecordLayout l{"CBTN", {ECH31_CBTN_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"CBTNLLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& TRCRecord::layout() {
  using RecordT = TRCRecord;
  static const RecordLayout l{"TRC", {ECH31_TRC_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"TRCLLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& CUZRecord::layout() {
  using RecordT = CUZRecord;
  static const RecordLayout l{"CUZ", {ECH31_CUZ_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"CUZLLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& CIGNRecord::layout() {
  using RecordT = CIGNRecord;
  static const RecordLayout l{"CIGN", {ECH31_CIGN_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"CIGNLLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& GCSSRecord::layout() {
  using RecordT = GCSSRecord;
  static const RecordLayout l{"GCSS", {ECH31_GCSS_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"GCSSLLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& VSVRecord::layout() {
  using RecordT = VSVRecord;
  static const RecordLayout l{"VSV", {ECH31_VSV_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"VSVLLAVE", {0}, true}}};
  return l;
}

const RecordLayout& ACCRecord::layout() {
  using RecordT = ACCRecord;
  // The key covers the whole record; there is no flag beside it, so a right is expressed by the
  // record being there.
  static const RecordLayout l{"ACC", {ECH31_ACC_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"ACCLLAVE", {0, 1, 2}, true}}};
  return l;
}

const RecordLayout& USORecord::layout() {
  using RecordT = USORecord;
  // Both fields form the key, so one operating-system account can have records for several users.
  static const RecordLayout l{"USO", {ECH31_USO_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"USOLLAVE", {0, 1}, true}}};
  return l;
}

const RecordLayout& CIGRRecord::layout() {
  using RecordT = CIGRRecord;
  // CNSCIG alone, the same field that keys the receipt header in CIG.
  static const RecordLayout l{"CIGR", {ECH31_CIGR_FIELDS(ECH31_LAYOUT_FIELD)}, {KeyDesc{"CIGRLLAVE", {0}, true}}};
  return l;
}

// The label belongs to a static layout, so the pointer stays valid while the program runs.
const char* fileLabel(FileId f) { return fileLayout(f).label; }

const RecordLayout& fileLayout(FileId f) {
  // There is no default case, which lets a compiler warn when a new FileId has no layout here.
  switch (f) {
    case FileId::CBT:
      return CBTRecord::layout();
    case FileId::CUI:
      return CUIRecord::layout();
    case FileId::BCO:
      return BCORecord::layout();
    case FileId::CIG:
      return CIGRecord::layout();
    case FileId::IPF:
      return IPFRecord::layout();
    case FileId::GCSP:
      return GCSPRecord::layout();
    case FileId::TDR:
      return TDRRecord::layout();
    case FileId::WDUM:
      return WDUMRecord::layout();
    case FileId::WQBS:
      return WQBSRecord::layout();
    case FileId::CIGT:
      return CIGTRecord::layout();
    case FileId::RRU:
      return RRURecord::layout();
    case FileId::MBC:
      return MBCRecord::layout();
    case FileId::MBCD:
      return MBCDRecord::layout();
    case FileId::FCTI:
      return FCTIRecord::layout();
    case FileId::CUE:
      return CUERecord::layout();
    case FileId::FPF:
      return FPFRecord::layout();
    case FileId::CIGD:
      return CIGDRecord::layout();
    case FileId::CIGH:
      return CIGHRecord::layout();
    case FileId::PRO:
      return PRORecord::layout();
    case FileId::FCT:
      return FCTRecord::layout();
    case FileId::EPR:
      return EPRRecord::layout();
    case FileId::BCT:
      return BCTRecord::layout();
    case FileId::SBC:
      return SBCRecord::layout();
    case FileId::BCU:
      return BCURecord::layout();
    case FileId::MCH:
      return MCHRecord::layout();
    case FileId::MCP:
      return MCPRecord::layout();
    case FileId::SAC:
      return SACRecord::layout();
    case FileId::CBTN:
      return CBTNRecord::layout();
    case FileId::TRC:
      return TRCRecord::layout();
    case FileId::CUZ:
      return CUZRecord::layout();
    case FileId::CIGN:
      return CIGNRecord::layout();
    case FileId::GCSS:
      return GCSSRecord::layout();
    case FileId::VSV:
      return VSVRecord::layout();
    case FileId::ACC:
      return ACCRecord::layout();
    case FileId::USO:
      return USORecord::layout();
    case FileId::CIGR:
      return CIGRRecord::layout();
  }
  // Reached just for a number cast to FileId that matches no enumerator; it gets the CIG layout.
  return CIGRecord::layout();
}

bool fileFromLabel(std::string_view label, FileId& out) {
  // Counts through the enumerators as numbers, which relies on FileId running from 0 without gaps
  // and on kAllFiles matching its length; a file beyond that count would not be found. The match
  // is exact, letter case included, and out is left untouched when the result is false.
  for (int i = 0; i < kAllFiles; ++i) {
    if (label == fileLayout(static_cast<FileId>(i)).label) {
      out = static_cast<FileId>(i);
      return true;
    }
  }
  return false;
}

// Gives the zero-based position, the same numbering the keys use, or -1 for an unknown name. In
// the CIG layout, CNSCIG gives 1. Letter case matters.
int RecordLayout::fieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (name == fields[i].name) return static_cast<int>(i);
  }
  return -1;
}

// The pointer refers into this layout's own keys and is good for as long as the layout is. An
// unknown name gives nullptr, so callers must test it; names must match in full, as CIGLLAVE0 with
// its final digit.
const KeyDesc* RecordLayout::key(std::string_view name) const {
  for (const auto& k : keys) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

}  // namespace ech31
