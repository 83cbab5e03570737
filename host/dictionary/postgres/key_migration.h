// Bringing a PostgreSQL database made before key texts ignored trailing blanks to the tables of
// this version (see initDatabase in host/dictionary/file_layer.h).
#pragma once

#include <libpq-fe.h>

#include "host/dictionary/file_layer.h"

namespace ech31 {

// Inside the caller's transaction on `c`: every existing table of the dictionary whose key
// text columns are not yet bpchar gets them turned to bpchar (rows, indexes and defaults stay;
// the key's index is rebuilt with the new comparison). A table whose rows collide once the
// blanks are ignored is left alone and reported. On failure returns the reason; the caller
// rolls back.
Status migratePostgresKeys(PGconn* c, InitReport& report);

}  // namespace ech31
