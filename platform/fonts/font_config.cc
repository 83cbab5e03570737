/*
 * Picks one font folder per process, loads its fonts.conf into two separate configurations and
 * chooses a face for a name the user gives. The folder lives in chosenDir(), written only inside
 * the call_once of initFonts(), so code that reads it calls initFonts() first. One configuration
 * is cut down to the program's own folders and the other keeps the system's as well; both fall
 * back to systemConfig() when loading fails. overrideFace() searches the wider one and otherwise
 * guesses a substitute from words in the name.
 */
#include "platform/fonts/font_config.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "data/text.h"

namespace ech31 {
namespace {

std::string& chosenDir() {
  static std::string dir;
  return dir;
}

std::string binaryDir() {
  char buf[PATH_MAX];
  // readlink() writes no terminator, so one byte of buf is kept back for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return std::filesystem::path(buf).parent_path().string();
}

}  // namespace

void initFonts() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<std::string> candidates;
    // A variable set to an empty string counts as unset. A folder named here still has to hold a
    // fonts.conf, or the search goes on with the next candidate.
    if (const char* env = std::getenv("ECH31_FONT_DIR"); env && *env) candidates.push_back(env);
    if (std::string bin = binaryDir(); !bin.empty()) {
      // An installed program uses its own folder.
      candidates.push_back(bin + "/../share/ech31/fonts");
      // A program or a test run from a build folder of the source tree (build*/ech31): the
      // tree's prepared folder, one level up (or beside it, for a build made in the tree).
      candidates.push_back(bin + "/../.cache/fonts");
      candidates.push_back(bin + "/.cache/fonts");
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
      candidates.push_back(std::string(home) + "/.cache/ech31/fonts");
    }
    std::error_code ec;
    for (const auto& dir : candidates) {
      // With ec given, a candidate that cannot be examined is passed over instead of throwing out
      // of call_once.
      if (std::filesystem::is_regular_file(dir + "/fonts.conf", ec)) {
        // Resolves the ".." parts and links: /usr/bin/../share/ech31/fonts becomes
        // /usr/share/ech31/fonts. On failure the result is empty, and the next line keeps the path
        // as it was spelled.
        chosenDir() = std::filesystem::weakly_canonical(dir, ec).string();
        if (chosenDir().empty()) chosenDir() = dir;
        return;
      }
    }
  });
}

namespace {

// The folders fontconfig's own files list: the font files below them are the system's.
bool isSystemFolder(const std::string& dir) {
  static const char* const roots[] = {"/usr/share/fonts", "/usr/local/share/fonts"};
  for (const char* root : roots) {
    // Whole paths are compared, so a folder listed below a root, such as /usr/share/fonts/extra,
    // counts as the program's own.
    if (dir == root) return true;
  }
  const char* home = std::getenv("HOME");
  if (home && *home) {
    const std::string h(home);
    if (dir == h + "/.fonts" || dir == h + "/.local/share/fonts") return true;
  }
  const char* data = std::getenv("XDG_DATA_HOME");
  return data && *data && dir == std::string(data) + "/fonts";
}

// The program's fonts.conf read alone (no other file of fontconfig's is read); `ownOnly`
// keeps the files of its own folders and rejects the rest.
FcConfig* loadProgramConfig(bool ownOnly) {
  initFonts();
  if (chosenDir().empty()) return nullptr;
  const std::string file = chosenDir() + "/fonts.conf";
  FcConfig* config = FcConfigCreate();
  if (!config) return nullptr;
  if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue)) {
    FcConfigDestroy(config);
    return nullptr;
  }
  if (ownOnly) {
    // In fontconfig an accepted file is protected from rejectfont, so rejecting "*" drops just the
    // files outside the globs gathered here.
    std::string rules = "<fontconfig><selectfont><acceptfont>";
    FcStrList* dirs = FcConfigGetConfigDirs(config);
    int own = 0;
    while (FcChar8* d = dirs ? FcStrListNext(dirs) : nullptr) {
      const std::string dir = reinterpret_cast<const char*>(d);
      if (isSystemFolder(dir)) continue;
      rules += "<glob>" + dir + "/*</glob>";
      ++own;
    }
    if (dirs) FcStrListDone(dirs);
    rules += "</acceptfont><rejectfont><glob>*</glob></rejectfont></selectfont></fontconfig>";
    // With no folder of its own the rules would reject every font, so they are then left out. They
    // have to be loaded before FcConfigBuildFonts(), which applies them while it collects the
    // files.
    if (own > 0 && !FcConfigParseAndLoadFromMemory(
                       config, reinterpret_cast<const FcChar8*>(rules.c_str()), FcTrue)) {
      FcConfigDestroy(config);
      return nullptr;
    }
  }
  if (!FcConfigBuildFonts(config)) {
    FcConfigDestroy(config);
    return nullptr;
  }
  return config;
}

