// Spanish wording of operating-system file errors, for messages shown to the user.
#pragma once

#include <string>

namespace ech31 {

// A short Spanish phrase for `err` (an errno value): "no queda espacio en el disco", ...
// Never depends on the locale. Thread-safe.
std::string fileErrorText(int err);

// Writes `data` to `path` through a temporary file in the same folder that is renamed over
// `path` once complete, so a reader never sees half a file. Returns "" on success, else a
// Spanish message naming `path`; on failure `path` is untouched, no temporary remains and
// `err` (when given) receives the errno value.
std::string writeFileAtomically(const std::string& path, const std::string& data,
                                int* err = nullptr);

}  // namespace ech31
