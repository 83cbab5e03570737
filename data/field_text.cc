#include "data/field_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "data/date_time.h"
#include "data/text.h"

namespace ech31 {
namespace {

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "YYYY-MM-DD" with digits where they go.
bool dateShape(std::string_view s) {
  return s.size() == 10 && s[4] == '-' && s[7] == '-' && allDigits(s.substr(0, 4)) &&
         allDigits(s.substr(5, 2)) && allDigits(s.substr(8, 2));
}

bool timeShape(std::string_view s) {
  return s.size() == 8 && s[2] == ':' && s[5] == ':' && allDigits(s.substr(0, 2)) &&
         allDigits(s.substr(3, 2)) && allDigits(s.substr(6, 2));
}

std::string quoted(std::string_view s) {
  return "\"" + std::string(cutChars(s, 40)) + (charCount(s) > 40 ? "…" : "") + "\"";
}

}  // namespace

std::string fieldText(const FieldDesc& field, const void* record) {
  switch (field.kind) {
    case FieldKind::Text:
      return std::string(trimRight(field.text(record)));
    case FieldKind::Integer:
      return std::to_string(std::get<int64_t>(field.get(record)));
    case FieldKind::Real: {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, std::get<double>(field.get(record)));
      return std::string(buf, r.ptr);
    }
    case FieldKind::Date:
      return isoDate(Date{static_cast<int32_t>(std::get<int64_t>(field.get(record)))});
    case FieldKind::Time:
      return isoTime(Time{static_cast<int32_t>(std::get<int64_t>(field.get(record)))});
  }
  return {};
}

IntegerRange integerRange(const FieldDesc& field, void* record) {
  // The field keeps a value when it reads back the same; the original value is put back.
  const FieldValue original = field.get(record);
  auto keeps = [&](int64_t v) {
    field.set(record, v);
    return std::get<int64_t>(field.get(record)) == v;
  };
  const bool isSigned = keeps(-1);
  IntegerRange range{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  for (int bits : {8, 16, 32}) {
    const int64_t hi = isSigned ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
    if (!keeps(hi + 1)) {
      range = {isSigned ? -hi - 1 : 0, hi};
      break;
    }
  }
  if (!isSigned && range.lo < 0) range.lo = 0;
  field.set(record, original);
  return range;
}

std::string textValueFault(std::string_view text, bool allowLineBreaks) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t chars = 0;
  for (size_t i = 0; i < n;) {
    ++chars;
    const unsigned char c = s[i];
    const std::string where = " en el carácter " + std::to_string(chars);
    if (c < 0x80) {
      const bool breakChar = c == '\r' || c == '\n' || c == '\t';
      if ((c < 0x20 && !(allowLineBreaks && breakChar)) || c == 0x7F) {
        return "tiene un carácter de control" + where;
      }
      ++i;
      continue;
    }
    const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > n || !isValidUtf8(text.substr(i, len))) {
      return "no es UTF-8 válido" + where;
    }
    if (c == 0xC2 && s[i + 1] <= 0x9F) return "tiene un carácter de control" + where;
    i += len;
  }
  return {};
}

std::string setFieldFromText(const FieldDesc& field, std::string_view text, void* record,
                             bool allowLineBreaks) {
  switch (field.kind) {
    case FieldKind::Text: {
      if (std::string f = textValueFault(text, allowLineBreaks); !f.empty()) return "el texto " + f;
      const std::string_view kept = trimRight(text);
      const size_t chars = charCount(kept);
      if (chars > static_cast<size_t>(field.width)) {
        return "el texto tiene " + std::to_string(chars) + " caracteres y el campo admite " +
               std::to_string(field.width);
      }
      field.setText(record, kept);
      return {};
    }
    case FieldKind::Integer: {
      if (text.empty()) {
        field.set(record, int64_t{0});
        return {};
      }
      const IntegerRange range = integerRange(field, record);
      int64_t v = 0;
      const std::string_view digits = text[0] == '-' ? text.substr(1) : text;
      auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      if (!allDigits(digits)) return quoted(text) + " no es un número entero";
      if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < range.lo ||
          v > range.hi) {
        return "el número " + quoted(text) + " no está entre " + std::to_string(range.lo) + " y " +
               std::to_string(range.hi);
      }
      field.set(record, v);
      return {};
    }
    case FieldKind::Real: {
      if (text.empty()) {
        field.set(record, 0.0);
        return {};
      }
      double v = 0;
      auto r =
          std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
      // Only digits, sign, point and exponent: no "inf", "nan" or hexadecimal.
      const bool plain =
          text.find_first_not_of("0123456789+-.eE") == std::string_view::npos && text[0] != '+';
      if (!plain || r.ptr != text.data() + text.size() ||
          (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
        return quoted(text) + " no es un número (se escribe con punto decimal: 1234.56)";
      }
      if (r.ec == std::errc::result_out_of_range || !std::isfinite(v)) {
        return "el número " + quoted(text) + " está fuera del rango de un número real";
      }
      field.set(record, v);
      return {};
    }
    case FieldKind::Date: {
      if (text.empty()) {
        field.set(record, int64_t{0});
        return {};
      }
      if (!dateShape(text)) return quoted(text) + " no es una fecha AAAA-MM-DD";
      auto d = parseIsoDate(text);
      if (!d || d->day == 0) return "la fecha " + quoted(text) + " no existe";
      field.set(record, static_cast<int64_t>(d->day));
      return {};
    }
    case FieldKind::Time: {
      if (text.empty()) {
        field.set(record, int64_t{0});
        return {};
      }
      if (!timeShape(text)) return quoted(text) + " no es una hora HH:MM:SS";
      auto t = parseIsoTime(text);
      if (!t || t->t == 0) return "la hora " + quoted(text) + " no existe";
      field.set(record, static_cast<int64_t>(t->t));
      return {};
    }
  }
  return "campo de tipo desconocido";
}

}  // namespace ech31
