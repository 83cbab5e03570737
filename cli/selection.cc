#include "cli/selection.h"

#include <algorithm>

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

std::optional<std::string> checkKeys(const std::vector<SelectedKey>& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (auto fault = textFault(keys[i].text)) {
      return "la clave " + std::to_string(i + 1) + " (" + keys[i].where + ") " + *fault;
    }
  }
  return std::nullopt;
}

Status pendingKeys(FileLayer& files, const std::string& company, std::vector<SelectedKey>& out) {
  Status st = files.use(FileId::CIG);
  if (!st.ok()) return st;
  st = files.setSql(FileId::CIG, "SELECT * FROM CIG WHERE CIG.COMPANIA = " + sqlLiteral(company));
  if (!st.ok()) return st;
  std::vector<std::string> keys;
  for (;;) {
    CIGRecord row;
    st = files.next(FileId::CIG, row.ref());
    if (st.code == kNoRow) break;
    if (!st.ok()) return st;
    if (!(row.GENERADO == "1")) keys.push_back(row.CNSCIG.trimmed());
  }
  std::sort(keys.begin(), keys.end());  // std::string compares bytes as unsigned char
  for (auto& k : keys) out.push_back({std::move(k), "pendiente en la base de datos"});
  return Status::Ok();
}

}  // namespace ech31::cli
