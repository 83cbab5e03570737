// Queues: in-memory lists of records of one layout.
//
// Entries are appended, read by position (1-based, as the procedure counts) or by the value
// of one field, sorted by fields, and emptied. A queue owns its entries; it is not shared
// between threads unless its owner guards it. Entries are held in blocks (a deque): a queue
// of a whole batch (the selection, the page images) grows without moving what it holds and
// without room kept for as many again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <iterator>
#include <vector>

namespace ech31 {

template <typename Entry>
class Queue {
 public:
  void append(const Entry& e) { items_.push_back(e); }
  void append(Entry&& e) { items_.push_back(std::move(e)); }
  // Replaces the entries with those of `items`, moved; `items` is left empty.
  void assign(std::vector<Entry>&& items) {
    items_.assign(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    std::vector<Entry>().swap(items);
  }
  size_t count() const { return items_.size(); }
  bool isEmpty() const { return items_.empty(); }
  void free() {
    items_.clear();
    items_.shrink_to_fit();
  }
  void empty() { items_.clear(); }
  // Entry at 1-based position `i`; nullptr when out of range.
  const Entry* get(size_t i) const {
    return i >= 1 && i <= items_.size() ? &items_[i - 1] : nullptr;
  }
  Entry* get(size_t i) { return i >= 1 && i <= items_.size() ? &items_[i - 1] : nullptr; }
  // First entry whose field (selected by `field`) equals `value`; nullptr when none.
  template <typename Field, typename Value>
  const Entry* find(Field Entry::*field, const Value& value) const {
    for (const auto& e : items_) {
      if (e.*field == value) return &e;
    }
    return nullptr;
  }
  // Stable sort by `less`.
  void sort(const std::function<bool(const Entry&, const Entry&)>& less) {
    std::stable_sort(items_.begin(), items_.end(), less);
  }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }

 private:
  std::deque<Entry> items_;
};

}  // namespace ech31
