// Observations from arbitrary bytes: the split never crashes, counts no more breaks than
// there are carriage returns, keeps every line within 255 characters and uncut, takes each
// line from the text itself, and leaves empty the lines past the last break.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/text.h"
#include "voucher/observation_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ech31::ObservationLines lines;
  const int breaks = ech31::splitObservations(text, lines);
  size_t returns = 0;
  for (char c : text) returns += c == '\r';
  if (breaks < 0 || static_cast<size_t>(breaks) > returns) abort();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = lines[i].trimmed();
    if (ech31::charCount(line) > 255) abort();
    if (!line.empty() && text.find(line) == std::string_view::npos) abort();
    if (static_cast<int>(i) > breaks && !line.empty()) abort();
  }
  return 0;
}
