#include "host/dictionary/sql/schema.h"

namespace ech31 {
namespace {

std::string columnType(FieldKind k, SqlDialect d) {
  const bool pg = d == SqlDialect::Postgres;
  switch (k) {
    case FieldKind::Text:
      return pg ? "varchar NOT NULL DEFAULT ''" : "TEXT NOT NULL DEFAULT ''";
    case FieldKind::Integer:
      return pg ? "integer NOT NULL DEFAULT 0" : "INTEGER NOT NULL DEFAULT 0";
    case FieldKind::Real:
      return pg ? "double precision NOT NULL DEFAULT 0" : "REAL NOT NULL DEFAULT 0";
    case FieldKind::Date:
      return pg ? "date DEFAULT NULL" : "TEXT DEFAULT NULL";
    case FieldKind::Time:
      return pg ? "time DEFAULT NULL" : "TEXT DEFAULT NULL";
  }
  return "TEXT";
}

std::string keyColumns(const RecordLayout& l, const KeyDesc& k) {
  std::string s;
  for (size_t i = 0; i < k.fields.size(); ++i) {
    if (i) s += ", ";
    s += l.fields[static_cast<size_t>(k.fields[i])].name;
  }
  return s;
}

}  // namespace

std::string columnList(const RecordLayout& l) {
  std::string s;
  for (size_t i = 0; i < l.fields.size(); ++i) {
    if (i) s += ", ";
    s += l.fields[i].name;
  }
  return s;
}

std::string createTableStatement(FileId f, SqlDialect d) {
  const RecordLayout& l = fileLayout(f);
  const bool pg = d == SqlDialect::Postgres;
  std::string s = "CREATE TABLE IF NOT EXISTS ";
  s += l.label;
  s += " (";
  for (size_t i = 0; i < l.fields.size(); ++i) {
    if (i) s += ", ";
    s += l.fields[i].name;
    s += ' ';
    s += columnType(l.fields[i].kind, d);
  }
  if (f == FileId::RRU) {
    s += pg ? ", ID bigserial PRIMARY KEY" : ", ID INTEGER PRIMARY KEY AUTOINCREMENT";
    s += ", FECHA " + columnType(FieldKind::Date, d);
    s += ", HORA " + columnType(FieldKind::Time, d);
    s += ", USUARIO " + columnType(FieldKind::Text, d);
    s += ", PROCESO " + columnType(FieldKind::Text, d);
  }
  for (size_t i = 0; i < l.keys.size(); ++i) {
    if (l.keys[i].fields.empty() || (i > 0 && !l.keys[i].unique)) continue;
    s += i == 0 ? ", PRIMARY KEY (" : ", UNIQUE (";
    s += keyColumns(l, l.keys[i]);
    s += ')';
  }
  s += ')';
  return s;
}

}  // namespace ech31
