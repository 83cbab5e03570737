// The program's own fonts: a fontconfig file that lists only the program's font folders and
// maps the faces the layouts name ("Garamond", "Times New Roman", "Arial", "Draft 13cpi") to
// free metric-compatible faces, so output never depends on what else is installed.
//
// initFonts() points FONTCONFIG_FILE at that file once per process, before any font is
// loaded. The folder is, in this order: the environment variable ECH31_FONT_DIR;
// ../share/ech31/fonts beside the binary (an installed program, see `make install`); the
// source tree's .cache/fonts (made by scripts/fonts.sh); ~/.cache/ech31/fonts. The first that holds
// a fonts.conf wins. When none does, the system's configuration stays in force and fontDir() is
// empty. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace ech31 {

void initFonts();

// The face to draw with when a user names `face` for the font override: `face` itself when the
// program or the system has a face of that family, or one of the four names the layouts use
// (they have their own faces); otherwise the program's face of the same kind (Liberation
// Serif, Sans or Mono, the kind guessed from the name) and in `problem`, when given, a Spanish
// warning naming both. Thread-safe.
std::string overrideFace(std::string_view face, std::string* problem = nullptr);
// The folder chosen by initFonts() (empty when none was found).
const std::string& fontDir();

}  // namespace ech31
