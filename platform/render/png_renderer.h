// Draws a page into a PNG file at `dpi` dots per inch on white paper (for looking at pages
// and for the preview). Returns "" on success, a Spanish message otherwise.
// Thread-safe: each thread measures with its own fonts.
#pragma once

#include <string>

#include "platform/render/page.h"

namespace ech31 {

std::string renderPng(const Page& page, const std::string& path, double dpi);

}  // namespace ech31
