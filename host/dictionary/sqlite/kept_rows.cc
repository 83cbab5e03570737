/*
 * Copies the values of read rows into strings of its own, so that they outlive the statement they
 * came from, and hands them back one value at a time. Single rows lie under a file and the read's
 * name, whole results under their statement, and each of these maps is emptied whole when it is
 * full.
 */
#include "host/dictionary/sqlite/kept_rows.h"

namespace ech31 {

StoredValue KeptRows::Row::operator[](size_t i) const {
  const Value& v = values_[i];
  StoredValue out;
  out.kind = v.kind;
  out.integer = v.integer;
  out.real = v.real;
  out.text = v.text;
  return out;
}

const KeptRows::Row* KeptRows::find(FileId f, const std::string& read) const {
  const auto& rows = rows_[static_cast<size_t>(f)];
  auto it = rows.find(read);
  return it == rows.end() ? nullptr : &it->second;
}

KeptRows::Row KeptRows::rowOf(const std::vector<StoredValue>& values) {
  Row row;
  row.values_.reserve(values.size());
  for (const StoredValue& v : values) {
    row.values_.push_back({v.kind, v.integer, v.real, std::string(v.text)});
  }
  return row;
}

// A kept number carries its text too: an integer 7 is given as the number to a field that is not a
// text, as "7" to one that is.
StoredValue KeptRows::asField(const StoredValue& v, FieldKind kind) {
  StoredValue out;
  if (v.kind == StoredValue::Kind::Null) return out;
  if (kind != FieldKind::Text && v.kind == StoredValue::Kind::Integer) {
    out.kind = v.kind;
    out.integer = v.integer;
  } else if (kind != FieldKind::Text && v.kind == StoredValue::Kind::Real) {
    out.kind = v.kind;
    out.real = v.real;
  } else {
    out.kind = StoredValue::Kind::Text;
    out.text = v.text;
  }
  return out;
}

void KeptRows::keep(FileId f, const std::string& read, const std::vector<StoredValue>& values) {
  auto& rows = rows_[static_cast<size_t>(f)];
  // With 64 rows held, the next keep leaves just its own row, even when it renews one already
  // there.
  if (rows.size() >= kPerFile) rows.clear();
  rows[read] = rowOf(values);
}

std::shared_ptr<const KeptRows::Result> KeptRows::findResult(const std::string& statement) const {
  auto it = results_.find(statement);
  return it == results_.end() ? nullptr : it->second;
}

void KeptRows::keepResult(const std::string& statement, Result result) {
  if (results_.size() >= kResults) results_.clear();
  results_[statement] = std::make_shared<const Result>(std::move(result));
}

// A map cleared when empty would still clear its buckets.
void KeptRows::forget(FileId f) {
  // Moves even when nothing is kept, so that a result still being recorded is seen to be out of
  // date.
  ++epoch_;
  if (auto& rows = rows_[static_cast<size_t>(f)]; !rows.empty()) rows.clear();
  if (!results_.empty()) results_.clear();
}

void KeptRows::forgetAll() {
  ++epoch_;
  for (auto& rows : rows_) {
    if (!rows.empty()) rows.clear();
  }
  if (!results_.empty()) results_.clear();
}

}  // namespace ech31
