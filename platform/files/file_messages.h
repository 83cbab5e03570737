// The Spanish wording of file errors, as every layer shows them to the user: the system's
// reason for an errno value, and the kFileError status that carries it.
#pragma once

#include <string>

#include "data/status.h"

namespace ech31 {

// A short Spanish phrase for `err` (an errno value): "no queda espacio en el disco", ...
// Never depends on the locale. Thread-safe.
std::string fileErrorText(int err);

// A kFileError status: `what` ("No se pudo crear el archivo X") followed by the system's
// reason for `err`, with `err` kept for errnoOf().
Status fileError(std::string what, int err);
// The errno value a fileError status carries (0 for any other status).
int errnoOf(const Status& status);

}  // namespace ech31
