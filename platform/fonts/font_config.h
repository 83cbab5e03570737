// The program's own fonts: a fontconfig file that lists only the program's font folders and
// maps the faces the layouts name ("Garamond", "Times New Roman", "Arial", "Draft 13cpi") to
// free metric-compatible faces, so output never depends on what else is installed.
//
// The report reads that file into configurations of its own (ownFontConfig(), fontConfig());
// nothing of it is set for the whole process (no FONTCONFIG_FILE, no current FcConfig), so the
// windows keep the desktop's fonts and a user's FONTCONFIG_FILE changes nothing in the
// vouchers. initFonts() finds the folder once per process, from the running program's own
// folder (/proc/self/exe), never from a path compiled in. The folder is, in this order:
//   1. the environment variable ECH31_FONT_DIR;
//   2. ../share/ech31/fonts beside the binary (an installed program, see `make install`);
//   3. ../.cache/fonts beside the binary: the source tree's folder made by scripts/fonts.sh,
//      for the program, the tests and the benchmarks of a build folder in the tree (build*/);
//   4. .cache/fonts in the binary's own folder (a build made at the top of the tree);
//   5. ~/.cache/ech31/fonts.
// The first that holds a fonts.conf wins. A program copied out of its build folder finds its
// fonts through ECH31_FONT_DIR. When none does, the system's configuration stays in force and
// fontDir() is empty. Thread-safe.
#pragma once

#include <fontconfig/fontconfig.h>

#include <string>
#include <string_view>

namespace ech31 {

void initFonts();

// The configuration of the program's own faces: the fonts.conf of fontDir() with only the
// font files of the program's own folders (those it lists before the system's), so the four
// faces the layouts name resolve to the shipped files whatever else is installed. Made once,
// never destroyed; the system's configuration when no font folder was found. Thread-safe.
FcConfig* ownFontConfig();
// The same file with the system's folders too: where the font override looks for a face the
// user names. Made once, never destroyed. Thread-safe.
FcConfig* fontConfig();
// Whether `face` is one of the four names the layouts use (they resolve in ownFontConfig()).
bool isLayoutFace(std::string_view face);
// The language every font is matched for, whatever the user's locale ("es"): the choice of a
// face never follows LANG or LC_ALL.
inline constexpr const char* kFontLanguage = "es";

// The face to draw with when a user names `face` for the font override: `face` itself when the
// program or the system has a face of that family, or one of the four names the layouts use
// (they have their own faces); otherwise the program's face of the same kind (Liberation
// Serif, Sans or Mono, the kind guessed from the name) and in `problem`, when given, a Spanish
// warning naming both. Thread-safe.
std::string overrideFace(std::string_view face, std::string* problem = nullptr);
// The folder chosen by initFonts() (empty when none was found).
const std::string& fontDir();

}  // namespace ech31
