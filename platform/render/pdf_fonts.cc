/*
 * Loads font faces with harfbuzz when first asked for, records which glyphs are drawn and with
 * what text, and at the end embeds each face in the PDF. Loading reserves the object number that
 * pages refer to, so pages can be written long before the font itself. The subset, its tag, the
 * widths and the text map are all derived from the recorded glyphs, so writing has to come after
 * the last page. Glyph indices are the same in the pages, the tables and the subset.
 */
#include "platform/render/pdf_fonts.h"

#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace ech31::pdf {

// Owns one reference to each harfbuzz object and releases them with the face's Font. The null
// checks matter because font() can give up with only some of them made.
struct PdfFonts::Font::Data {
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  ~Data() {
    if (font) hb_font_destroy(font);
    if (face) hb_face_destroy(face);
    if (blob) hb_blob_destroy(blob);
  }
};

namespace {

// Units of the em as thousandths, the unit of PDF glyph metrics.
int64_t perMille(int v, unsigned upem) {
  // Rounds to the nearest integer; an em of 0 units counts as 1000. For example 1024 units of 2048
  // give 500.
  return static_cast<int64_t>(std::llround(v * 1000.0 / (upem ? upem : 1000)));
}

// Six capitals naming a subset: the same glyphs of the same face give the same tag.
std::string subsetTag(const PdfFonts::Font& f) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  for (char c : f.face->path) mix(static_cast<unsigned char>(c));
  mix(f.face->index);
  // Glyphs are mixed in index order, so the order in which the pages used them does not change the
  // tag.
  for (size_t g = 0; g < f.used.size(); ++g) {
    if (f.used[g]) mix(g);
  }
  std::string tag(6, 'A');
  for (auto& c : tag) {
    // The letters are the hash's base 26 digits, lowest first: 27 would give B, B and then four
    // A's.
    c = static_cast<char>('A' + h % 26);
    h /= 26;
  }
  return tag;
}

// Single code point of UTF-8 `s`, or 0 when it holds none or more than one.
uint32_t onlyCodePoint(std::string_view s) {
  if (s.empty()) return 0;
  auto c = static_cast<unsigned char>(s[0]);
  // The lead byte gives the sequence length. A text longer than that holds more characters and
  // gives 0: "fi" has length 1 by its first byte but 2 bytes.
  size_t len = c < 0x80             ? 1
               : (c & 0xE0) == 0xC0 ? 2
               : (c & 0xF0) == 0xE0 ? 3
               : (c & 0xF8) == 0xF0 ? 4
                                    : 0;
  if (len == 0 || len != s.size()) return 0;
  uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
  // Each further byte adds its low six bits: for C3 A9, 3 shifted by 6 plus 0x29 gives 0xE9.
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3Fu);
  return cp;
}

// The face's file cut down to the glyphs `f` uses, glyph indices unchanged; empty when
// harfbuzz cannot cut it.
std::string subsetOf(const PdfFonts::Font& f) {
  // Indices must be retained because the content streams name glyphs by their index in the full
  // face; renumbering would make pages already written show other glyphs.
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (!input) return {};
  hb_set_t* glyphs = hb_subset_input_glyph_set(input);
  hb_set_t* unicodes = hb_subset_input_unicode_set(input);
  // Glyph 0 is the one shown for a missing character, and a font program is expected to have it
  // even when no page draws it.
  hb_set_add(glyphs, 0);
  for (size_t g = 0; g < f.used.size(); ++g) {
    if (!f.used[g]) continue;
    hb_set_add(glyphs, static_cast<hb_codepoint_t>(g));
    // The character map keeps the characters shown, for readers that look there.
    if (uint32_t cp = onlyCodePoint(f.texts[g])) hb_set_add(unicodes, cp);
  }
  // Hinting is for screens at small sizes and the layout tables for shaping: a PDF needs
  // neither (the glyphs are already chosen and placed).
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t t :
       {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
        HB_TAG('k', 'e', 'r', 'n'), HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'),
        HB_TAG('D', 'S', 'I', 'G'), HB_TAG('h', 'd', 'm', 'x'), HB_TAG('L', 'T', 'S', 'H'),
        HB_TAG('V', 'D', 'M', 'X'), HB_TAG('g', 'a', 's', 'p')}) {
    hb_set_add(drop, t);
  }
  hb_face_t* cut = hb_subset_or_fail(f.data->face, input);
  hb_subset_input_destroy(input);
  if (!cut) return {};
  hb_blob_t* blob = hb_face_reference_blob(cut);
  unsigned len = 0;
  const char* data = hb_blob_get_data(blob, &len);
  // The bytes belong to the blob, so they are copied before it is released.
  std::string out(data ? data : "", data ? len : 0);
  hb_blob_destroy(blob);
  hb_face_destroy(cut);
  return out;
}

