#include "cli/reprint_advice.h"

#include <cerrno>
#include <ctime>
#include <filesystem>

#include "host/dictionary/url_display.h"

namespace ech31::cli {
namespace {

namespace fs = std::filesystem;

bool safeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_./:=@%+,").find(c) != std::string_view::npos;
}

std::string stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

}  // namespace

std::string shellQuote(const std::string& word) {
  bool safe = !word.empty();
  for (char c : word) safe = safe && safeChar(c);
  if (safe) return word;
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string reprintCommand(const ReprintTarget& t, const std::vector<std::string>& keys,
                           const std::string& keysFile) {
  std::string cmd = "ech31 run --db " + shellQuote(maskUrl(t.url));
  if (!t.company.empty() && t.company != "01") cmd += " --company " + shellQuote(t.company);
  if (!t.user.empty()) cmd += " --user " + shellQuote(t.user);
  cmd += " --reprint";
  if (t.destino == "Disco") {
    cmd += " --dest Disco --tmpfile " + shellQuote(t.tmpfile);
  } else {
    cmd += " --dest Impresora";
    if (!t.printer.empty()) cmd += " --printer " + shellQuote(t.printer);
  }
  if (t.copies > 1) cmd += " --copies " + std::to_string(t.copies);
  cmd += " --preview print";
  if (!keysFile.empty()) return cmd + " --keys " + shellQuote(keysFile);
  cmd += " --";
  for (const std::string& k : keys) cmd += " " + shellQuote(k);
  return cmd;
}

std::string writeKeysFile(const std::vector<std::string>& keys, const std::string& besideFile,
                          Files& files, const std::string& prefix) {
  std::string text;
  for (const std::string& k : keys) text += k + "\n";
  std::vector<fs::path> folders;
  const fs::path beside(besideFile);
  folders.push_back(beside.has_parent_path() ? beside.parent_path() : fs::path("."));
  folders.push_back(".");
  std::error_code ec;
  folders.push_back(fs::temp_directory_path(ec));
  const std::string base = prefix + "-" + stamp();
  for (const fs::path& folder : folders) {
    if (folder.empty()) continue;
    for (int n = 0; n < 100; ++n) {
      const fs::path path =
          folder / (base + (n ? "-" + std::to_string(n) : std::string()) + ".txt");
      std::unique_ptr<File> file;
      Status s = files.create(path.string(), CreateMode::kNew, false, file);
      if (!s.ok()) {
        if (errnoOf(s) == EEXIST) continue;
        break;
      }
      s = file->append(text);
      if (s.ok()) s = file->sync();
      const Status closed = file->close();
      if (s.ok() && closed.ok()) return path.string();
      files.remove(path.string());
      break;
    }
  }
  return {};
}

}  // namespace ech31::cli
