// The demo company's logo: a PNG drawn with cairo.
#pragma once

#include <string>

namespace ech31::cli {

// Writes the logo to `path` (PNG, 480 x 240 pixels). Returns a Spanish message on failure.
std::string writeDemoLogo(const std::string& path);

}  // namespace ech31::cli
