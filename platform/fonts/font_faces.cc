/*
 * Maintains the process-wide numbered list of font faces and fills each entry from its file with
 * HarfBuzz. A Pango font handle is reduced to a file and face index, which fontFaceId() looks up
 * or reads and appends; fontFace() then returns the entry for a number. A face's number is its
 * position in the deque, so entries may only be appended. One mutex guards both the deque and the
 * lookup map. FontMetrics::runGlyphs() puts these numbers on the glyphs it cuts from a shaped
 * text.
 */
#include "platform/fonts/font_faces.h"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "platform/fonts/font_metrics.h"

namespace ech31 {
namespace {

struct Table {
  std::mutex lock;
  std::deque<FontFace> faces;  // a deque: adding a face never moves the others
  // Also remembers files that could not be read, with the number -1.
  std::map<std::pair<std::string, unsigned>, int> byFile;
};

Table& table() {
  static Table* t = new Table;  // never destroyed: render threads may outlive static objects
  return *t;
}

// Big-endian fields of an OpenType table.
int16_t s16(const char* p, unsigned len, unsigned at) {
  // A field reaching past the end of the table reads as 0. The bytes FF 38 give -200; the casts to
  // uint8_t prevent a signed char from spreading its sign bit over the other byte.
  if (at + 2 > len) return 0;
  return static_cast<int16_t>((static_cast<uint8_t>(p[at]) << 8) | static_cast<uint8_t>(p[at + 1]));
}
uint32_t u32(const char* p, unsigned len, unsigned at) {
  if (at + 4 > len) return 0;
  uint32_t v = 0;
  for (unsigned i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(p[at + i]);
  return v;
}

// A PostScript name that a PDF name can hold as is.
std::string cleanName(const std::string& name, int id) {
  // Spaces and PDF delimiters are dropped, not replaced: "Foo (Bold)" becomes "FooBold". If
  // nothing remains, face 7 is called "Face7".
  std::string out;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 33 || c > 126) continue;
    if (std::string_view("()<>[]{}/%#").find(ch) != std::string_view::npos) continue;
    out += ch;
  }
  if (out.empty()) out = "Face" + std::to_string(id);
  return out;
}

bool readFace(FontFace& f) {
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(f.path.c_str());
  if (!blob) return false;
  // The face holds its own reference to the blob, so ours can go at once. A file that is not a
  // font still produces a face object, but one with no glyphs, which the count below turns into a
  // failure.
  hb_face_t* face = hb_face_create(blob, f.index);
  hb_blob_destroy(blob);
  f.glyphCount = hb_face_get_glyph_count(face);
  if (f.glyphCount == 0) {
    hb_face_destroy(face);
    return false;
  }
  f.unitsPerEm = hb_face_get_upem(face);
  char name[256];
  unsigned size = sizeof name;
  if (hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name) >
      0) {
    f.postscriptName = name;
  }
  f.postscriptName = cleanName(f.postscriptName, f.id);

  // A new HarfBuzz font is scaled to the units per em, so the positions below arrive in font units
  // without conversion. A metric the font lacks leaves the field's default.
  hb_font_t* font = hb_font_create(face);
  hb_position_t v = 0;
  if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &v)) f.ascent = v;
  if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &v)) f.descent = v;
  // Enforces the negative descent that FontFace promises, even for a font that stores it as a
  // positive number.
  if (f.descent > 0) f.descent = -f.descent;
  if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_CAP_HEIGHT, &v)) f.capHeight = v;
  if (f.capHeight <= 0) f.capHeight = f.ascent;
  hb_font_destroy(font);

  unsigned len = 0;
  hb_blob_t* head = hb_face_reference_table(face, HB_TAG('h', 'e', 'a', 'd'));
  const char* p = hb_blob_get_data(head, &len);
  // 46 is the end of the last field read here, the two style bytes at 44. A shorter table leaves
  // the box and the style flags at their defaults.
  if (len >= 46) {
    f.xMin = s16(p, len, 36);
    f.yMin = s16(p, len, 38);
    f.xMax = s16(p, len, 40);
    f.yMax = s16(p, len, 42);
    uint16_t style = static_cast<uint16_t>(s16(p, len, 44));
    f.bold = style & 1;
    f.italic = style & 2;
  }
  hb_blob_destroy(head);
  hb_blob_t* post = hb_face_reference_table(face, HB_TAG('p', 'o', 's', 't'));
  p = hb_blob_get_data(post, &len);
  if (len >= 16) {
    // The angle is a signed 16.16 fixed-point number: 0xFFF40000 read as signed and divided by
    // 65536 is -12 degrees.
    f.italicAngle = static_cast<int32_t>(u32(p, len, 4)) / 65536.0;
    f.fixedPitch = u32(p, len, 12) != 0;
  }
  hb_blob_destroy(post);
  hb_blob_t* cff = hb_face_reference_table(face, HB_TAG('C', 'F', 'F', ' '));
  f.cff = hb_blob_get_length(cff) > 0;
  hb_blob_destroy(cff);
  hb_face_destroy(face);
  return true;
}

}  // namespace