// Writes the widths grouped by runs of neighbouring used glyphs, each run headed by its first
// index: used glyphs 3, 4 and 7 give 3[w3 w4]7[w7]. Unused glyphs get no entry, as no page draws
// them.
void writeWidths(std::string& out, const PdfFonts::Font& f) {
  out += "/W[";
  size_t g = 0;
  const size_t n = f.used.size();
  while (g < n) {
    if (!f.used[g]) {
      ++g;
      continue;
    }
    putInt(out, static_cast<int64_t>(g));
    out += '[';
    bool first = true;
    while (g < n && f.used[g]) {
      if (!first) out += ' ';
      first = false;
      // Widths are kept in millionths of the em; three decimals turn them into the thousandths PDF
      // expects.
      putFixed(out, f.widths[g], 3);
      ++g;
    }
    out += ']';
  }
  out += ']';
}

// Maps glyph indices back to text, so that a reader can search and copy what the pages draw as
// bare indices.
std::string toUnicodeMap(const PdfFonts::Font& f) {
  std::string out =
      "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
      "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n";
  std::vector<uint32_t> mapped;
  for (size_t g = 0; g < f.used.size(); ++g) {
    // A used glyph without text, such as a later glyph of a cluster, is left out, so the cluster's
    // text is not given twice.
    if (f.used[g] && !f.texts[g].empty()) mapped.push_back(static_cast<uint32_t>(g));
  }
  // A CMap block may hold at most 100 entries, so 250 glyphs go out as blocks of 100, 100 and 50.
  for (size_t i = 0; i < mapped.size(); i += 100) {
    size_t end = std::min(mapped.size(), i + 100);
    putInt(out, static_cast<int64_t>(end - i));
    out += " beginbfchar\n";
    for (size_t k = i; k < end; ++k) {
      out += '<';
      putHex4(out, mapped[k]);
      out += "><";
      putUtf16Hex(out, f.texts[mapped[k]]);
      out += ">\n";
    }
    out += "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
  return out;
}

// The objects of one font: the Type 0 font, its CID font, descriptor, program and ToUnicode
// map.
struct FontObjects {
  int cid, descriptor, program, unicode;
};

// The Type 0 font that the pages name.
void writeType0(PdfFile& file, const PdfFonts::Font& f, const std::string& base,
                const FontObjects& o) {
  const int cid = o.cid, unicode = o.unicode;
  // This number was reserved when the face was loaded, and the pages' resources refer to it.
  // Identity-H makes each two-byte code in a content stream the CID itself.
  std::string& t0 = file.begin(f.object);
  t0 += "<</Type/Font/Subtype/Type0/BaseFont";
  putName(t0, base);
  t0 += "/Encoding/Identity-H/DescendantFonts[";
  putInt(t0, cid);
  t0 += " 0 R]/ToUnicode ";
  putInt(t0, unicode);
  t0 += " 0 R>>";
  file.end();
}

// The CID font under it, with its widths.
void writeCidFont(PdfFile& file, const PdfFonts::Font& f, const std::string& base,
                  const FontObjects& o) {
  const FontFace& face = *f.face;
  const int cid = o.cid, descriptor = o.descriptor;
  std::string& cf = file.begin(cid);
  cf += face.cff ? "<</Type/Font/Subtype/CIDFontType0/BaseFont"
                 : "<</Type/Font/Subtype/CIDFontType2/BaseFont";
  putName(cf, base);
  cf += "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor ";
  putInt(cf, descriptor);
  cf += " 0 R";
  // Only a CIDFontType2 font takes this map. Identity holds because the subset keeps the face's
  // glyph indices.
  if (!face.cff) cf += "/CIDToGIDMap/Identity";
  writeWidths(cf, f);
  cf += ">>";
  file.end();
}

// The font descriptor: flags, box and metrics in thousandths of the em.
void writeDescriptor(PdfFile& file, const PdfFonts::Font& f, const std::string& base,
                     const FontObjects& o) {
  const FontFace& face = *f.face;
  const unsigned upem = face.unitsPerEm;
  const int descriptor = o.descriptor, program = o.program;
  std::string& fd = file.begin(descriptor);
  fd += "<</Type/FontDescriptor/FontName";
  putName(fd, base);
  // The flags are bits added together: a fixed pitch italic face gets 32 + 1 + 64 = 97.
  int flags = 32;  // non-symbolic
  if (face.fixedPitch) flags |= 1;
  if (face.italic || face.italicAngle != 0) flags |= 64;
  fd += "/Flags ";
  putInt(fd, flags);
  fd += "/FontBBox[";
  putInt(fd, perMille(face.xMin, upem));
  fd += ' ';
  putInt(fd, perMille(face.yMin, upem));
  fd += ' ';
  putInt(fd, perMille(face.xMax, upem));
  fd += ' ';
  putInt(fd, perMille(face.yMax, upem));
  fd += "]/ItalicAngle ";
  putReal(fd, face.italicAngle, 2);
  fd += "/Ascent ";
  putInt(fd, perMille(face.ascent, upem));
  fd += "/Descent ";
  putInt(fd, perMille(face.descent, upem));
  fd += "/CapHeight ";
  putInt(fd, perMille(face.capHeight, upem));
  // The stem width is a set figure for bold or not bold, not measured from the face.
  fd += face.bold ? "/StemV 120" : "/StemV 80";
  // This choice has to agree with the dictionary writeProgram gives the stream: FontFile3 needs
  // its OpenType subtype, FontFile2 its Length1.
  fd += face.cff ? "/FontFile3 " : "/FontFile2 ";
  putInt(fd, program);
  fd += " 0 R>>";
  file.end();
}

// The font program (its subset, or the whole file), compressed; false when it could not be.
bool writeProgram(PdfFile& file, const PdfFonts::Font& f, const FontObjects& o, Deflater& deflater,
                  std::string& packed) {
  const FontFace& face = *f.face;
  const int program = o.program;
  bool ok = true;
  std::string programData = subsetOf(f);
  if (programData.empty()) {
    // Whole, when it cannot be cut: the text stays right, the file is only bigger.
    unsigned len = 0;
    hb_blob_t* whole = hb_face_reference_blob(f.data->face);
    const char* d = hb_blob_get_data(whole, &len);
    programData.assign(d ? d : "", d ? len : 0);
    hb_blob_destroy(whole);
  }
  std::string dict = "/Filter/FlateDecode";
  if (face.cff) {
    dict += "/Subtype/OpenType";
  } else {
    dict += "/Length1 ";
    // Length1 is the size of the program before compression, so it is taken from programData and
    // not from packed.
    putInt(dict, static_cast<int64_t>(programData.size()));
  }
  // On failure the stream is still written, empty, so that the number the descriptor names has an
  // object; the false result tells the caller that the font is not usable.
  if (!deflater.compress(programData, packed)) {
    ok = false;
    packed.clear();
  }
  file.stream(program, dict, packed);
  return ok;
}

}  // namespace

