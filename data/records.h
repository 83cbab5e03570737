// The stored records: one struct per data file, members named as the fields (`CIG.CNSCIG`).
//
// The files, their fields and their keys are listed once, in data/files.def; this header
// makes from that list the `FileId` of each file, its label and its struct `LABELRecord`
// (fields in record order, then clear(), ref(), cref() and layout()). Layouts are immutable
// and live for the whole process.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "data/layout.h"

namespace ech31 {

// Every file of the list, in its order: the 32 data files of the dictionary, and the
// project's own tables after them.
enum class FileId : int {
#define ECH31_FILE(LABEL) LABEL,
#include "data/files.def"
};

// The labels, indexed by FileId.
inline constexpr std::string_view kFileLabels[] = {
#define ECH31_FILE(LABEL) #LABEL,
#include "data/files.def"
};
inline constexpr int kAllFiles = static_cast<int>(std::size(kFileLabels));
// The dictionary's data files are the first 32; the project's own tables begin with VSV.
inline constexpr int kDictionaryFiles = static_cast<int>(FileId::VSV);

// clang-format off
#define ECH31_FILE(LABEL)                                       \
  struct LABEL##Record {                                        \
    static const RecordLayout& layout();                        \
    void clear() { *this = LABEL##Record{}; }                   \
    RecordRef ref() { return {&layout(), this}; }               \
    ConstRecordRef cref() const { return {&layout(), this}; }
#define ECH31_FIELD(type, NAME) type NAME{};
#define ECH31_END_FILE };
// clang-format on
#include "data/files.def"

const char* fileLabel(FileId f);
const RecordLayout& fileLayout(FileId f);
// Finds the file of a label, as written in the list (letter case counts); false when none.
bool fileFromLabel(std::string_view label, FileId& out);

}  // namespace ech31
