// Observation lines: the receipt's observations split at their carriage returns
// (voucher/observation_lines.cc).
#pragma once

#include <array>
#include <string_view>

#include "data/text.h"

namespace ech31 {

struct RunContext;

using ObservationLines = std::array<CString<256>, 10>;

// CIG.OBSERVACIONES split into LOC.OBSERVACIONES, their number of breaks in LOC.ENTERS.
void observationLines(RunContext& ctx);

// Splits `text` (trailing blanks removed first) at each carriage return; the character after
// a carriage return belongs to the break. Stores the first ten lines, each without trailing
// blanks and cut to 255 characters, empties the other elements, and returns the number of
// breaks (LOC.ENTERS), which counts every break even beyond the tenth line.
int splitObservations(std::string_view text, ObservationLines& lines);

}  // namespace ech31
