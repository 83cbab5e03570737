// Table definitions of the dictionary, derived from the record layouts.
//
// One table per file, named by its label; one column per field, named as the field, in
// record order. keys[0] is the primary key, the other keys are UNIQUE. Every column has a
// default so a row inserted with some columns only is valid. The error log RRU has, after
// its fields, the layer's own columns ID, FECHA, HORA, USUARIO and PROCESO.
// Pure functions of the layouts: safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"

namespace ech31 {

enum class SqlDialect { Sqlite, Postgres };

// "CREATE TABLE IF NOT EXISTS ..." for file `f`, under the name `name` (default: its label).
// Text columns that belong to a key compare without trailing blanks, through the key's index:
// in SQLite they are declared COLLATE RTRIM, in PostgreSQL of type bpchar (its comparisons
// ignore trailing blanks; its values keep what was stored).
std::string createTableStatement(FileId f, SqlDialect d, std::string_view name = {});

// For a table of `f` made before some of its fields were listed, whose columns are
// `existing` (any letter case): one "ALTER TABLE ... ADD COLUMN ..." per field it lacks, as
// createTableStatement() declares it, and "LABEL.FIELD" of each in `added`. Fields of a key
// are never added this way.
std::vector<std::string> addColumnStatements(FileId f, SqlDialect d,
                                             const std::vector<std::string>& existing,
                                             std::vector<std::string>& added);

// The text columns of `f` that belong to one of its keys, in record order.
std::vector<std::string> textKeyColumns(FileId f);

// Per unique key of `f` with a text column: a SELECT of the key columns of the rows whose key
// equals another row's once trailing blanks are removed (the rows a table made before
// keys ignored those blanks may hold), in key order. Valid in both dialects.
std::vector<std::string> keyCollisionQueries(FileId f);

// Column list of the layout's fields, "A, B, C".
std::string columnList(const RecordLayout& l);

// The layer's own columns of the error log, after its fields.
inline constexpr const char* kLogOwnColumns[] = {"ID", "FECHA", "HORA", "USUARIO", "PROCESO"};

}  // namespace ech31
