// The CSV reader on arbitrary bytes: it must never crash or read outside the input, its line
// numbers only grow, and every well-formed record it gives, written again and read back, is
// the same record.
#include <cstdlib>

#include "data/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<ech31::CsvRecord> records = ech31::parseCsv(text);
  long line = 0;
  for (const ech31::CsvRecord& r : records) {
    if (r.line <= line || r.fields.empty()) std::abort();
    line = r.line;
    if (!r.fault.empty()) continue;
    // A record of one empty field is written as an empty line, which is no record.
    if (r.fields.size() == 1 && r.fields[0].empty()) continue;
    std::string again;
    ech31::appendCsvRecord(again, r.fields);
    const std::vector<ech31::CsvRecord> back = ech31::parseCsv(again);
    if (back.size() != 1 || back[0].fields != r.fields || !back[0].fault.empty()) std::abort();
  }
  return 0;
}