int fontFaceId(const std::string& path, unsigned index) {
  Table& t = table();
  // Held while the file is read, so two threads asking for the same new face cannot add it twice;
  // the price is that other users of the table wait.
  std::lock_guard<std::mutex> guard(t.lock);
  auto key = std::make_pair(path, index);
  if (auto it = t.byFile.find(key); it != t.byFile.end()) return it->second;
  FontFace f;
  f.id = static_cast<int>(t.faces.size());
  f.path = path;
  f.index = index;
  // A face that cannot be read is not appended, so its tentative number goes to the next good one.
  // The -1 is stored all the same, which spares later calls another attempt at the file.
  int id = -1;
  if (readFace(f)) {
    id = f.id;
    t.faces.push_back(std::move(f));
  }
  t.byFile.emplace(std::move(key), id);
  return id;
}

const FontFace* fontFace(int id) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (id < 0 || static_cast<size_t>(id) >= t.faces.size()) return nullptr;
  // The pointer is used after the lock is released, which relies on entries not being altered once
  // they are in the deque.
  return &t.faces[static_cast<size_t>(id)];
}

int fontFaceOfHandle(const void* handle) {
  auto* font = static_cast<PangoFont*>(const_cast<void*>(handle));
  if (!font || !PANGO_IS_FC_FONT(font)) return -1;
  // The pattern and the file name inside it are borrowed from the font, so nothing is freed here;
  // fontFaceId() copies the path it stores.
  FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
  FcChar8* file = nullptr;
  if (!pattern || FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || !file) {
    return -1;
  }
  // Stays 0, the first face, when the pattern carries no index.
  int index = 0;
  FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
  // The high bits number a named instance of a variable font: the face is the low ones.
  return fontFaceId(reinterpret_cast<const char*>(file), static_cast<unsigned>(index) & 0xFFFFu);
}

void FontMetrics::runGlyphs(const ShapedText& shaped, size_t from, size_t to,
                            std::vector<RunGlyph>& out) {
  out.clear();
  // charOffsets has one entry more than there are characters, so `to` may equal the character
  // count. An empty or out-of-range request leaves `out` empty.
  if (from >= to || to >= shaped.charOffsets.size()) return;
  const uint32_t first = shaped.charOffsets[from], end = shaped.charOffsets[to];
  int skipped = 0;
  // Shifts the run to start at 0: with advances 50, 60, 70 and from = 2, skipped is 110 and a
  // glyph at x = 110 moves to 0. Byte offsets are made relative to the run in the same way.
  for (size_t k = 0; k < from && k < shaped.advances.size(); ++k) skipped += shaped.advances[k];
  const void* lastFont = nullptr;
  int face = -1;
  for (const ShapedGlyph& g : shaped.glyphs) {
    if (g.byteOffset < first || g.byteOffset >= end) continue;
    // Consecutive glyphs of one font share a single faceOf() lookup.
    if (g.font != lastFont || !lastFont) {
      lastFont = g.font;
      face = faceOf(g.font);
    }
    out.push_back({g.index, g.x - skipped, g.dy, g.byteOffset - first, face});
  }
}

}  // namespace ech31
