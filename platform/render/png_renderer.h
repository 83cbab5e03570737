// A page drawn into pixels on white paper by the PDF's painter, for the preview and for PNG
// files. Each returns "" on success, a Spanish message otherwise. Thread-safe: each thread
// measures with its own fonts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/page.h"

namespace ech31 {

// Pixels of a page: 32 bits a pixel, 0xFFRRGGBB in native byte order, rows of `stride`
// bytes, top-down.
struct PageRaster {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> pixels;
};

// Draws `page` at `dpi` dots per inch (0 < dpi <= 1200).
std::string rasterizePage(const Page& page, double dpi, PageRaster& out);

// The same drawing written to the PNG file `path`.
std::string renderPng(const Page& page, const std::string& path, double dpi);

}  // namespace ech31
