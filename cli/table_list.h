// The tables that `export` and `import` move as CSV, in the order they are written and read,
// and records of any of them held without knowing their type.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"

namespace ech31::cli {

// Every table of the list of files but the error log (RRU, whose own columns only the file
// layer fills; `ech31 log` shows it), in dependency order: a table comes after the tables its
// keys name (companies, banks, branches, ledger accounts, bank accounts, voucher types and
// their numbering, the other catalogues, payers, invoices, receipts and their rows, vouchers
// and their lines, balances, bank movements and their rows, the run record), then the
// project's own tables (system variables, rights, accounts acting as users). A file added to
// the list later comes last.
const std::vector<FileId>& transferTables();

// The table of `label` (letter case ignored) among transferTables(); false when none.
bool transferTable(std::string_view label, FileId& out);

// The labels of transferTables(), joined by ", ".
std::string transferTableNames();

// Whether field `field` of `f` may hold line breaks (CR, LF) and tabs: the receipt's
// observations, printed line by line.
bool allowsLineBreaks(FileId f, int field);

// A record of file `f`, cleared, of its own struct type.
class AnyRecord {
 public:
  explicit AnyRecord(FileId f);
  FileId file() const { return file_; }
  const RecordLayout& layout() const { return *layout_; }
  void* data() { return data_.get(); }
  const void* data() const { return data_.get(); }
  RecordRef ref() { return {layout_, data_.get()}; }
  ConstRecordRef cref() const { return {layout_, data_.get()}; }

 private:
  FileId file_;
  const RecordLayout* layout_;
  std::shared_ptr<void> data_;
};

// The values of key `key` of `rec` as text joined by U+001F (trailing blanks left out, as
// keys compare), and as shown to the user: "CNSCIG = RC-1, CNSFCT = F-2".
std::string keyValue(const KeyDesc& key, const AnyRecord& rec);
std::string keyShown(const KeyDesc& key, const AnyRecord& rec);

}  // namespace ech31::cli
