// Rows a connection has read by key, kept so that the same read asked again is answered
// without running its statement.
//
// A receipt reads the same records several times (the receipt, its invoices, the accounts
// and banks it names), and the records that describe (accounts, banks, the company) are the
// same for every receipt. The file layer keeps the stored values of a row found by a keyed
// read, under the read's statement and the values bound to it, and forgets them as soon as
// they could differ from what the database holds: every row of a file when the connection
// writes to that file, and every row when a transaction is undone or fails to commit, when the
// connection runs other statements, or when another connection has changed the database
// (SQLite's data version, looked at when a transaction begins). This holds because the
// tables are this system's own: no trigger or foreign key makes a write to one file change
// another.
//
// Only rows whose every value the fields took are kept; a read that finds nothing is not.
// One instance serves one connection and its thread. At most kPerFile rows a file: the next one
// replaces them all.
//
// The same goes for a statement of setSql read to its end: its rows, every column of each, are
// kept under its text and literals, and forgotten at any write of the connection (a statement
// may read any file) as well as when kept rows are.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/records.h"
#include "host/dictionary/sql/stored_value.h"

namespace ech31 {

class KeptRows {
 public:
  static constexpr size_t kPerFile = 64;

  // The stored values of a row, in the order of the columns read.
  class Row {
   public:
    size_t size() const { return values_.size(); }
    StoredValue operator[](size_t i) const;

   private:
    friend class KeptRows;
    struct Value {
      StoredValue::Kind kind;
      int64_t integer;
      double real;
      std::string text;
    };
    std::vector<Value> values_;
  };

  // The rows of a statement, each column as SQLite gave it: its type (kind), its number and its
  // text.
  struct Result {
    std::vector<std::string> columns;
    std::vector<Row> rows;
  };
  static constexpr size_t kResultRows = 256;  // a longer result is not kept
  static constexpr size_t kResults = 16;

  // A row of stored values (texts copied).
  static Row rowOf(const std::vector<StoredValue>& values);
  // The value of column `v` of a kept result for a field of `kind`, as the layer reads a
  // column for it: a number for a field that is not a text, else the column's text.
  static StoredValue asField(const StoredValue& v, FieldKind kind);

  // The row kept for `read` (the layer's name for a statement and the values bound to it) in
  // file `f`, or nullptr. Valid until the next call that changes this object.
  const Row* find(FileId f, const std::string& read) const;
  // Keeps a copy of `values` (texts included) for `read` in file `f`.
  void keep(FileId f, const std::string& read, const std::vector<StoredValue>& values);
  // The result kept for `statement` (its text and literals), or null; shared so that a cursor
  // reading it outlives its being forgotten.
  std::shared_ptr<const Result> findResult(const std::string& statement) const;
  void keepResult(const std::string& statement, Result result);
  // Forgets the rows of `f` and every result.
  void forget(FileId f);
  void forgetAll();
  // Moves on at every forget: a result read while it moved is not kept.
  uint64_t epoch() const { return epoch_; }

 private:
  std::array<std::unordered_map<std::string, Row>, kAllFiles> rows_;
  std::unordered_map<std::string, std::shared_ptr<const Result>> results_;
  uint64_t epoch_ = 0;
};

}  // namespace ech31
