#include "data/records.h"

#include <concepts>

namespace ech31 {
namespace {

// Each file's fields as enumerators, in record order: a key names its fields through them,
// so a name that is not a field of the key's file does not compile.
// clang-format off
#define ECH31_FILE(LABEL) struct LABEL##Fields { enum Index : int {
#define ECH31_FIELD(type, NAME) NAME,
#define ECH31_END_FILE }; };
// clang-format on
#include "data/files.def"

// A key of at least one field, every one an enumerator of its own file.
template <typename Index, std::same_as<Index>... More>
KeyDesc makeKey(const char* name, Index first, More... more) {
  return KeyDesc{name, {static_cast<int>(first), static_cast<int>(more)...}, true};
}

}  // namespace

// clang-format off
#define ECH31_FILE(LABEL)                                                    \
  const RecordLayout& LABEL##Record::layout() {                              \
    using RecordT = LABEL##Record;                                           \
    using Field [[maybe_unused]] = LABEL##Fields::Index;                     \
    using enum LABEL##Fields::Index;                                         \
    static const RecordLayout built = [] {                                   \
      RecordLayout l{#LABEL, {}, {}};
#define ECH31_FIELD(type, NAME) l.fields.push_back(describeField<&RecordT::NAME>(#NAME));
#define ECH31_KEY(NAME, ...) l.keys.push_back(makeKey<Field>(#NAME, __VA_ARGS__));
#define ECH31_END_FILE                                                       \
      return l;                                                              \
    }();                                                                     \
    return built;                                                            \
  }
// clang-format on
#include "data/files.def"

const char* fileLabel(FileId f) {
  return fileLayout(f).label;
}

const RecordLayout& fileLayout(FileId f) {
  switch (f) {
#define ECH31_FILE(LABEL) \
  case FileId::LABEL:     \
    return LABEL##Record::layout();
#include "data/files.def"
  }
  return CIGRecord::layout();
}

bool fileFromLabel(std::string_view label, FileId& out) {
  for (int i = 0; i < kAllFiles; ++i) {
    if (label == kFileLabels[i]) {
      out = static_cast<FileId>(i);
      return true;
    }
  }
  return false;
}

// Gives the zero-based position, the same numbering the keys use, or -1 for an unknown name. In
// the CIG layout, CNSCIG gives 1. Letter case matters.
int RecordLayout::fieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (name == fields[i].name) return static_cast<int>(i);
  }
  return -1;
}

// The pointer refers into this layout's own keys and is good for as long as the layout is. An
// unknown name gives nullptr, so callers must test it; names must match in full, as CIGLLAVE0 with
// its final digit.
const KeyDesc* RecordLayout::key(std::string_view name) const {
  for (const auto& k : keys) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

}  // namespace ech31
