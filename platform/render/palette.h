// The colours of a picture as at most 256, for bitmaps of 8 bits a pixel.
//
// A picture of 256 colours or fewer keeps them exactly (in the order they first appear). A
// picture of more gets 256 chosen by median cut, weighted by how many pixels have each colour
// (the box of colours with the widest spread is halved where half its pixels lie, until there
// are 256), and every pixel takes the nearest of them: a logo's few main colours stay exact
// and the blended ones at its edges move by a few steps. Deterministic for the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ech31 {

struct Palette {
  std::vector<uint32_t> colours;  // 0x00RRGGBB, at most 256
  std::vector<uint8_t> index;     // per pixel, into `colours`
  bool exact = true;              // every pixel keeps its own colour
};

// `rgb`: `pixels` pixels of 3 bytes (R, G, B).
Palette paletteOf(const uint8_t* rgb, size_t pixels);

}  // namespace ech31
