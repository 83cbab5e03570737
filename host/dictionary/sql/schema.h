// Table definitions of the dictionary, derived from the record layouts.
//
// One table per file, named by its label; one column per field, named as the field, in
// record order. keys[0] is the primary key, the other keys are UNIQUE. Every column has a
// default so a row inserted with some columns only is valid. The error log RRU has, after
// its fields, the layer's own columns ID, FECHA, HORA, USUARIO and PROCESO.
// Pure functions of the layouts: safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "data/records.h"

namespace ech31 {

enum class SqlDialect { Sqlite, Postgres };

// "CREATE TABLE IF NOT EXISTS ..." for file `f`.
std::string createTableStatement(FileId f, SqlDialect d);

// Column list of the layout's fields, "A, B, C".
std::string columnList(const RecordLayout& l);

// The layer's own columns of the error log, after its fields.
inline constexpr const char* kLogOwnColumns[] = {"ID", "FECHA", "HORA", "USUARIO", "PROCESO"};

}  // namespace ech31
