// The selection of a run: the receipt keys that go into the selection queue.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "data/records.h"
#include "host/dictionary/file_layer.h"

namespace ech31::cli {

struct SelectedKey {
  std::string text;           // trailing blanks removed
  std::string where;          // "argumento 2", "línea 4 de keys.txt"
  bool storedLonger = false;  // a pending key stored longer than a key: `text` is cut
};

// Adds the lines of `in` (named `source` in messages): one key per line, a final CR of each
// line dropped, lines that are blank skipped.
void readKeyLines(std::istream& in, const std::string& source, std::vector<SelectedKey>& out);

// A receipt key (CIG.CNSCIG) holds at most this many characters (40).
inline constexpr size_t kMaxKeyChars = decltype(CIGRecord::CNSCIG)::kCapacity;

// The first key that is not valid UTF-8, holds a control character or is longer than a
// receipt key, as a Spanish message naming its position in the selection and where it came
// from; nullopt when all are sound. A longer key is refused rather than cut, since its first
// 40 characters may be the key of another receipt.
std::optional<std::string> checkKeys(const std::vector<SelectedKey>& keys);

// Every receipt of `company` whose GENERADO is not "1", in byte order of the key. Each one's
// origin names the key, bytes that cannot be shown written as \xHH; a key stored longer
// than a key can be is marked `storedLonger` (checkKeys refuses it).
Status pendingKeys(FileLayer& files, const std::string& company, std::vector<SelectedKey>& out);

}  // namespace ech31::cli
