#include "platform/fonts/font_config.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace ech31 {
namespace {

std::string& chosenDir() {
  static std::string dir;
  return dir;
}

std::string binaryDir() {
  char buf[PATH_MAX];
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
    if (const char* env = std::getenv("ECH31_FONT_DIR"); env && *env) candidates.push_back(env);
    // An installed program uses its own folder, whatever source tree it was built in.
    if (std::string bin = binaryDir(); !bin.empty()) {
      candidates.push_back(bin + "/../share/ech31/fonts");
    }
#ifdef ECH31_SOURCE_DIR
    candidates.push_back(std::string(ECH31_SOURCE_DIR) + "/.cache/fonts");
#endif
    if (const char* home = std::getenv("HOME"); home && *home) {
      candidates.push_back(std::string(home) + "/.cache/ech31/fonts");
    }
    std::error_code ec;
    for (const auto& dir : candidates) {
      if (std::filesystem::is_regular_file(dir + "/fonts.conf", ec)) {
        chosenDir() = std::filesystem::weakly_canonical(dir, ec).string();
        if (chosenDir().empty()) chosenDir() = dir;
        setenv("FONTCONFIG_FILE", (chosenDir() + "/fonts.conf").c_str(), 1);
        return;
      }
    }
  });
}

const std::string& fontDir() {
  initFonts();
  return chosenDir();
}

}  // namespace ech31
