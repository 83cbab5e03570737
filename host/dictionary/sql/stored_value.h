// How a value read from a row becomes the value of its field, on both backends.
//
// A stored value is never replaced or cut to make it fit: a date that is no date ("pronto",
// "2025-02-30", "infinity"), a number stored as text ("mucho"), an integer beyond its field's
// range or a text longer than its field cannot be taken, and the read of the row fails
// (kBadValue) naming the table, the field, the value and the record. The one exception is a
// descriptive text (a name, a description, an address...) of a file this system never writes
// back and that is no key: it is cut to its field, as the record types cut an assignment, since
// it is only shown. Empty values (NULL, and '' for a date or a time) are the field's empty value.
//
// `ValueFaults` keeps what a transaction read that it could not take: once a row of the
// transaction had such a value, nothing it writes may reach the database, and its commit fails.
// Stateless functions (`badValue` adds its line through the layer it is given); each layer
// holds its own `ValueFaults`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/layout.h"
#include "data/records.h"
#include "host/dictionary/file_layer.h"

namespace ech31 {

// A column of a row as the backend gives it. PostgreSQL gives every value as text.
struct StoredValue {
  enum class Kind { Null, Integer, Real, Text };
  Kind kind = Kind::Null;
  int64_t integer = 0;
  double real = 0;
  std::string_view text;
};

// Why a field could not take a value.
enum class ValueFault { None, NotOfType, OutOfRange, TooLong };

// Puts `v` into field `i` of `rec`. On a fault the field is left empty.
ValueFault takeValue(FileId f, const RecordLayout& l, size_t i, const StoredValue& v, void* rec);

// Whether an over-long text of field `i` of `l` may be cut to its field (see above).
bool mayCutText(FileId f, const RecordLayout& l, size_t i);

// The assignment of field `i` to parameter `param` ("$3" or "?3") in an UPDATE of `f`. A free
// text that may have been cut when read keeps its stored text when what is written is that
// text's cut: the record holds the first characters, the database keeps them all.
std::string updateAssignment(FileId f, const RecordLayout& l, size_t i, const std::string& param);

// The value as shown in a message: at most 80 characters, bytes that are not UTF-8 as '?'.
std::string shownValue(const StoredValue& v);

// The error-log line for field `i` of a row of `f` whose value (`shown`) it could not take;
// `rec` holds the row's other fields (its key names the record).
std::string badValueMessage(FileId f, const RecordLayout& l, size_t i, const std::string& shown,
                            ValueFault fault, const void* rec);

// The first fault found in a row being read.
struct RowFault {
  ValueFault fault = ValueFault::None;
  size_t field = 0;
  std::string shown;
  // Keeps the first fault of the row.
  void note(ValueFault f, size_t i, const StoredValue& v) {
    if (f == ValueFault::None || fault != ValueFault::None) return;
    fault = f;
    field = i;
    shown = shownValue(v);
  }
};

class ValueFaults;

// The status for `message`, a value a row of the open transaction (`inTransaction`) could not
// take: logged through `layer` the first time the transaction meets it, and kept in `faults`.
Status badValue(FileLayer& layer, ValueFaults& faults, bool inTransaction,
                const std::string& message);

class ValueFaults {
 public:
  // A new transaction: nothing read yet.
  void reset() {
    first_ = Status::Ok();
    logged_.clear();
  }
  bool spoiled() const { return !first_.ok(); }
  // The fault of the transaction (code kBadValue), to refuse a write or the commit with.
  const Status& fault() const { return first_; }
  // Records `message`; true when it is new to this transaction (to be logged once).
  bool found(const std::string& message);

 private:
  Status first_;
  std::vector<std::string> logged_;
};

}  // namespace ech31
