/*
 * Converts field values to and from their stored text, empties record fields, and pairs result
 * columns with layout fields. The parsers return nullopt unless the whole text is a number,
 * leaving the caller to choose the fault.
 */
#include "host/dictionary/sql/values.h"

#include <strings.h>

#include <charconv>

#include "data/date_time.h"
#include "data/text.h"

namespace ech31 {

std::string storedText(std::string_view s) {
  return std::string(trimRight(s));
}

std::optional<std::string> storedDateTime(FieldKind kind, int64_t n) {
  std::string s = kind == FieldKind::Date ? isoDate(Date{static_cast<int32_t>(n)})
                                          : isoTime(Time{static_cast<int32_t>(n)});
  // 0 is the empty date or time; a number the formatter turns into no text is also stored as NULL.
  if (n == 0 || s.empty()) return std::nullopt;
  return s;
}

std::string realText(double v) {
  char buf[64];
  // Without a precision, to_chars gives the shortest text that reads back equal, 0.1 as "0.1"; 64
  // bytes are ample for it.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::optional<double> parseReal(std::string_view s) {
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The parse must reach the end of the text: "1.5x" stops at the x and is refused.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<int64_t> parseInteger(std::string_view s) {
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // Overflow sets `ec`, and "12.0" stops at the point, so both give nullopt.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

void clearField(const RecordLayout& l, size_t i, void* rec) {
  const FieldDesc& f = l.fields[i];
  switch (f.kind) {
    case FieldKind::Text:
      f.set(rec, std::string());
      break;
    case FieldKind::Real:
      f.set(rec, 0.0);
      break;
    default:
      f.set(rec, int64_t{0});
      break;
  }
}

void clearAllBut(const RecordLayout& l, const KeyDesc& key, void* rec) {
  for (size_t i = 0; i < l.fields.size(); ++i) {
    bool inKey = false;
    for (int k : key.fields) inKey = inKey || static_cast<size_t>(k) == i;
    if (!inKey) clearField(l, i, rec);
  }
}

ColumnMap matchColumns(const RecordLayout& l, const std::vector<std::string>& names) {
  ColumnMap m;
  std::vector<bool> filled(l.fields.size(), false);
  for (const std::string& name : names) {
    int found = -1;
    for (size_t i = 0; i < l.fields.size(); ++i) {
      // A filled field is passed over: if field 0 is the only one named A, columns "A" and "a"
      // give 0 and -1.
      if (!filled[i] && strcasecmp(name.c_str(), l.fields[i].name) == 0) {
        found = static_cast<int>(i);
        filled[i] = true;
        break;
      }
    }
    m.fieldOfColumn.push_back(found);
  }
  for (size_t i = 0; i < filled.size(); ++i) {
    if (!filled[i]) m.missing.push_back(i);
  }
  return m;
}

}  // namespace ech31
