// Spanish wording of operating-system errors (errno values), for every message that tells the
// user why a file, a disk or a database could not be used.
#pragma once

#include <string>

namespace ech31 {

// A short Spanish phrase for `err`: "no queda espacio en el disco", "el archivo supera el
// tamaño máximo permitido", ... An unknown value is named by its number. Never depends on the
// locale. Thread-safe.
std::string osErrorText(int err);

}  // namespace ech31
