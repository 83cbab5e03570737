// Field values read from text on arbitrary bytes, for every field of a movement line (texts,
// integers of two widths, reals, dates, times): a text is taken or refused with a reason, and
// a value taken is written as a text that reads back to the same value.
#include <cstdlib>

#include "data/field_text.h"
#include "data/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const ech31::RecordLayout& l = ech31::MCHRecord::layout();
  const ech31::FieldDesc& fd = l.fields[data[0] % l.fields.size()];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  ech31::MCHRecord r;
  const std::string reason = ech31::setFieldFromText(fd, text, &r, (data[0] & 0x80) != 0);
  if (!reason.empty()) return 0;
  const std::string written = ech31::fieldText(fd, &r);
  ech31::MCHRecord again;
  if (!ech31::setFieldFromText(fd, written, &again, (data[0] & 0x80) != 0).empty()) std::abort();
  if (ech31::fieldText(fd, &again) != written) std::abort();
  if (fd.get(&again) != fd.get(&r)) std::abort();
  return 0;
}
