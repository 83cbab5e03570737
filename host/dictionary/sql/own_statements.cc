#include "host/dictionary/sql/own_statements.h"

#include "host/dictionary/sql/stored_value.h"

namespace ech31 {
namespace {

// Parameter `n` (from 1) of a text whose parameters are bound in the order they stand.
std::string placeholder(SqlDialect d, size_t n) {
  return d == SqlDialect::Sqlite ? std::string("?") : "$" + std::to_string(n);
}

// Parameter `n` named by its number, so that one may be used twice.
std::string numberedPlaceholder(SqlDialect d, size_t n) {
  return (d == SqlDialect::Sqlite ? "?" : "$") + std::to_string(n);
}

// "?, ?, ?" or "$1, $2, $3": `n` parameters.
std::string placeholders(SqlDialect d, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ", ";
    s += placeholder(d, i + 1);
  }
  return s;
}

// The key's fields equal to the parameters from `firstParam` on; a date or a time may be
// empty (NULL) and equals an empty parameter.
std::string whereKey(const RecordLayout& l, const std::vector<int>& key, size_t firstParam,
                     SqlDialect d) {
  std::string s = " WHERE ";
  for (size_t i = 0; i < key.size(); ++i) {
    const FieldDesc& f = l.fields[static_cast<size_t>(key[i])];
    if (i) s += " AND ";
    s += f.name;
    if (f.kind == FieldKind::Date || f.kind == FieldKind::Time) {
      s += d == SqlDialect::Sqlite ? " IS " : " IS NOT DISTINCT FROM ";
    } else {
      s += " = ";
    }
    s += placeholder(d, firstParam + i);
  }
  return s;
}

bool inKey(const std::vector<int>& key, size_t field) {
  for (int k : key) {
    if (static_cast<size_t>(k) == field) return true;
  }
  return false;
}

}  // namespace

OwnStatementText ownStatementText(OwnOp op, FileId f, const RecordLayout& l, const KeyDesc* key,
                                  SqlDialect d) {
  static const std::vector<int> kNoKey;
  OwnStatementText o;
  const std::vector<int>& primary = l.keys.empty() ? kNoKey : l.keys[0].fields;
  switch (op) {
    case OwnOp::Fetch:
    case OwnOp::FetchForUpdate:
      o.key = key->fields;
      o.binds = o.key;
      o.sql = "SELECT " + columnList(l) + " FROM " + fileLabel(f) + whereKey(l, o.key, 1, d) +
              (op == OwnOp::FetchForUpdate ? " FOR UPDATE" : "");
      break;
    case OwnOp::Insert:
      for (size_t i = 0; i < l.fields.size(); ++i) o.binds.push_back(static_cast<int>(i));
      o.sql = std::string("INSERT INTO ") + fileLabel(f) + " (" + columnList(l) + ") VALUES (" +
              placeholders(d, o.binds.size()) + ")";
      break;
    case OwnOp::Update: {
      // The key columns keep the values they are found by: setting them again would rewrite
      // the key's index for nothing. A layout made of its key alone sets them all.
      bool allKey = true;
      for (size_t i = 0; i < l.fields.size(); ++i) allKey = allKey && inKey(primary, i);
      o.sql = std::string("UPDATE ") + fileLabel(f) + " SET ";
      for (size_t i = 0; i < l.fields.size(); ++i) {
        if (!allKey && inKey(primary, i)) continue;
        if (!o.binds.empty()) o.sql += ", ";
        o.binds.push_back(static_cast<int>(i));
        // Numbered, so that one may be used twice; in SQLite a plain "?" after them takes the
        // next one.
        o.sql += updateAssignment(f, l, i, numberedPlaceholder(d, o.binds.size()));
      }
      o.sql += whereKey(l, primary, o.binds.size() + 1, d);
      o.binds.insert(o.binds.end(), primary.begin(), primary.end());
      break;
    }
    case OwnOp::Remove:
      o.sql = std::string("DELETE FROM ") + fileLabel(f) + whereKey(l, primary, 1, d);
      o.binds = primary;
      break;
  }
  return o;
}

std::string tableCheckText(FileId f) {
  return std::string("SELECT 1 FROM ") + fileLabel(f) + " LIMIT 0";
}

std::string logInsertText(const RecordLayout& l, size_t fields, bool withId, SqlDialect d) {
  std::string sql = std::string("INSERT INTO ") + fileLabel(FileId::RRU) + " (";
  for (size_t i = 0; i < fields; ++i) sql += std::string(i ? ", " : "") + l.fields[i].name;
  sql += std::string(", ") + (withId ? "ID, " : "") + "FECHA, HORA, USUARIO, PROCESO) VALUES (";
  return sql + placeholders(d, fields + (withId ? 5 : 4)) + ")";
}

}  // namespace ech31
