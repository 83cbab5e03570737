// Record layouts: the generic view of a record that the file layer and the tests use.
//
// Every record type is declared once, in the list of files (data/files.def); the same list
// produces the C++ struct (members named as the fields, `CIG.CNSCIG`) and its layout: the
// fields in record order with their kind, width and accessors. A layout is immutable and
// lives for the whole process; a `RecordRef` does not own the record it points to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "data/date_time.h"
#include "data/text.h"

namespace ech31 {

enum class FieldKind { Text, Integer, Real, Date, Time };

// A field's value in generic form. Text for Text; int64 for Integer, Date (day number) and
// Time; double for Real. Dates and times of 0 are "no date"/"no time".
using FieldValue = std::variant<std::string, int64_t, double>;

struct FieldDesc {
  const char* name;  // without the prefix: "CNSCIG"
  FieldKind kind;
  int width;  // characters a text field holds (STRING n: n, CSTRING n: n-1); 0 otherwise
  FieldValue (*get)(const void* record);
  void (*set)(void* record, const FieldValue& v);  // texts are cut to the width
  // Text fields only (other kinds: an empty view, and nothing is set): the stored text without
  // copying it, and the assignment from a view, cut to the width as by `set`. The file layers
  // bind and read texts through these.
  std::string_view (*text)(const void* record);
  void (*setText)(void* record, std::string_view v);
};

struct KeyDesc {
  const char* name;         // "CIGLLAVE0"
  std::vector<int> fields;  // indexes into RecordLayout::fields, in key order
  bool unique = true;
};

struct RecordLayout {
  const char* label;  // "CIG"
  std::vector<FieldDesc> fields;
  std::vector<KeyDesc> keys;                    // keys[0] is the primary key
  int fieldIndex(std::string_view name) const;  // -1 when absent
  const KeyDesc* key(std::string_view name) const;
};

struct RecordRef {
  const RecordLayout* layout = nullptr;
  void* data = nullptr;
};
struct ConstRecordRef {
  const RecordLayout* layout = nullptr;
  const void* data = nullptr;
};

// ---- Field traits: how each C++ field type maps to a kind and a generic value. ----
template <typename T>
struct FieldTraits;

template <size_t N>
struct FieldTraits<String<N>> {
  static constexpr FieldKind kind = FieldKind::Text;
  static constexpr int width = static_cast<int>(N);
  static FieldValue get(const String<N>& f) { return f.raw(); }
  static void set(String<N>& f, const FieldValue& v) { f = std::get<std::string>(v); }
  static std::string_view text(const String<N>& f) { return f.view(); }
  static void setText(String<N>& f, std::string_view v) { f = v; }
};
template <size_t N>
struct FieldTraits<CString<N>> {
  static constexpr FieldKind kind = FieldKind::Text;
  static constexpr int width = static_cast<int>(N - 1);
  static FieldValue get(const CString<N>& f) { return f.raw(); }
  static void set(CString<N>& f, const FieldValue& v) { f = std::get<std::string>(v); }
  static std::string_view text(const CString<N>& f) { return f.view(); }
  static void setText(CString<N>& f, std::string_view v) { f = v; }
};
template <typename I>
requires std::is_integral_v<I>
struct FieldTraits<I> {
  static constexpr FieldKind kind = FieldKind::Integer;
  static constexpr int width = 0;
  static FieldValue get(const I& f) { return static_cast<int64_t>(f); }
  static void set(I& f, const FieldValue& v) { f = static_cast<I>(std::get<int64_t>(v)); }
  static std::string_view text(const I&) { return {}; }
  static void setText(I&, std::string_view) {}
};
template <>
struct FieldTraits<double> {
  static constexpr FieldKind kind = FieldKind::Real;
  static constexpr int width = 0;
  static FieldValue get(const double& f) { return f; }
  static void set(double& f, const FieldValue& v) { f = std::get<double>(v); }
  static std::string_view text(const double&) { return {}; }
  static void setText(double&, std::string_view) {}
};
template <>
struct FieldTraits<Date> {
  static constexpr FieldKind kind = FieldKind::Date;
  static constexpr int width = 0;
  static FieldValue get(const Date& f) { return static_cast<int64_t>(f.day); }
  static void set(Date& f, const FieldValue& v) {
    f.day = static_cast<int32_t>(std::get<int64_t>(v));
  }
  static std::string_view text(const Date&) { return {}; }
  static void setText(Date&, std::string_view) {}
};
template <>
struct FieldTraits<Time> {
  static constexpr FieldKind kind = FieldKind::Time;
  static constexpr int width = 0;
  static FieldValue get(const Time& f) { return static_cast<int64_t>(f.t); }
  static void set(Time& f, const FieldValue& v) {
    f.t = static_cast<int32_t>(std::get<int64_t>(v));
  }
  static std::string_view text(const Time&) { return {}; }
  static void setText(Time&, std::string_view) {}
};

// ---- A field's description made from its member, as the layouts are made:
// describeField<&CIGRecord::CNSCIG>("CNSCIG"). ----
template <auto Member>
struct MemberOf;
template <typename R, typename T, T R::*M>
struct MemberOf<M> {
  using Record = R;
  using Type = T;
};

template <auto Member>
FieldDesc describeField(const char* name) {
  using R = typename MemberOf<Member>::Record;
  using Traits = FieldTraits<typename MemberOf<Member>::Type>;
  return FieldDesc{
      name,
      Traits::kind,
      Traits::width,
      [](const void* r) { return Traits::get(static_cast<const R*>(r)->*Member); },
      [](void* r, const FieldValue& v) { Traits::set(static_cast<R*>(r)->*Member, v); },
      [](const void* r) { return Traits::text(static_cast<const R*>(r)->*Member); },
      [](void* r, std::string_view v) { Traits::setText(static_cast<R*>(r)->*Member, v); }};
}

}  // namespace ech31
