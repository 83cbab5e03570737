#include "platform/fonts/font_check.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include "platform/fonts/font_config.h"

namespace ech31 {
namespace {

// The file fontconfig gives for `family`; empty when there is none.
std::string matchedFile(FcConfig* config, const char* family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  std::string file;
  FcChar8* path = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
    file = reinterpret_cast<const char*>(path);
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return file;
}

bool hasCacheDir(FcConfig* config) {
  FcStrList* dirs = FcConfigGetCacheDirs(config);
  const bool any = dirs && FcStrListNext(dirs) != nullptr;
  if (dirs) FcStrListDone(dirs);
  return any;
}

// The program's configuration and its faces. fontconfig's own loader also reads every file of
// its folder of optional rules (only to list their descriptions), which takes most of its
// time; it is used still when the configuration cannot be read alone or names no cache
// folder, for its fallbacks.
FcConfig* loadConfig() {
  FcConfig* config = FcConfigCreate();
  if (config && FcConfigParseAndLoad(config, nullptr, FcTrue) && hasCacheDir(config) &&
      FcConfigBuildFonts(config)) {
    return config;
  }
  if (config) FcConfigDestroy(config);
  return FcInitLoadConfigAndFonts();
}

}  // namespace

std::optional<std::string> fontsProblem() {
  initFonts();
  const std::string hint =
      ": instale el programa con make install, o prepare sus fuentes con scripts/fonts.sh, o "
      "indique su carpeta con ECH31_FONT_DIR";
  if (fontDir().empty()) return "no se encuentran las fuentes del programa" + hint;
  FcConfig* config = loadConfig();
  if (!config) {
    return "no se puede leer la configuración de fuentes " + fontDir() + "/fonts.conf" + hint;
  }
  std::optional<std::string> problem;
  for (const char* family : {"Arial", "Times New Roman", "Garamond", "Draft 13cpi"}) {
    const std::string file = matchedFile(config, family);
    if (file.empty() || ::access(file.c_str(), R_OK) != 0) {
      problem = "no se encuentra la letra " + std::string(family) + " en las carpetas de " +
                fontDir() + "/fonts.conf" + hint;
      break;
    }
  }
  // The configuration just loaded becomes the process's own, so that the drawing does not
  // read the same files and font caches again.
  if (!problem) FcConfigSetCurrent(config);
  FcConfigDestroy(config);
  return problem;
}

}  // namespace ech31
