// The font faces that drawn pages name by number (RunGlyph::face in platform/render/page.h).
//
// One table for the whole process: the font metrics add a face the first time one of their
// fonts uses it, and the renderers that embed fonts (the PDF writer) read it from any
// thread. A face's number and data never change once added, and a FontFace stays where it
// is for the process' lifetime, so a pointer to one may be kept. Thread-safe.
#pragma once

#include <string>

namespace ech31 {

struct FontFace {
  int id = -1;
  std::string path;            // the font file
  unsigned index = 0;          // the face within the file (font collections)
  std::string postscriptName;  // usable as a PDF name: printable ASCII, no delimiters
  unsigned unitsPerEm = 1000;
  unsigned glyphCount = 0;
  // Font units, y upwards: the typographic ascent and descent (descent is negative), the
  // height of capitals and the box of all glyphs.
  int ascent = 0, descent = 0, capHeight = 0;
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  double italicAngle = 0;  // degrees, counter-clockwise from vertical
  bool fixedPitch = false, bold = false, italic = false;
  bool cff = false;  // PostScript outlines ('CFF ' table) rather than TrueType ones
};

// The number of face `index` of the font file `path`, added on first use; -1 when the file
// cannot be read as a font.
int fontFaceId(const std::string& path, unsigned index);

// The face numbered `id`; nullptr when there is none.
const FontFace* fontFace(int id);

// The face behind a shaped glyph's font handle (a PangoFont, see ShapedGlyph); -1 when the
// font has no file of its own.
int fontFaceOfHandle(const void* font);

}  // namespace ech31
