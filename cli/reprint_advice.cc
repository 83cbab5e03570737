/*
 * Builds commands the user can paste into a shell, and the file names they mention.
 * setInvokedProgram settles how the program is named, in one static that holds "ech31" until then;
 * runCommandHead starts from that name and reprintCommand adds the output options and the
 * receipts. A keys file has to be written first with writeKeysFile, because reprintCommand only
 * quotes the path it is given.
 */
#include "cli/reprint_advice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "host/dictionary/url_display.h"

namespace ech31::cli {
namespace {

namespace fs = std::filesystem;

// One character outside this set, such as a blank, `$`, `~` or a byte of an accented letter, makes
// shellQuote quote the whole word.
bool safeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_./:=@%+,").find(c) != std::string_view::npos;
}

// Local time to the second: two calls within one second give the same text, hence the -1, -2...
// that callers add for new files.
std::string stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

std::string& invoked() {
  static std::string name = "ech31";
  return name;
}

// The file the shell runs for `name` (no slash), or "".
std::string foundOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string_view rest(path);
  while (true) {
    const size_t colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    // An empty PATH entry means the current folder: "/usr/bin::/bin" looks in "." second.
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

// Compares device and inode, so different paths and links to one file match; a path that cannot be
// read matches nothing.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

void setInvokedProgram(const std::string& argv0) {
  std::string self = "/proc/self/exe";
  const fs::path given(argv0);
  const std::string name = given.filename().string();
  if (name.empty()) return;
  const std::string onPath = foundOnPath(name);
  // The bare name is kept only if the shell would start this very executable; another program of
  // that name earlier on the PATH leads to the full path below.
  if (!onPath.empty() && sameFile(onPath, self)) {
    invoked() = name;
    return;
  }
  std::error_code ec;
  fs::path exe = fs::read_symlink(self, ec);
  // Resolved against the current folder, so this fallback is right only before the process changes
  // folder.
  if (ec || exe.empty()) exe = fs::absolute(given, ec);
  invoked() = exe.string();
}

const std::string& invokedProgram() {
  return invoked();
}

std::string defaultOutputStem() {
  return "comprobantes-" + stamp();
}

std::string freshOutputName(const std::string& extension) {
  std::error_code ec;
  fs::path folder = fs::current_path(ec);
  if (ec) folder = ".";
  const std::string base = "comprobantes-" + stamp();
  for (int n = 0; n < 100; ++n) {
    const fs::path path =
        folder / (base + (n ? "-" + std::to_string(n) : std::string()) + extension);
    // symlink_status does not follow links, so a dangling link also counts as a name in use.
    if (!fs::exists(fs::symlink_status(path, ec))) return path.string();
  }
  return (folder / (base + extension)).string();
}

std::string shellQuote(const std::string& word) {
  bool safe = !word.empty();
  for (char c : word) safe = safe && safeChar(c);
  if (safe) return word;
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string runCommandHead(const std::string& url, const std::string& company,
                           const std::string& user, const std::string& app) {
  std::string cmd = shellQuote(invokedProgram()) + " run --db " + shellQuote(maskUrl(url));
  if (!company.empty() && company != "01") cmd += " --company " + shellQuote(company);
  if (!user.empty()) cmd += " --user " + shellQuote(user);
  if (!app.empty() && app != "TESORERIA") cmd += " --app " + shellQuote(app);
  return cmd;
}

std::string reprintCommand(const ReprintTarget& t, const std::vector<std::string>& keys,
                           const std::string& keysFile) {
  std::string cmd = runCommandHead(t.url, t.company, t.user, t.app);
  cmd += t.unprinted ? " --reprint --unprinted" : " --reprint";
  cmd += " --dest " + shellQuote(t.destino);
  const bool metafile = t.destino == "MetaFile";
  // Archivo gets both a file name and a printer; Disco and MetaFile get the name alone.
  if (t.destino == "Disco" || metafile || t.destino == "Archivo") {
    cmd += " --tmpfile " + shellQuote(t.tmpfile);
  }
  if (!metafile && t.destino != "Disco" && !t.printer.empty()) {
    cmd += " --printer " + shellQuote(t.printer);
  }
  if (t.copies > 1) cmd += " --copies " + std::to_string(t.copies);
  if (!t.font.empty()) cmd += " --font " + shellQuote(t.font);
  if (t.landscape) cmd += " --landscape";
  cmd += metafile ? " --preview close" : " --preview print";
  if (t.unprinted) return cmd;
  if (!keysFile.empty()) return cmd + " --keys " + shellQuote(keysFile);
  // Last of all, since whatever follows `--` is read as a receipt key, even one starting with a
  // dash.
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
        // A taken name moves on to the next number; another error gives up this folder and tries
        // the next.
        if (errnoOf(s) == EEXIST) continue;
        break;
      }
      s = file->append(text);
      if (s.ok()) s = file->sync();
      const Status closed = file->close();
      // The path is returned only once writing, syncing and closing have succeeded; otherwise the
      // partial file is removed, so no command names an incomplete list.
      if (s.ok() && closed.ok()) return path.string();
      files.remove(path.string());
      break;
    }
  }
  return {};
}

}  // namespace ech31::cli
