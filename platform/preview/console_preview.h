// The console preview's dialogue, apart from the terminal so it can be driven by streams.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace ech31 {

// Lists the page images and the PDF on `out`, asks whether to print and reads one line of
// `in`: "s", "si", "sí" (any case, surrounding blanks ignored) answer 1; anything else, an
// empty line or the end of input answer 0.
uint8_t askToPrint(std::istream& in, std::ostream& out, const std::vector<std::string>& pages,
                   const std::string& document);

}  // namespace ech31
