// Helpers the backends share: field values as stored text, buffers cleared around keys,
// result columns matched to layout fields, and URLs made safe for messages.
// Pure functions: safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/layout.h"

namespace ech31 {

// Text as stored: trailing blanks are not significant and are not stored.
std::string storedText(std::string_view s);
// A date or a time (a field of kind Date or Time holding `n`) as stored: YYYY-MM-DD or
// HH:MM:SS; none (NULL) for an empty one.
std::optional<std::string> storedDateTime(FieldKind kind, int64_t n);
// REAL as text that reads back to the same double, independent of the locale.
std::string realText(double v);
std::optional<double> parseReal(std::string_view s);
std::optional<int64_t> parseInteger(std::string_view s);

// Sets field `i` of `rec` to its empty value (blank, 0, no date/time).
void clearField(const RecordLayout& l, size_t i, void* rec);
// Clears every field of `rec` that is not part of `key`.
void clearAllBut(const RecordLayout& l, const KeyDesc& key, void* rec);

// For each result column, the index of the layout field of the same name (letter case
// ignored), or -1; `missing` lists the layout fields no column fills.
struct ColumnMap {
  std::vector<int> fieldOfColumn;
  std::vector<size_t> missing;
};
ColumnMap matchColumns(const RecordLayout& l, const std::vector<std::string>& columnNames);

}  // namespace ech31
