/*
 * Compares the SQL text that ownStatementText and logInsertText build with literal expected
 * strings, without opening a database. The record layouts supply the table's columns and keys, and
 * one table of cases runs through both dialects. Beside the text, the cases check the bind list,
 * which must follow the placeholders since a wrong order would put values in the wrong columns.
 */
#include <gtest/gtest.h>

#include "data/records.h"
#include "host/dictionary/sql/own_statements.h"

namespace ech31 {
namespace {

// The texts of the layer's own statements in both dialects: the same words, each dialect's
// placeholders, a date or a time of a key compared so that empty equals empty.
TEST(OwnStatementText, SameStatementInEachDialect) {
  const RecordLayout& l = fileLayout(FileId::CIGR);
  // A key with a date and a time in it (CIGR's primary key is CNSCIG alone).
  const KeyDesc stamped{"FECHAHORA",
                        {l.fieldIndex("CNSCIG"), l.fieldIndex("FECHA"), l.fieldIndex("HORA")}};
  // The sqlite and postgres texts hold only what follows the part head() builds. binds lists
  // layout field indexes in placeholder order, one list for both dialects.
  struct Case {
    OwnOp op;
    const KeyDesc* key;
    const char* sqlite;
    const char* postgres;
    std::vector<int> binds;
  };
  const std::string columns = "CNSCIG, COMPANIA, CORRIDA, USUARIO, FECHA, HORA, IMPRESO";
  // The update binds its key last: fields 1 to 6 fill the SET and field 0 the WHERE. In SQLite a
  // bare ? takes the number after the highest so far, so after ?6 it is the seventh parameter,
  // matching $7.
  const Case cases[] = {
      {OwnOp::Fetch, &l.keys[0], "WHERE CNSCIG = ?", "WHERE CNSCIG = $1", {0}},
      {OwnOp::FetchForUpdate,
       &l.keys[0],
       "WHERE CNSCIG = ? FOR UPDATE",
       "WHERE CNSCIG = $1 FOR UPDATE",
       {0}},
      {OwnOp::Fetch,
       &stamped,
       "WHERE CNSCIG = ? AND FECHA IS ? AND HORA IS ?",
       "WHERE CNSCIG = $1 AND FECHA IS NOT DISTINCT FROM $2 AND HORA IS NOT DISTINCT FROM $3",
       {0, 4, 5}},
      {OwnOp::Insert,
       nullptr,
       "VALUES (?, ?, ?, ?, ?, ?, ?)",
       "VALUES ($1, $2, $3, $4, $5, $6, $7)",
       {0, 1, 2, 3, 4, 5, 6}},
      {OwnOp::Update,
       nullptr,
       "SET COMPANIA = ?1, CORRIDA = ?2, USUARIO = ?3, FECHA = ?4, HORA = ?5, IMPRESO = ?6 "
       "WHERE CNSCIG = ?",
       "SET COMPANIA = $1, CORRIDA = $2, USUARIO = $3, FECHA = $4, HORA = $5, IMPRESO = $6 "
       "WHERE CNSCIG = $7",
       {1, 2, 3, 4, 5, 6, 0}},
      {OwnOp::Remove, nullptr, "WHERE CNSCIG = ?", "WHERE CNSCIG = $1", {0}},
  };
  const auto head = [&](OwnOp op) -> std::string {
    switch (op) {
      case OwnOp::Fetch:
      case OwnOp::FetchForUpdate:
        return "SELECT " + columns + " FROM CIGR ";
      case OwnOp::Insert:
        return "INSERT INTO CIGR (" + columns + ") ";
      case OwnOp::Update:
        return "UPDATE CIGR ";
      case OwnOp::Remove:
        return "DELETE FROM CIGR ";
    }
    // Reached only by a value outside the cases above; without it the lambda would end with no
    // return value.
    return "";
  };
  for (const Case& c : cases) {
    const OwnStatementText s = ownStatementText(c.op, FileId::CIGR, l, c.key, SqlDialect::Sqlite);
    const OwnStatementText p = ownStatementText(c.op, FileId::CIGR, l, c.key, SqlDialect::Postgres);
    EXPECT_EQ(s.sql, head(c.op) + c.sqlite);
    EXPECT_EQ(p.sql, head(c.op) + c.postgres);
    EXPECT_EQ(s.binds, c.binds) << c.sqlite;
    EXPECT_EQ(p.binds, c.binds) << c.postgres;
    // A null key gives an empty list, even for the update and the remove, whose WHERE still names
    // CNSCIG.
    EXPECT_EQ(s.key, c.key ? c.key->fields : std::vector<int>{}) << c.sqlite;
  }
}

// A layout made of its primary key alone sets every field of it.
TEST(OwnStatementText, UpdateOfALayoutMadeOfItsKey) {
  const RecordLayout& l = fileLayout(FileId::CIGR);
  RecordLayout keyOnly = l;
  keyOnly.fields = {l.fields[0]};
  // Key fields are indexes into the layout's own fields, so the key must point at 0, the one field
  // left.
  keyOnly.keys = {KeyDesc{"CIGRLLAVE", {0}}};
  // With CNSCIG left out of the SET, as in a wider layout, the list would be empty and the SQL
  // invalid. Here it appears twice, with a placeholder for each use.
  EXPECT_EQ(
      ownStatementText(OwnOp::Update, FileId::CIGR, keyOnly, nullptr, SqlDialect::Postgres).sql,
      "UPDATE CIGR SET CNSCIG = $1 WHERE CNSCIG = $2");
  EXPECT_EQ(ownStatementText(OwnOp::Update, FileId::CIGR, keyOnly, nullptr, SqlDialect::Sqlite).sql,
            "UPDATE CIGR SET CNSCIG = ?1 WHERE CNSCIG = ?");
}

TEST(OwnStatementText, ErrorLogLine) {
  const RecordLayout& l = fileLayout(FileId::RRU);
  const std::string first = std::string("INSERT INTO RRU (") + l.fields[0].name;
  EXPECT_EQ(logInsertText(l, 1, false, SqlDialect::Postgres),
            first + ", FECHA, HORA, USUARIO, PROCESO) VALUES ($1, $2, $3, $4, $5)");
  // The flag adds the ID column after the layout's field, so there are six placeholders instead of
  // five.
  EXPECT_EQ(logInsertText(l, 1, true, SqlDialect::Sqlite),
            first + ", ID, FECHA, HORA, USUARIO, PROCESO) VALUES (?, ?, ?, ?, ?, ?)");
}

}  // namespace
}  // namespace ech31
