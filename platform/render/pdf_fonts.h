// The fonts of one PDF file: each font face its pages use becomes a Type0 font with
// Identity-H encoding (a character code is the glyph's index), a CID font with the glyphs'
// widths, a /ToUnicode map giving back each glyph's text, and the face's font file cut down
// to the glyphs used (harfbuzz's subsetter, glyph indices kept).
//
// While pages are written only the glyphs used and their texts are noted; the font objects
// go to the file at the end, when the document knows every glyph it uses.
// Threading: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts/font_faces.h"
#include "platform/render/pdf_writer.h"

namespace ech31::pdf {

class PdfFonts {
 public:
  struct Font {
    const FontFace* face = nullptr;
    int resource = 0;  // written /F<resource>
    int object = 0;    // the Type0 font object
    // Advances in millionths of the em (an integer, so the widths list and the text
    // positioning use the very same value).
    std::vector<int32_t> widths;
    std::vector<uint8_t> used;
    std::vector<std::string> texts;  // per glyph, the UTF-8 text it shows ("" unknown)
    // Per glyph used, the box of its ink in font units (y upwards; empty for a blank).
    struct Ink {
      int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    std::vector<Ink> ink;
    struct Data;
    std::shared_ptr<Data> data;  // the face's file (harfbuzz)
  };

  PdfFonts();
  ~PdfFonts();
  PdfFonts(const PdfFonts&) = delete;
  PdfFonts& operator=(const PdfFonts&) = delete;

  // The font of face number `face`, made on first use (its object number reserved in
  // `file`); nullptr when the face is unknown or its file cannot be read.
  Font* font(int face, PdfFile& file);
  // Notes that `glyph` (< widths.size()) of `font` is drawn showing `text` (the first text
  // seen wins); its ink box is known from then on.
  static void use(Font& font, uint32_t glyph, std::string_view text) {
    if (font.used[glyph] != 0 && (text.empty() || !font.texts[glyph].empty())) return;
    learn(font, glyph, text);
  }
  // "/F1 5 0 R/F2 9 0 R..." for a resources dictionary.
  void resources(std::string& out) const;
  // Writes every font's objects. False when a font file could not be cut or compressed
  // (the file is then embedded whole; false only when even that failed).
  bool write(PdfFile& file, Deflater& deflater);
  // True when a face with PostScript outlines was used (the file needs PDF 1.6).
  bool needsOpenType() const;

 private:
  static void learn(Font& font, uint32_t glyph, std::string_view text);

  std::vector<std::unique_ptr<Font>> fonts_;
  std::vector<int> byFace_;  // face number -> index + 1 in fonts_ (0: not yet)
};

}  // namespace ech31::pdf
