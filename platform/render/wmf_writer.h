// Windows Metafile writer: turns a drawn Page into a placeable metafile.
//
// One logical unit is one thousandth of an inch, as in the Page: the window is the page
// (origin 0,0, extent width x height) and the placeable header states 1000 units per inch.
// Texts are written in Windows-1252 with every character's advance, clipped to their box;
// fonts carry the face the layout asked for (TextRun::font.requested, or the resolved family
// when none was asked), so each reader maps it to its own metric-compatible face. Lines are
// solid pens; pictures are 24-bit device-independent bitmaps stretched to their box.
// docs/page-images.md describes the records.
//
// Pure functions of their input; thread-safe.
#pragma once

#include <string>

#include "data/status.h"
#include "platform/files/files.h"
#include "platform/render/page.h"

namespace ech31 {

// The bytes of the metafile of `page`.
std::string wmfBytes(const Page& page);

// Writes the metafile of `page` to `path` (through a temporary name renamed at the end, so a
// reader never sees half a file) through `files`. Failure: a kFileError naming `path` and the
// reason (folder missing, no permission, disk full...); `path` is left as it was.
Status writeWmfFile(const Page& page, const std::string& path, Files& files = posixFiles());

}  // namespace ech31
