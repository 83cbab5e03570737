// The selection of a run: the receipt keys that go into the selection queue.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "data/records.h"
#include "data/shared_values.h"
#include "host/dictionary/file_layer.h"

namespace ech31::cli {

// Keys go straight into the entries of the host's selection queue (GLO.QGCIG), checked as
// they come, so a long selection is held once.
//
// A key is refused when it is not valid UTF-8, holds a control character or is longer than a
// receipt key; the Spanish message names its position in the selection (1-based, counting
// what `out` already held) and where it came from. A longer key is refused rather than cut,
// since its first 40 characters may be the key of another receipt.

// A receipt key (CIG.CNSCIG) holds at most this many characters (40).
inline constexpr size_t kMaxKeyChars = decltype(CIGRecord::CNSCIG)::kCapacity;

// A line of a keys file longer than this (bytes, its line end not counted) is refused at
// once, whatever follows: a key is at most 40 characters, so such a line is no key and
// reading it whole could take any amount of memory (`--keys /dev/zero`).
inline constexpr size_t kMaxKeyLineBytes = 4096;

enum class LineRead { Line, End, TooLong };
// Reads one line (without its '\n') of at most `limit` bytes; TooLong as soon as the line
// goes beyond it (what follows on the line is not read).
LineRead readBoundedLine(std::istream& in, std::string& line, size_t limit);

// Adds `key` (trailing blanks already removed) coming from `where` ("argumento 2"); returns
// why it is refused (then nothing is added), or nullopt.
std::optional<std::string> addKey(std::vector<QGCIGEntry>& out, std::string key,
                                  const std::string& where);

// Adds the lines of `in` (named `source` in messages): one key per line, a final CR of each
// line dropped, lines that are blank skipped. Stops at the first refused key and returns why.
std::optional<std::string> readKeyLines(std::istream& in, const std::string& source,
                                        std::vector<QGCIGEntry>& out);

// Adds every receipt of `company` whose GENERADO is not "1", in byte order of the key. A key
// stored longer than a key can be is refused; `refused` then says why (its origin names the
// key, bytes that cannot be shown written as \xHH) and the selection is not to be used.
Status pendingKeys(FileLayer& files, const std::string& company, std::vector<QGCIGEntry>& out,
                   std::optional<std::string>& refused);

}  // namespace ech31::cli
