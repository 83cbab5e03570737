// The pages a preview shows: a page image file of the report read back into the page model
// the report drew it from; rasterizePage() (platform/render) draws it with the PDF's painter.
//
// Pure functions of their input (the file is read once per call); thread-safe: each thread
// measures with its own fonts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/page.h"
#include "platform/render/png_renderer.h"
#include "platform/render/wmf_reader.h"

namespace ech31 {

// The page a page image holds: texts with their fonts, advances and boxes, lines and
// pictures, on a paper the size of the image's frame. Pictures first, then lines, then texts
// (the order the report draws in).
Page pageFromWmf(const WmfFile& file);

// Reads the page image `path`; "" and `out` filled, or a Spanish message.
std::string readPageImage(const std::string& path, Page& out);

}  // namespace ech31
