/*
 * Moves one backend column into its record field and words the error when the value cannot be
 * taken. takeValue picks a converter by the field's kind; the converter writes the field itself,
 * with the value or with the empty one, and returns a fault. On a fault, badValueMessage builds
 * the text from the record as filled so far, so the key fields must be taken before it runs.
 * badValue then hands that text to ValueFaults, which decides whether it is also logged.
 */
#include "host/dictionary/sql/stored_value.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "data/date_time.h"
#include "data/text.h"
#include "host/dictionary/sql/values.h"

namespace ech31 {
namespace {

constexpr size_t kShownChars = 80;
constexpr size_t kMaxLogged = 32;  // distinct faults logged per transaction
constexpr double kTwoTo63 = 9223372036854775808.0;

// Free texts: shown, never looked up by. The receipt's observations are written back too, and
// stay whole (updateAssignment).
constexpr std::array<std::string_view, 8> kFreeTexts = {"DESCRIPCION", "RAZONSOCIAL",  "RAZON",
                                                        "DIRECCION",   "TELEFONO",     "DETALLE",
                                                        "NIT",         "OBSERVACIONES"};

bool inAnyKey(const RecordLayout& l, size_t i) {
  for (const KeyDesc& k : l.keys) {
    if (std::find(k.fields.begin(), k.fields.end(), static_cast<int>(i)) != k.fields.end()) {
      return true;
    }
  }
  return false;
}

// Writes first and reads back: a field too narrow for `n` returns another number, so no table of
// limits per width is needed. The altered number is then replaced by 0.
ValueFault setInteger(const FieldDesc& fd, int64_t n, void* rec) {
  fd.set(rec, n);
  if (std::get<int64_t>(fd.get(rec)) == n) return ValueFault::None;
  fd.set(rec, int64_t{0});
  return ValueFault::OutOfRange;
}

ValueFault takeInteger(const FieldDesc& fd, const StoredValue& v, void* rec) {
  switch (v.kind) {
    case StoredValue::Kind::Null:
      fd.set(rec, int64_t{0});
      return ValueFault::None;
    case StoredValue::Kind::Integer:
      return setInteger(fd, v.integer, rec);
    case StoredValue::Kind::Real:
      // 3.0 is taken as 3, while 3.5 is not an integer. The bound comes before the cast, which is
      // undefined for a double outside int64_t; 1e19 therefore ends as NotOfType.
      if (std::isfinite(v.real) && std::trunc(v.real) == v.real && std::fabs(v.real) < kTwoTo63) {
        return setInteger(fd, static_cast<int64_t>(v.real), rec);
      }
      break;
    case StoredValue::Kind::Text:
      if (auto n = parseInteger(v.text)) return setInteger(fd, *n, rec);
      break;
  }
  fd.set(rec, int64_t{0});
  return ValueFault::NotOfType;
}

ValueFault takeReal(const FieldDesc& fd, const StoredValue& v, void* rec) {
  std::optional<double> r;
  switch (v.kind) {
    case StoredValue::Kind::Null:
      r = 0.0;
      break;
    case StoredValue::Kind::Integer:
      r = static_cast<double>(v.integer);
      // Refuses an integer a double cannot hold exactly: 9007199254740993 converts to
      // 9007199254740992 and differs on the way back. The bound is tested first because INT64_MAX
      // rounds up to 2^63, which cannot be cast back.
      if (std::fabs(*r) >= kTwoTo63 || static_cast<int64_t>(*r) != v.integer) {
        fd.set(rec, 0.0);
        return ValueFault::OutOfRange;
      }
      break;
    case StoredValue::Kind::Real:
      r = v.real;
      break;
    case StoredValue::Kind::Text:
      r = parseReal(v.text);
      break;
  }
  fd.set(rec, r.value_or(0.0));
  return r ? ValueFault::None : ValueFault::NotOfType;
}

// A date is "YYYY-MM-DD", a real day from 1801 to 9999; a time "HH:MM:SS", with the fraction
// of a second PostgreSQL may add.
ValueFault takeDateOrTime(const FieldDesc& fd, const StoredValue& v, void* rec) {
  const bool date = fd.kind == FieldKind::Date;
  if (v.kind == StoredValue::Kind::Null || (v.kind == StoredValue::Kind::Text && v.text.empty())) {
    fd.set(rec, int64_t{0});
    return ValueFault::None;
  }
  std::optional<int64_t> n;
  if (v.kind == StoredValue::Kind::Text) {
    const std::string_view s = v.text;
    if (date && s.size() == 10) {
      // 0 is the field's empty value, so a parsed 0 is a fault rather than a silently missing
      // date.
      if (auto d = parseIsoDate(s); d && d->day > 0) n = d->day;
    } else if (!date && s.size() >= 8) {
      const std::string_view frac = s.substr(8);
      // "12:30:00.25" passes and loses its fraction; "12:30:00." and "12:30:00+01" fail, since
      // what follows the seconds must be a point and at least one digit.
      const bool fracOk =
          frac.empty() ||
          (frac.size() > 1 && frac[0] == '.' &&
           std::all_of(frac.begin() + 1, frac.end(), [](char c) { return c >= '0' && c <= '9'; }));
      if (auto t = parseIsoTime(s.substr(0, 8)); t && t->t > 0 && fracOk) n = t->t;
    }
  }
  fd.set(rec, n.value_or(0));
  return n ? ValueFault::None : ValueFault::NotOfType;
}

std::string kindName(FieldKind k) {
  switch (k) {
    case FieldKind::Date:
      return "UNA FECHA";
    case FieldKind::Time:
      return "UNA HORA";
    case FieldKind::Real:
      return "UN NÚMERO";
    case FieldKind::Integer:
      return "UN NÚMERO ENTERO";
    case FieldKind::Text:
      break;
  }
  return "UN TEXTO";
}

std::string fieldValueText(const FieldDesc& fd, const void* rec) {
  switch (fd.kind) {
    case FieldKind::Text:
      return std::string(trimRight(fd.text(rec)));
    case FieldKind::Integer:
      return std::to_string(std::get<int64_t>(fd.get(rec)));
    case FieldKind::Real:
      return realText(std::get<double>(fd.get(rec)));
    case FieldKind::Date:
      return isoDate(Date{static_cast<int32_t>(std::get<int64_t>(fd.get(rec)))});
    case FieldKind::Time:
      return isoTime(Time{static_cast<int32_t>(std::get<int64_t>(fd.get(rec)))});
  }
  return {};
}

// A piece that is not UTF-8 counts as one character and shows as a single '?'.
std::string safeText(std::string_view s) {
  std::string out;
  size_t n = 0;
  while (!s.empty() && n < kShownChars) {
    const std::string_view one = cutChars(s, 1);
    if (isValidUtf8(one)) {
      out += one;
    } else {
      out += '?';
    }
    s.remove_prefix(std::max<size_t>(one.size(), 1));
    ++n;
  }
  if (!s.empty()) out += "...";
  return out;
}

}  // namespace

bool mayCutText(FileId f, const RecordLayout& l, size_t i) {
  (void)f;
  // Keys are excluded before the name is looked at: a cut key could match another record or none.
  if (inAnyKey(l, i)) return false;
  return std::find(kFreeTexts.begin(), kFreeTexts.end(), std::string_view(l.fields[i].name)) !=
         kFreeTexts.end();
}

// For DETALLE with width 30 and `$3` the right-hand side is: CASE WHEN length(DETALLE) > 30 AND
// rtrim(substr(DETALLE, 1, 30)) = $3 THEN DETALLE ELSE $3 END. `param` appears twice, so it must
// be a numbered placeholder; a bare "?" would ask for two bindings. Because of the rtrim, the
// comparison holds only if the value is bound without trailing blanks, as storedText leaves it.
std::string updateAssignment(FileId f, const RecordLayout& l, size_t i, const std::string& param) {
  const std::string name = l.fields[i].name;
  if (l.fields[i].kind != FieldKind::Text || !mayCutText(f, l, i)) return name + " = " + param;
  const std::string width = std::to_string(l.fields[i].width);
  return name + " = CASE WHEN length(" + name + ") > " + width + " AND rtrim(substr(" + name +
         ", 1, " + width + ")) = " + param + " THEN " + name + " ELSE " + param + " END";
}

ValueFault takeValue(FileId f, const RecordLayout& l, size_t i, const StoredValue& v, void* rec) {
  const FieldDesc& fd = l.fields[i];
  switch (fd.kind) {
    case FieldKind::Text: {
      const std::string_view s = v.kind == StoredValue::Kind::Null ? std::string_view() : v.text;
      // No more characters than bytes: a text that fits in bytes is not counted.
      const std::string_view kept = trimRight(s);
      const size_t width = static_cast<size_t>(fd.width);
      // Trailing blanks do not count against the width. With width 10, ten letters of which two
      // are Ñ take 12 bytes but pass on the character count.
      if (kept.size() > width && charCount(kept) > width && !mayCutText(f, l, i)) {
        fd.setText(rec, std::string_view());
        return ValueFault::TooLong;
      }
      fd.setText(rec, s);
      return ValueFault::None;
    }
    case FieldKind::Integer:
      return takeInteger(fd, v, rec);
    case FieldKind::Real:
      return takeReal(fd, v, rec);
    case FieldKind::Date:
    case FieldKind::Time:
      return takeDateOrTime(fd, v, rec);
  }
  return ValueFault::NotOfType;
}

std::string shownValue(const StoredValue& v) {
  switch (v.kind) {
    case StoredValue::Kind::Null:
      return "NULL";
    case StoredValue::Kind::Integer:
      return std::to_string(v.integer);
    case StoredValue::Kind::Real:
      return realText(v.real);
    case StoredValue::Kind::Text:
      break;
  }
  return safeText(v.text);
}

std::string badValueMessage(FileId f, const RecordLayout& l, size_t i, const std::string& shown,
                            ValueFault fault, const void* rec) {
  const FieldDesc& fd = l.fields[i];
  const std::string where = std::string(fileLabel(f)) + "." + fd.name;
  std::string s;
  switch (fault) {
    case ValueFault::TooLong:
      s = "ERROR TEXTO MÁS LARGO QUE SU CAMPO (" + std::to_string(fd.width) + " CARACTERES) EN " +
          where;
      break;
    case ValueFault::OutOfRange:
      s = "ERROR VALOR FUERA DEL RANGO DEL CAMPO EN " + where;
      break;
    default:
      s = "ERROR VALOR QUE NO ES " + kindName(fd.kind) + " EN " + where;
      break;
  }
  s += ": '" + shown + "'";
  if (!l.keys.empty() && !l.keys[0].fields.empty()) {
    std::string key;
    for (int k : l.keys[0].fields) {
      const size_t ki = static_cast<size_t>(k);
      if (!key.empty()) key += ", ";
      // The faulty field was emptied in `rec`, so when it is part of the key its stored value
      // comes from `shown`; the record would give a blank or 0.
      key += std::string(l.fields[ki].name) + " = '" +
             (ki == i ? shown : safeText(fieldValueText(l.fields[ki], rec))) + "'";
    }
    s += " (REGISTRO " + key + ")";
  }
  return s;
}

Status badValue(FileLayer& layer, ValueFaults& faults, bool inTransaction,
                const std::string& message) {
  // `found` runs only inside a transaction, so a read outside one neither spoils `faults` nor
  // logs. A repeated message skips the log, yet the status is still returned.
  if (inTransaction && faults.found(message)) {
    RRURecord line;
    line.MENSAJE = message;
    layer.add(FileId::RRU, line.cref());
  }
  return {kBadValue, message};
}

bool ValueFaults::found(const std::string& message) {
  // Set before the tests below, so the transaction is spoiled whether or not the message gets
  // logged; later faults do not replace it.
  if (first_.ok()) first_ = {kBadValue, message};
  // A full list answers false even for a new message, which bounds both the log and the linear
  // search.
  if (logged_.size() >= kMaxLogged) return false;
  if (std::find(logged_.begin(), logged_.end(), message) != logged_.end()) return false;
  logged_.push_back(message);
  return true;
}

}  // namespace ech31
