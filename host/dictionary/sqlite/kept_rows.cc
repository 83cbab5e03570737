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

void KeptRows::keep(FileId f, const std::string& read, const std::vector<StoredValue>& values) {
  auto& rows = rows_[static_cast<size_t>(f)];
  if (rows.size() >= kPerFile) rows.clear();
  Row& row = rows[read];
  row.values_.clear();
  row.values_.reserve(values.size());
  for (const StoredValue& v : values) {
    row.values_.push_back({v.kind, v.integer, v.real, std::string(v.text)});
  }
}

void KeptRows::forget(FileId f) {
  rows_[static_cast<size_t>(f)].clear();
}

void KeptRows::forgetAll() {
  for (auto& rows : rows_) rows.clear();
}

}  // namespace ech31
