// A list of short texts (receipt keys) kept compact: the texts end to end in one buffer and
// where each ends, some 13 bytes a key of 9 characters instead of a string of 32 each. A
// batch of 100,000 receipts keeps its keys in about 1.3 MB.
//
// Appending may move the buffer: a view taken before it is no longer valid after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace ech31 {

class KeyList {
 public:
  KeyList() = default;
  KeyList(std::initializer_list<std::string_view> keys) {
    for (std::string_view k : keys) push_back(k);
  }

  // Room for `n` keys of about `chars` characters each, taken once.
  void reserve(size_t n, size_t chars = 12) {
    ends_.reserve(n);
    text_.reserve(n * chars);
  }
  void push_back(std::string_view key) {
    text_.append(key);
    ends_.push_back(static_cast<uint32_t>(text_.size()));
  }
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  void clear() {
    text_.clear();
    ends_.clear();
  }
  // Key `i` (from 0), valid until the next append.
  std::string_view operator[](size_t i) const {
    const uint32_t from = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(from, ends_[i] - from);
  }
  // The keys as strings, for whoever needs a list of its own.
  std::vector<std::string> strings() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
    return out;
  }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    const_iterator() = default;
    const_iterator(const KeyList* list, size_t i) : list_(list), i_(i) {}
    std::string_view operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++i_;
      return was;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const KeyList* list_ = nullptr;
    size_t i_ = 0;
  };
  using iterator = const_iterator;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  bool operator==(const KeyList& o) const { return text_ == o.text_ && ends_ == o.ends_; }
  friend bool operator==(const KeyList& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

 private:
  std::string text_;
  std::vector<uint32_t> ends_;
};

}  // namespace ech31
