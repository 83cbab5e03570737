// Font resolution and text measurement in thousandths of an inch.
//
// Measures come from the real font files through Pango/FreeType with hinting off and
// unrounded glyph positions, at a resolution of 1000 units per inch, so they do not depend
// on any output device. Ligatures, kerning and contextual forms are off, so every character has
// an advance of its own and a text measures as the sum of its characters (Latin texts are
// measured that way, from each character shaped once).
// A face whose name ends in "<N>cpi" is fixed pitch: every character advances 1000/N,
// whatever the size ("Draft 13cpi", a printer face, is set at 18 characters an inch: see
// docs/fonts.md). Its glyphs are drawn at the requested size or, when they would advance
// more than the pitch, at the size at which they advance exactly that (the resolved font's
// points), on the line (ascent, descent) of the requested size.
//
// Per-character advances are integers whose running sum follows the exact positions (no
// drift). Results are cached per (font, text): the same strings repeat thousands of times;
// a font's cache starts afresh past a few thousand texts, so memory stays bounded.
//
// The font machinery (Pango's font map, fontconfig's faces) starts with the first font asked
// for, so an object that never measures costs nothing.
//
// Threading: a FontMetrics is used by one thread at a time (each report owns one). A
// reference returned by shape() is valid until the next shape() call; the others for the
// object's lifetime.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts/requested_font.h"
#include "platform/fonts/run_glyph.h"

namespace ech31 {

// `wanted` with what it leaves out taken from `defaults` (face, size, weight; colour black).
ResolvedFont resolveFont(const FontSpec& wanted, const FontSpec& defaults);

struct FontInfo {
  int ascent = 0, descent = 0;  // thousandths of an inch
  int lineHeight = 0;           // ascent + descent
  int charWidth = 0;            // the widest of the average character and the digits
  double pitch = 0;             // fixed pitch; 0: proportional
  std::string family;           // the face the font files gave ("Liberation Mono", ...)
};

// One glyph of a shaped text. `font` is an opaque handle valid for the FontMetrics'
// lifetime (a PangoFont); `x` is relative to the start of the text, `dy` below the baseline.
struct ShapedGlyph {
  uint32_t index = 0;
  double x = 0, dy = 0;
  uint32_t byteOffset = 0;  // start of the character cluster in the text
  const void* font = nullptr;
};

struct ShapedText {
  std::vector<int> advances;          // per character
  std::vector<uint32_t> charOffsets;  // byte offset of each character (plus the end)
  int width = 0;
  std::vector<ShapedGlyph> glyphs;
};

class FontMetrics {
 public:
  FontMetrics();
  ~FontMetrics();
  FontMetrics(const FontMetrics&) = delete;
  FontMetrics& operator=(const FontMetrics&) = delete;

  // A small number naming the font within this object (interned).
  int fontId(const ResolvedFont& font);
  const ResolvedFont& font(int id) const;
  const FontInfo& info(int id);
  // Cached per (font, text).
  const ShapedText& shape(int id, std::string_view text);
  // The cairo scaled font behind a glyph's `font` handle (a cairo_scaled_font_t*).
  static void* scaledFont(const void* font);
  // The number of the font face (platform/fonts/font_faces.h) behind a glyph's `font`
  // handle, -1 when it has no font file; cached per handle.
  int faceOf(const void* font);
  // The glyphs of characters [from, to) of `shaped` as a page's run holds them: x from the
  // first of those characters, byte offsets from its start, faces numbered (font_faces.cc).
  void runGlyphs(const ShapedText& shaped, size_t from, size_t to, std::vector<RunGlyph>& out);

 private:
  struct Impl;
  Impl& impl();  // made on first use
  std::unique_ptr<Impl> impl_;
};

}  // namespace ech31