PdfFonts::PdfFonts() = default;
PdfFonts::~PdfFonts() = default;

// Returns the entry for a face, loading it the first time, or null when it cannot be had. A failed
// load stores nothing and reserves no object, so a later call tries again. Entries are held by
// pointer, so a returned Font stays put while more faces are added.
PdfFonts::Font* PdfFonts::font(int face, PdfFile& file) {
  if (face < 0) return nullptr;
  const auto slot = static_cast<size_t>(face);
  // byFace_ holds the position in fonts_ plus one, and 0 for a face not loaded: a value of 3 means
  // fonts_[2].
  if (slot < byFace_.size() && byFace_[slot] > 0) return fonts_[byFace_[slot] - 1].get();
  const FontFace* info = fontFace(face);
  if (!info) return nullptr;
  auto data = std::make_shared<Font::Data>();
  data->blob = hb_blob_create_from_file_or_fail(info->path.c_str());
  if (!data->blob) return nullptr;
  data->face = hb_face_create(data->blob, info->index);
  const unsigned count = hb_face_get_glyph_count(data->face);
  // harfbuzz gives an empty face, not null, for data it cannot read as a font, so having no glyphs
  // is the sign of a bad file.
  if (count == 0) return nullptr;
  auto f = std::make_unique<Font>();
  f->face = info;
  f->data = std::move(data);
  // The per-glyph lists all have one element per glyph of the face, so one bound check on an
  // index, such as against widths.size(), serves them all.
  f->widths.resize(count);
  f->used.assign(count, 0);
  f->texts.resize(count);
  f->ink.resize(count);
  f->data->font = hb_font_create(f->data->face);
  // A new harfbuzz font works in the face's own units; this scale takes them to millionths of the
  // em. An advance of 1229 in an em of 2048 becomes 600098.
  const double scale = 1e6 / (info->unitsPerEm ? info->unitsPerEm : 1000);
  for (unsigned g = 0; g < count; ++g) {
    f->widths[g] =
        static_cast<int32_t>(std::llround(hb_font_get_glyph_h_advance(f->data->font, g) * scale));
  }
  f->resource = static_cast<int>(fonts_.size()) + 1;
  f->object = file.reserve();
  if (slot >= byFace_.size()) byFace_.resize(slot + 1, 0);
  fonts_.push_back(std::move(f));
  byFace_[slot] = static_cast<int>(fonts_.size());
  return fonts_.back().get();
}

