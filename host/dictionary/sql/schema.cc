#include "host/dictionary/sql/schema.h"

#include <strings.h>

#include <algorithm>

namespace ech31 {
namespace {

std::string columnType(FieldKind k, SqlDialect d, bool keyText = false) {
  const bool pg = d == SqlDialect::Postgres;
  switch (k) {
    case FieldKind::Text:
      if (keyText)
        return pg ? "bpchar NOT NULL DEFAULT ''" : "TEXT COLLATE RTRIM NOT NULL DEFAULT ''";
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

// In SQLite a table keyed by anything but one integer keeps its rows in one tree and its
// primary key in another, so every row added touches both and every keyed read searches
// both. Stored in the order of its primary key instead (WITHOUT ROWID), a row is one entry
// of one tree: one page written per row added, one search per read. That suits short rows
// only, which fit whole in an entry of that tree: not the receipts (observations of up to
// 10,000 characters) nor the movements (66 fields), which stay as they are. Not for the error
// log either (its key is the integer ID) nor for a key with a date or time (those may be
// NULL, which such a key does not hold).
constexpr int kShortRowWidth = 400;  // characters of all the texts of a row

bool withoutRowid(const RecordLayout& l, FileId f) {
  if (f == FileId::RRU || l.keys.empty() || l.keys[0].fields.empty()) return false;
  int width = 0;
  for (const FieldDesc& fd : l.fields) width += fd.width;
  if (width > kShortRowWidth) return false;
  for (int k : l.keys[0].fields) {
    FieldKind kind = l.fields[static_cast<size_t>(k)].kind;
    if (kind == FieldKind::Date || kind == FieldKind::Time) return false;
  }
  return true;
}

bool isTextKeyColumn(const RecordLayout& l, size_t field) {
  if (l.fields[field].kind != FieldKind::Text) return false;
  for (const KeyDesc& k : l.keys) {
    for (int i : k.fields) {
      if (static_cast<size_t>(i) == field) return true;
    }
  }
  return false;
}

std::string keyed(const RecordLayout& l, int field) {
  const FieldDesc& fd = l.fields[static_cast<size_t>(field)];
  return fd.kind == FieldKind::Text ? std::string("RTRIM(") + fd.name + ")" : fd.name;
}

}  // namespace

std::vector<std::string> textKeyColumns(FileId f) {
  const RecordLayout& l = fileLayout(f);
  std::vector<std::string> out;
  for (size_t i = 0; i < l.fields.size(); ++i) {
    if (isTextKeyColumn(l, i)) out.push_back(l.fields[i].name);
  }
  return out;
}

std::vector<std::string> keyCollisionQueries(FileId f) {
  const RecordLayout& l = fileLayout(f);
  std::vector<std::string> out;
  for (size_t k = 0; k < l.keys.size(); ++k) {
    const KeyDesc& key = l.keys[k];
    if (key.fields.empty() || (k > 0 && !key.unique)) continue;
    bool text = false;
    std::string trimmed, shown;
    for (size_t i = 0; i < key.fields.size(); ++i) {
      const int field = key.fields[i];
      text = text || l.fields[static_cast<size_t>(field)].kind == FieldKind::Text;
      if (i) {
        trimmed += ", ";
        shown += ", ";
      }
      trimmed += keyed(l, field);
      shown += l.fields[static_cast<size_t>(field)].name;
    }
    if (!text) continue;
    out.push_back("SELECT " + shown + " FROM " + l.label + " WHERE (" + trimmed + ") IN (SELECT " +
                  trimmed + " FROM " + l.label + " GROUP BY " + trimmed +
                  " HAVING COUNT(*) > 1) ORDER BY " + trimmed + ", " + shown);
  }
  return out;
}

std::string columnList(const RecordLayout& l) {
  std::string s;
  for (size_t i = 0; i < l.fields.size(); ++i) {
    if (i) s += ", ";
    s += l.fields[i].name;
  }
  return s;
}

std::vector<std::string> addColumnStatements(FileId f, SqlDialect d,
                                             const std::vector<std::string>& existing,
                                             std::vector<std::string>& added) {
  const RecordLayout& l = fileLayout(f);
  std::vector<std::string> out;
  for (size_t i = 0; i < l.fields.size(); ++i) {
    const char* name = l.fields[i].name;
    bool inKey = false;
    for (const KeyDesc& k : l.keys) {
      for (int field : k.fields) inKey |= static_cast<size_t>(field) == i;
    }
    const bool there = std::any_of(existing.begin(), existing.end(), [&](const std::string& c) {
      return strcasecmp(c.c_str(), name) == 0;
    });
    if (inKey || there) continue;
    out.push_back(std::string("ALTER TABLE ") + l.label + " ADD COLUMN " + name + " " +
                  columnType(l.fields[i].kind, d));
    added.push_back(std::string(l.label) + "." + name);
  }
  return out;
}

std::string createTableStatement(FileId f, SqlDialect d, std::string_view name) {
  const RecordLayout& l = fileLayout(f);
  const bool pg = d == SqlDialect::Postgres;
  std::string s = "CREATE TABLE IF NOT EXISTS ";
  s += name.empty() ? std::string_view(l.label) : name;
  s += " (";
  for (size_t i = 0; i < l.fields.size(); ++i) {
    if (i) s += ", ";
    s += l.fields[i].name;
    s += ' ';
    s += columnType(l.fields[i].kind, d, isTextKeyColumn(l, i));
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
  if (d == SqlDialect::Sqlite && withoutRowid(l, f)) s += " WITHOUT ROWID";
  return s;
}

}  // namespace ech31
