// A field's value as text in the files the tables are exported to and imported from, the same
// on every machine and in every locale.
//
//   text     as stored (trailing blanks are not significant and are not kept)
//   integer  decimal digits, '-' before a negative one
//   real     the shortest decimal text that reads back to the same double ("1234.5", "1e-07")
//   date     YYYY-MM-DD; empty for no date
//   time     HH:MM:SS; empty for no time
//
// Reading checks the text as its field: valid UTF-8 without control characters (a field that
// allows line breaks takes CR, LF and TAB) and at most the field's width in characters; a
// whole number within the range of the field's type; a finite real; a date that exists
// (1801-01-01 to 9999-12-31); a time of day. An empty text is the field's empty value (blank,
// 0, no date, no time).
// Pure functions: safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/layout.h"

namespace ech31 {

std::string fieldText(const FieldDesc& field, const void* record);

// Sets the field of `record` from `text` when it is a value of the field, and returns an
// empty text; otherwise leaves the record as it was and returns the reason, in Spanish
// ("la fecha 2025-02-30 no existe").
std::string setFieldFromText(const FieldDesc& field, std::string_view text, void* record,
                             bool allowLineBreaks = false);

// The range of an integer field, found from its type by setting values into `record` (whose
// value of the field is kept).
struct IntegerRange {
  int64_t lo = 0, hi = 0;
};
IntegerRange integerRange(const FieldDesc& field, void* record);

// The first fault of a text as a field's value ("no es UTF-8 válido en el carácter 3",
// "tiene un carácter de control en el carácter 5"), empty when none.
std::string textValueFault(std::string_view text, bool allowLineBreaks);

}  // namespace ech31
