#include "cli/database.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>

namespace ech31::cli {

std::string sqlitePath(const std::string& url) {
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) return {};
  if (url.rfind("sqlite:", 0) == 0) return url.substr(7);
  return url;
}

std::string statusText(const Status& st) {
  if (!st.message.empty()) return st.message;
  return "código " + std::to_string(st.code);
}

std::unique_ptr<FileLayer> openDatabase(const std::string& url, bool mustExist,
                                        std::string& error) {
  std::string path = sqlitePath(url);
  std::error_code ec;
  if (mustExist && !path.empty() && !std::filesystem::exists(path, ec)) {
    error = "la base de datos " + path + " no existe (créela con: ech31 init --db " + url + ")";
    return nullptr;
  }
  Status st;
  auto files = connectFileLayer(url, st);
  if (!files) {
    error = statusText(st);
    if (error.rfind("no se puede abrir", 0) != 0) {
      error = "no se puede abrir la base de datos " + url + ": " + error;
    }
  }
  return files;
}

std::string loginName() {
  uid_t uid = getuid();
  if (passwd* pw = getpwuid(uid)) return pw->pw_name;
  return std::to_string(uid);
}

bool runningAsRoot() {
  return geteuid() == 0;
}

}  // namespace ech31::cli
