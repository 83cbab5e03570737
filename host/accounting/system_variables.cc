#include <algorithm>

#include "host/accounting/accounting.h"
#include "host/accounting/service_support.h"

namespace ech31::accounting {
namespace {

constexpr size_t kValueWidth = 255;

std::string forwardSlashes(std::string_view value) {
  std::string out(cutChars(value, kValueWidth));
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// A variable another program stored in its own letter case ("Rpt:Logo"): the first, in key
// order, whose key is `clave` in upper case.
Status findIgnoringCase(Dictionary& dict, const std::string& clave, VSVRecord& vsv) {
  FileLayer& files = dict.files();
  Status st = files.setSql(FileId::VSV, "SELECT * FROM VSV WHERE UPPER(RTRIM(VSV.CLAVE)) = " +
                                            sqlLiteral(clave) + " ORDER BY VSV.CLAVE");
  if (!st.ok()) return st;
  st = files.next(FileId::VSV, vsv.ref());
  return st.code == kNoRow ? Status{kNotFound, "REGISTRO NO ENCONTRADO EN VSV"} : st;
}

}  // namespace

// This program stores VSV.CLAVE in upper case, and reads it without regard to letter case, so
// "RPT:Logo" and "Rpt:logo" name one variable whoever stored it. A missing variable is created
// only when a default is given: creating it empty would hide the default of a later call.
std::string readSystemVariable(Dictionary& dict, std::string_view key,
                               std::optional<std::string_view> description,
                               std::optional<std::string_view> valueType,
                               std::optional<std::string_view> defaultValue) {
  std::string clave = toUpperAscii(trimRight(trimLeft(key)));
  std::string fallback = forwardSlashes(defaultValue.value_or(""));
  if (!useFiles(dict, {FileId::VSV}, "ERROR LEYENDO VARIABLE DEL SISTEMA " + clave).ok()) {
    return fallback;
  }
  VSVRecord vsv;
  vsv.CLAVE = clave;
  Status st = fetchBy(dict, FileId::VSV, vsv);
  if (st.code == kNotFound) st = findIgnoringCase(dict, clave, vsv);
  if (st.ok()) return forwardSlashes(vsv.VALOR.trimmed());
  if (st.code != kNotFound) {
    logLine(dict, "ERROR LEYENDO VARIABLE DEL SISTEMA " + clave + ": " + st.message);
    return fallback;
  }
  if (!defaultValue) return fallback;
  vsv.clear();
  vsv.CLAVE = clave;
  vsv.VALOR = *defaultValue;
  vsv.DESCRIPCION = description.value_or("");
  vsv.TIPO = valueType.value_or("");
  st = dict.files().add(FileId::VSV, vsv.cref());
  if (!st.ok() && st.code != kDuplicateKey) {
    logLine(dict, "ERROR CREANDO VARIABLE DEL SISTEMA " + clave + ": " + st.message);
  }
  return fallback;
}

}  // namespace ech31::accounting
