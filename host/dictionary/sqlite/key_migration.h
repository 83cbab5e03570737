// Bringing a SQLite database made before key texts ignored trailing blanks to the tables of
// this version (see initDatabase in host/dictionary/file_layer.h).
#pragma once

#include <sqlite3.h>

#include <string>

#include "host/dictionary/file_layer.h"

namespace ech31 {

// Rebuilds, inside the caller's write transaction on `db`, every existing table of the
// dictionary whose key text columns do not yet compare with RTRIM: a new table of the same
// name declared as this version declares it, with the columns the layout does not know kept
// as they were, every row copied, and the table's own indexes and triggers made again.
// A table whose rows collide once the blanks are ignored is left alone and reported.
// On failure returns the reason; the caller rolls back.
Status migrateSqliteKeys(sqlite3* db, InitReport& report);

}  // namespace ech31
