// The glyphs of a laid-out text run, as the font metrics shaped them. A plain value.
#pragma once

#include <cstdint>

namespace ech31 {

// One glyph of a run as the engine shaped it: `index` in face `face` (a number of the font
// face table, platform/fonts/font_faces.h), `x` from the run's left edge and `dy` below the
// baseline in thousandths of an inch, `byteOffset` the start of its character in `text`.
// Renderers that draw glyphs themselves (the PDF writer) take them from here, so they never
// shape text again.
struct RunGlyph {
  uint32_t index;
  double x;
  double dy;
  uint32_t byteOffset;
  int face;
};

}  // namespace ech31
