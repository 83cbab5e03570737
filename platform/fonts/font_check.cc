/*
 * Looks up the layout faces one by one in the configuration ownFontConfig() gives and stops at the
 * first without a readable file. The folder is settled first, then the configuration, then the
 * faces, since each step relies on the one before. Each error ends in the same hint on how to
 * provide the fonts.
 */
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
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(kFontLanguage));
  // Both substitutions must come before FcFontMatch(): the first applies the configuration's
  // family rules, the second fills in what the pattern leaves open.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  std::string file;
  FcChar8* path = nullptr;
  // path points into match, so it is copied before match is destroyed.
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
    file = reinterpret_cast<const char*>(path);
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return file;
}

}  // namespace

Status checkFonts() {
  initFonts();
  const std::string hint =
      ": instale el programa con make install, o prepare sus fuentes con scripts/fonts.sh, o "
      "indique su carpeta con ECH31_FONT_DIR";
  // Comes before ownFontConfig(), which without a folder would hand back the system's
  // configuration and let its fonts answer.
  if (fontDir().empty()) return {kFontError, "no se encuentran las fuentes del programa" + hint};
  FcConfig* config = ownFontConfig();
  if (!config) {
    return {kFontError,
            "no se puede leer la configuración de fuentes " + fontDir() + "/fonts.conf" + hint};
  }
  for (const char* family : {"Arial", "Times New Roman", "Garamond", "Draft 13cpi"}) {
    const std::string file = matchedFile(config, family);
    if (file.empty() || ::access(file.c_str(), R_OK) != 0) {
      return {kFontError, "no se encuentra la letra " + std::string(family) +
                              " en las carpetas de " + fontDir() + "/fonts.conf" + hint};
    }
  }
  return Status::Ok();
}

}  // namespace ech31
