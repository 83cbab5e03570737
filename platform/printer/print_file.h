// Writing a finished PDF to the print-to-file name.
#pragma once

#include <string>

#include "platform/files/files.h"

namespace ech31 {

// Copies `pdfPath` to `target` through a temporary file in the same folder (a new file with
// a random name), flushed to disk and renamed, so the target is either the old file or the
// whole new one. A link at `target` is not followed: the new file takes the link's place,
// unless `target` is under /dev/ (a device named on purpose, such as /dev/stdout). A target
// that is a device (a printer port, /dev/null) is written in place; one that is neither a
// plain file nor a device (a pipe, a socket) is refused. The document is written once: copies are a
// matter of printing devices. Every read and write goes through `files`. Failure: a
// kFileError whose Spanish message says why (no name, missing folder, folder not writable,
// disk full, unreadable document) and whose osError is the system's reason; no temporary
// file remains.
Status copyPrintFile(const std::string& pdfPath, const std::string& target,
                     Files& files = posixFiles());

}  // namespace ech31
