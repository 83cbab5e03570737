// Writing a finished PDF to the print-to-file name.
#pragma once

#include <string>

namespace ech31 {

// Copies `pdfPath` to `target` through a temporary file in the same folder and a rename, so
// the target is either the old file or the whole new one. The document is written once:
// copies are a matter of printing devices. Returns a Spanish message on failure (empty on
// success): no name, missing folder, folder not writable, unreadable document.
std::string copyPrintFile(const std::string& pdfPath, const std::string& target);

}  // namespace ech31