// fontconfig's own configuration, for a process without a font folder.
FcConfig* systemConfig() {
  static FcConfig* config = FcInitLoadConfigAndFonts();
  return config;
}

}  // namespace

FcConfig* ownFontConfig() {
  // The static also remembers a failed load: a null is not tried again, and later calls go
  // straight to the system's configuration.
  static FcConfig* config = loadProgramConfig(true);
  return config ? config : systemConfig();
}

FcConfig* fontConfig() {
  static FcConfig* config = loadProgramConfig(false);
  return config ? config : systemConfig();
}

bool isLayoutFace(std::string_view face) {
  for (const char* own : {"Arial", "Times New Roman", "Garamond", "Draft 13cpi"}) {
    // The length test keeps "Aria" from matching "Arial" and bounds strncasecmp(), as face need
    // not end in a null. checkFonts() walks the same four names, so the two lists must change
    // together.
    if (face.size() == std::char_traits<char>::length(own) &&
        strncasecmp(own, face.data(), face.size()) == 0) {
      return true;
    }
  }
  return false;
}

namespace {

bool contains(std::string_view name, std::string_view part) {
  return toUpperAscii(name).find(toUpperAscii(part)) != std::string::npos;
}

// Whether fontconfig has a face whose family (any of its names) is `face`.
bool haveFamily(const std::string& face) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(kFontLanguage));
  FcConfigSubstitute(fontConfig(), pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(fontConfig(), pattern, &result);
  bool found = false;
  FcChar8* family = nullptr;
  for (int i = 0;
       match && !found && FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
    // FcFontMatch() gives the nearest face even when the family is not there, so the match counts
    // only if one of its own family names equals the one asked for, ignoring case.
    found = strcasecmp(reinterpret_cast<const char*>(family), face.c_str()) == 0;
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace

std::string overrideFace(std::string_view requested, std::string* problem) {
  initFonts();
  const std::string face(trimRight(trimLeft(requested)));
  if (problem) problem->clear();
  if (isLayoutFace(face)) return face;
  // Accepted without a lookup, because such a name carries its pitch: "Draft 12cpi" stands for
  // 1000/12, about 83 thousandths of an inch per character.
  if (face.size() > 3 && contains(face.substr(face.size() - 3), "cpi")) return face;
  static std::mutex lock;
  {
    // Lets one thread at a time search fontconfig; the guess below uses only local strings and
    // needs no lock.
    std::lock_guard<std::mutex> guard(lock);
    if (!face.empty() && haveFamily(face)) return face;
  }
  // Tested before serif, so "Roman Mono" becomes Liberation Mono. "sans" in turn rules out serif,
  // so a name with "Sans Serif" gets Liberation Sans, as does an empty name.
  const bool mono = contains(face, "mono") || contains(face, "courier") ||
                    contains(face, "console") || contains(face, "typewriter") ||
                    contains(face, "fixed") || contains(face, "code");
  const bool serif =
      !mono && !contains(face, "sans") &&
      (contains(face, "serif") || contains(face, "times") || contains(face, "roman") ||
       contains(face, "garamond") || contains(face, "georgia") || contains(face, "book") ||
       contains(face, "palatino") || contains(face, "cambria") || contains(face, "libertine") ||
       contains(face, "baskerville") || contains(face, "bodoni") || contains(face, "century"));
  const std::string used = mono    ? "Liberation Mono"
                           : serif ? "Liberation Serif"
                                   : "Liberation Sans";
  // problem was cleared on entry, so it stays empty whenever the requested face is kept.
  if (problem) {
    *problem = "la fuente " + (face.empty() ? std::string("(sin nombre)") : "\"" + face + "\"") +
               " no está instalada: se usa " + used;
  }
  return used;
}

const std::string& fontDir() {
  initFonts();
  return chosenDir();
}

}  // namespace ech31
