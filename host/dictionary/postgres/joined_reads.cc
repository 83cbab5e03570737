// PostgresFileLayer's joined reads (JoinedRead): the rows of a file whose keys the server
// finds from other rows, read in the exchange of `prefetch` and kept as the keyed reads of
// those rows.
#include <libpq-fe.h>

#include "host/dictionary/postgres/postgres_file_layer.h"
#include "host/dictionary/sql/schema.h"
#include "host/dictionary/sql/statement_text.h"

namespace ech31 {
namespace {

// The key values as the key's columns take them, so the server finds the rows by the key's
// index whatever type the other rows hold them in.
const char* castOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text:
      return "bpchar";
    case FieldKind::Integer:
      return "integer";
    default:
      return nullptr;
  }
}

}  // namespace

const PostgresFileLayer::Prepared* PostgresFileLayer::joinedStatement(
    FileId f, const OwnStatement& o, std::string_view keys, bool lock, Params& params, Status& st) {
  const RecordLayout& l = *o.layout;
  BoundStatement bs;
  if (st = bindLiterals(keys, SqlDialect::Postgres, bs); !st.ok()) return nullptr;
  std::string columns, values, names;
  for (size_t i = 0; i < o.key.size(); ++i) {
    const FieldDesc& fd = l.fields[static_cast<size_t>(o.key[i])];
    const char* cast = castOf(fd.kind);
    if (!cast) {
      st = {kBadStatement, "LLAVE NO ADMITIDA EN UNA LECTURA POR OTRAS FILAS"};
      return nullptr;
    }
    const std::string name = "c" + std::to_string(i + 1);
    if (i) {
      columns += ", ";
      values += ", ";
      names += ", ";
    }
    columns += fd.name;
    values += "CAST(" + name + " AS " + cast + ")";
    names += name;
  }
  std::string sql = "SELECT " + columnList(l) + " FROM " + fileLabel(f) + " WHERE (" + columns +
                    ") IN (SELECT " + values + " FROM (" + bs.sql + ") AS ech31_llaves(" + names +
                    ")) ORDER BY " + columns + (lock ? " FOR UPDATE" : "");
  params.assign(bs.literals.begin(), bs.literals.end());
  if (st = paramsValid(params, kBadStatement); !st.ok()) return nullptr;
  return prepare(conn_, cache_, sql, kBadStatement, st);
}

void PostgresFileLayer::keepJoined(FileId f, const OwnStatement& o, RecordRef scratch,
                                   const SharedResult& r) {
  const RecordLayout& l = *o.layout;
  if (PQnfields(r.get()) != static_cast<int>(l.fields.size())) return;
  Known& known = known_[static_cast<size_t>(f)];
  const bool byPrimary = !l.keys.empty() && l.keys[0].fields == o.key;
  auto& kept = byPrimary ? known.byKey : known.reads;
  for (int row = 0; row < PQntuples(r.get()); ++row) {
    // The key as a fetch of this row would name it: its fields taken from the row, as read.
    bool taken = true;
    for (int i : o.key) {
      StoredValue v;
      if (!PQgetisnull(r.get(), row, i)) {
        v.kind = StoredValue::Kind::Text;
        v.text = std::string_view(PQgetvalue(r.get(), row, i),
                                  static_cast<size_t>(PQgetlength(r.get(), row, i)));
      }
      taken = taken && takeValue(f, l, static_cast<size_t>(i), v, scratch.data) == ValueFault::None;
    }
    if (!taken) continue;
    Params params = paramsOf(o, scratch.data);
    kept.try_emplace(readKeyOf(o, params, byPrimary), Read{o.p, r, row});
  }
}

}  // namespace ech31
