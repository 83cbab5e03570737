/*
 * Fixes the order in which tables are transferred and lets callers handle a record of any table
 * without naming its struct. The label lookup and the list of names walk the same ordered vector,
 * so a table left out of it is unknown to both. The key helpers read a type-erased record through
 * its layout.
 */
#include "cli/table_list.h"

#include "data/field_text.h"
#include "data/text.h"

namespace ech31::cli {

const std::vector<FileId>& transferTables() {
  // Built on the first call only; later calls return a reference to the same vector.
  static const std::vector<FileId> order = [] {
    std::vector<FileId> v = {FileId::EPR,  FileId::BCO,  FileId::BCU,  FileId::CUE,  FileId::BCT,
                             FileId::CBT,  FileId::CBTN, FileId::CUI,  FileId::IPF,  FileId::GCSP,
                             FileId::GCSS, FileId::TDR,  FileId::CIGT, FileId::CIGN, FileId::FCTI,
                             FileId::FPF,  FileId::TRC,  FileId::CUZ,  FileId::WDUM, FileId::WQBS,
                             FileId::PRO,  FileId::FCT,  FileId::CIG,  FileId::CIGD, FileId::CIGH,
                             FileId::MCP,  FileId::MCH,  FileId::SAC,  FileId::MBC,  FileId::MBCD,
                             FileId::SBC,  FileId::CIGR, FileId::VSV,  FileId::ACC,  FileId::USO};
    for (int i = 0; i < kAllFiles; ++i) {
      const FileId f = static_cast<FileId>(i);
      // Starting as true for RRU keeps it from being appended; other ids absent from the list
      // above go last, in id order.
      bool listed = f == FileId::RRU;
      for (FileId g : v) listed = listed || g == f;
      if (!listed) v.push_back(f);
    }
    return v;
  }();
  return order;
}

bool transferTable(std::string_view label, FileId& out) {
  for (FileId f : transferTables()) {
    if (toUpperAscii(label) == fileLabel(f)) {
      out = f;
      return true;
    }
  }
  return false;
}

std::string transferTableNames() {
  std::string s;
  for (FileId f : transferTables()) s += (s.empty() ? "" : ", ") + std::string(fileLabel(f));
  return s;
}

bool allowsLineBreaks(FileId f, int field) {
  return f == FileId::CIG && field == CIGRecord::layout().fieldIndex("OBSERVACIONES");
}

AnyRecord::AnyRecord(FileId f) : file_(f), layout_(&fileLayout(f)) {
  switch (f) {
// The shared pointer to void remembers the deleter of the struct it was made with, so the right
// type is destroyed.
#define ECH31_FILE(LABEL)                      \
  case FileId::LABEL:                          \
    data_ = std::make_shared<LABEL##Record>(); \
    break;
#include "data/files.def"
  }
}

std::string keyValue(const KeyDesc& key, const AnyRecord& rec) {
  std::string s;
  for (int i : key.fields) {
    s += fieldText(rec.layout().fields[static_cast<size_t>(i)], rec.data());
    // The separator keeps the fields apart: without it, "AB" with "C" and "A" with "BC" would give
    // the same text.
    s += '\x1f';
  }
  return s;
}

std::string keyShown(const KeyDesc& key, const AnyRecord& rec) {
  std::string s;
  for (int i : key.fields) {
    const FieldDesc& fd = rec.layout().fields[static_cast<size_t>(i)];
    s += (s.empty() ? "" : ", ") + std::string(fd.name) + " = " + fieldText(fd, rec.data());
  }
  return s;
}

}  // namespace ech31::cli