// Records a glyph as used and keeps its ink box and text. The index must be below the face's glyph
// count, as nothing here checks it. The ink box is read once, at the first use.
void PdfFonts::learn(Font& font, uint32_t glyph, std::string_view text) {
  if (font.used[glyph] == 0) {
    font.used[glyph] = 1;
    hb_glyph_extents_t e{};
    if (hb_font_get_glyph_extents(font.data->font, glyph, &e)) {
      auto clamp = [](int64_t v) {
        return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
      };
      // harfbuzz measures height downwards from the top bearing, so it is usually negative;
      // sorting the corners gives low before high. A bearing of 1400 with height -1420 is kept as
      // -20 to 1400. The sums are made in 64 bits and then held to the 16-bit range.
      const int64_t xa = e.x_bearing, xb = int64_t{e.x_bearing} + e.width;
      const int64_t ya = e.y_bearing, yb = int64_t{e.y_bearing} + e.height;
      font.ink[glyph] = {clamp(std::min(xa, xb)), clamp(std::min(ya, yb)), clamp(std::max(xa, xb)),
                         clamp(std::max(ya, yb))};
    }
  }
  // The first non-empty text stays: a glyph may be recorded without text first and given it later,
  // but one that stands for different characters keeps the first.
  if (font.texts[glyph].empty() && !text.empty()) font.texts[glyph].assign(text);
}

void PdfFonts::resources(std::string& out) const {
  // The name here must be the number the content streams put after /F when they select the font.
  for (const auto& f : fonts_) {
    out += "/F";
    putInt(out, f->resource);
    out += ' ';
    putInt(out, f->object);
    out += " 0 R";
  }
}

bool PdfFonts::needsOpenType() const {
  for (const auto& f : fonts_) {
    if (f->face->cff) return true;
  }
  return false;
}

// Embeds every loaded face. A failed compression does not stop the loop, so the remaining objects
// are still written and the failure is only reported at the end.
bool PdfFonts::write(PdfFile& file, Deflater& deflater) {
  bool ok = true;
  std::string packed;
  for (const auto& fp : fonts_) {
    const Font& f = *fp;
    const FontFace& face = *f.face;
    FontObjects o;
    // All four numbers are reserved before anything is written, because the objects name each
    // other ahead of their place in the file.
    o.cid = file.reserve();
    o.descriptor = file.reserve();
    o.program = file.reserve();
    o.unicode = file.reserve();
    // The tag, a plus sign and the PostScript name form the usual name of a subset font; the three
    // dictionaries have to carry the same one.
    std::string base = subsetTag(f) + "+" + face.postscriptName;
    writeType0(file, f, base, o);
    writeCidFont(file, f, base, o);
    writeDescriptor(file, f, base, o);
    if (!writeProgram(file, f, o, deflater, packed)) ok = false;

    std::string map = toUnicodeMap(f);
    if (!deflater.compress(map, packed)) {
      ok = false;
      packed.clear();
    }
    file.stream(o.unicode, "/Filter/FlateDecode", packed);
  }
  return ok;
}

}  // namespace ech31::pdf
