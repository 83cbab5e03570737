// How a database URL is shown in messages: never with its password. Every message that
// names a database URL shows it through maskUrl().
#pragma once

#include <string>
#include <string_view>

namespace ech31 {

// `url` with every password replaced by "***": the password of the user information of a
// postgresql:// or postgres:// URI (up to the '@' that ends it, as libpq reads it, so a '?',
// ':' or '#' in it does not end the mask), a `password=` parameter of its query, and a
// `password` keyword of a key=value connection string (quoted values included). Anything
// else is returned as it is.
std::string maskUrl(std::string_view url);

}  // namespace ech31
