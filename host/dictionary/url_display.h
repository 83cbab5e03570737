// How a database URL is shown in messages: never with its password. Every message that
// names a database URL shows it through maskUrl().
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ech31 {

// Whether `url` names a PostgreSQL database: a postgresql:// or postgres:// URI, or a libpq
// key=value connection string whose first word is one of libpq's keywords
// ("service=tesoreria", "host=db dbname=x user=ana"). Anything else is a SQLite path.
bool isPostgresUrl(std::string_view url);

// `url` with every password replaced by "***": the password of the user information of a
// postgresql:// or postgres:// URI (up to the '@' that ends it, as libpq reads it, so a '?',
// ':' or '#' in it does not end the mask), a `password=` parameter of its query, and a
// `password` keyword of a key=value connection string (quoted values included). Anything
// else is returned as it is. A URI without user information whose host is followed by a ':'
// and something else than a port number ("postgresql://postgres:SECRET") has that part masked
// too: libpq would read it as a port, and it is a password written without "@host".
std::string maskUrl(std::string_view url);

// The passwords `url` holds (the forms above), as written and as libpq decodes them (%XX),
// longest first; empty when it holds none.
std::vector<std::string> urlSecrets(std::string_view url);

// `text`, a message of the server library about a connection to `url`, with every URI it
// quotes masked as maskUrl() does and every password of `url` replaced by "***" wherever it
// appears (libpq repeats parts of the connection string, e.g. a bad port or the whole URI).
std::string maskSecrets(std::string_view text, std::string_view url);

}  // namespace ech31
