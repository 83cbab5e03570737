#include "cli/selection.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cli/options.h"
#include "data/records.h"
#include "data/text.h"
#include "host/accounting/accounting.h"

namespace ech31::cli {

void readKeyLines(std::istream& in, const std::string& source, std::vector<SelectedKey>& out) {
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string key(trimRight(line));
    if (key.empty()) continue;
    out.push_back({std::move(key), "línea " + std::to_string(number) + " de " + source});
  }
}

namespace {

// A key as it can be shown in a message: control characters and bytes that are not UTF-8
// written as \xHH, cut after 60 characters.
std::string shownKey(const std::string& key) {
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < key.size() && chars < 60; ++chars) {
    const std::string one(cutChars(std::string_view(key).substr(i), 1));
    if (textFault(one)) {
      for (unsigned char b : one) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
      }
    } else {
      out += one;
    }
    i += one.size();
  }
  if (chars < charCount(key)) out += "...";
  return out;
}

}  // namespace

std::optional<std::string> checkKeys(const std::vector<SelectedKey>& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string fault;
    if (auto f = textFault(keys[i].text)) {
      fault = *f;
    } else if (size_t n = charCount(keys[i].text); n > kMaxKeyChars) {
      fault = "tiene " + std::to_string(n) + " caracteres; una clave tiene a lo sumo " +
              std::to_string(kMaxKeyChars);
    } else if (keys[i].storedLonger) {
      fault = "tiene más de " + std::to_string(kMaxKeyChars) +
              " caracteres; una clave tiene a lo sumo " + std::to_string(kMaxKeyChars);
    } else {
      continue;
    }
    return "la clave " + std::to_string(i + 1) + " (" + keys[i].where + ") " + fault;
  }
  return std::nullopt;
}

Status pendingKeys(FileLayer& files, const std::string& company, std::vector<SelectedKey>& out) {
  Status st = files.use(FileId::CIG);
  if (!st.ok()) return st;
  const std::string where = "SELECT * FROM CIG WHERE CIG.COMPANIA = " + sqlLiteral(company);
  // (key, stored longer than the field): such a key is read cut to its first characters,
  // which may be another receipt's key, so it is marked for checkKeys to refuse.
  std::vector<std::pair<std::string, bool>> keys;
  for (bool longer : {false, true}) {
    st = files.setSql(FileId::CIG, where + " AND LENGTH(RTRIM(CIG.CNSCIG)) " +
                                       (longer ? ">" : "<=") + " " + std::to_string(kMaxKeyChars));
    if (!st.ok()) return st;
    for (;;) {
      CIGRecord row;
      st = files.next(FileId::CIG, row.ref());
      if (st.code == kNoRow) break;
      if (!st.ok()) return st;
      if (!(row.GENERADO == "1")) keys.emplace_back(row.CNSCIG.trimmed(), longer);
    }
  }
  std::sort(keys.begin(), keys.end());  // std::string compares bytes as unsigned char
  for (auto& [k, longer] : keys) {
    std::string origin =
        "recibo pendiente \"" + shownKey(k) + (longer ? "..." : "") + "\" de la base de datos";
    out.push_back({std::move(k), std::move(origin), longer});
  }
  return Status::Ok();
}

}  // namespace ech31::cli
