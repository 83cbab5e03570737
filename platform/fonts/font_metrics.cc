#include "platform/fonts/font_metrics.h"

#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "platform/fonts/font_config.h"
#include "platform/fonts/font_faces.h"

namespace ech31 {
namespace {

// Entries kept per font before its cache starts afresh: memory stays bounded in long batches.
// The labels and the values that repeat stay; a Latin text missed is measured cheaply anyway.
constexpr size_t kCacheLimit = 512;
// Code points below this one are measured character by character (Latin-1 and Latin
// Extended-A/B: every letter of Spanish).
constexpr char32_t kSimpleLimit = 0x250;

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Printer faces whose substitute is placed at another pitch than their name says. "Draft
// 13cpi" at 13 characters an inch does not fit the layout's own labels in their places
// ("Direccion :" needs 846 of the 656 free before its value): its substitute is set at 18
// characters an inch, so every label fits with room to spare (docs/fonts.md).
struct PrinterFace {
  std::string_view name;
  double cpi;
};
constexpr PrinterFace kPrinterFaces[] = {{"Draft 13cpi", 18}};

// The characters' pitch, in thousandths of an inch, of a face named "... <N>cpi" (1000/N, or
// as kPrinterFaces says); 0 otherwise.
double pitchOf(std::string_view face) {
  for (const PrinterFace& p : kPrinterFaces) {
    if (face == p.name) return 1000.0 / p.cpi;
  }
  if (face.size() < 4 || face.substr(face.size() - 3) != "cpi") return 0;
  size_t end = face.size() - 3, start = end;
  while (start > 0 && face[start - 1] >= '0' && face[start - 1] <= '9') --start;
  if (start == end) return 0;
  int n = std::atoi(std::string(face.substr(start, end - start)).c_str());
  return n > 0 ? 1000.0 / n : 0;
}

// Byte offsets of the characters of valid UTF-8 `s`, plus the end.
std::vector<uint32_t> charStarts(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size() + 1);
  for (uint32_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
  }
  out.push_back(static_cast<uint32_t>(s.size()));
  return out;
}

}  // namespace

ResolvedFont resolveFont(const FontSpec& wanted, const FontSpec& defaults) {
  ResolvedFont f;
  f.requested = !wanted.face.empty() ? wanted.face : defaults.face;
  f.points = wanted.size > 0 ? wanted.size : (defaults.size > 0 ? defaults.size : 9);
  f.weight = wanted.weight > 0 ? wanted.weight : (defaults.weight > 0 ? defaults.weight : 400);
  f.italic = wanted.italic;
  f.color = wanted.color >= 0 ? static_cast<uint32_t>(wanted.color) : 0;
  f.fixedPitch = pitchOf(f.requested) > 0;
  f.family = f.requested;
  return f;
}

struct FontMetrics::Impl {
  struct Entry {
    ResolvedFont font;
    double askedPoints = 0;  // font.points before fitToPitch
    PangoFontDescription* desc = nullptr;
    // The program's own faces for the four layout names, the system's too for the others.
    PangoFontMap* map = nullptr;
    PangoContext* ctx = nullptr;
    FontInfo info;
    bool infoReady = false;
    std::unordered_map<std::string, ShapedText, StringHash, std::equal_to<>> cache;
    // Latin characters shaped alone, by code point: with kerning and contextual forms off a
    // text of them measures exactly as the sum of its characters.
    struct Single {
      bool ready = false, usable = false;
      uint32_t glyph = 0;
      double width = 0, x = 0, dy = 0;
      const void* font = nullptr;
    };
    std::array<Single, kSimpleLimit> singles;
  };
  // One font map and context per configuration (font_config.h): the four layout faces from
  // the program's files alone, any other face (the font override) from the system's too. Both
  // match for the same language whatever the locale.
  struct Source {
    PangoFontMap* map = nullptr;
    PangoContext* ctx = nullptr;
  };
  Source own, system;
  PangoAttrList* attrs = nullptr;
  std::vector<std::unique_ptr<Entry>> fonts;
  std::unordered_set<PangoFont*> held;
  std::unordered_map<const void*, int> faces;  // font handle -> face number (font_faces.h)

  Impl() {
    initFonts();
    attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs,
                           pango_attr_font_features_new("liga 0, clig 0, dlig 0, kern 0, calt 0"));
  }
  ~Impl() {
    for (auto* f : held) g_object_unref(f);
    for (auto& e : fonts) pango_font_description_free(e->desc);
    pango_attr_list_unref(attrs);
    for (Source* s : {&own, &system}) {
      if (s->ctx) g_object_unref(s->ctx);
      if (s->map) g_object_unref(s->map);
    }
  }

  Source& source(const ResolvedFont& f) {
    const bool layoutFace = f.requested.empty() || isLayoutFace(f.requested);
    Source& s = layoutFace ? own : system;
    if (s.map) return s;
    s.map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!s.map) s.map = pango_cairo_font_map_new();
    if (PANGO_IS_FC_FONT_MAP(s.map)) {
      pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(s.map),
                                   layoutFace ? ownFontConfig() : fontConfig());
    }
    s.ctx = pango_font_map_create_context(s.map);
    pango_context_set_language(s.ctx, pango_language_from_string(kFontLanguage));
    pango_cairo_context_set_resolution(s.ctx, 1000.0);
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(s.ctx, fo);
    cairo_font_options_destroy(fo);
    pango_context_set_round_glyph_positions(s.ctx, FALSE);
    return s;
  }

  static PangoFontDescription* describe(const ResolvedFont& f) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, f.requested.empty() ? "Draft 13cpi" : f.requested.c_str());
    pango_font_description_set_size(d, static_cast<int>(std::lround(f.points * PANGO_SCALE)));
    pango_font_description_set_weight(d, static_cast<PangoWeight>(f.weight));
    pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
  }

  void hold(PangoFont* f) {
    if (f && held.insert(f).second) g_object_ref(f);
  }

  // A fixed-pitch face whose characters advance more than its pitch is drawn at the size at
  // which they advance exactly that: its glyphs never run into each other. Its line keeps the
  // ascent and descent of the size asked for (set in `line`), so its baseline stays where its
  // neighbours' of that size are.
  void fitToPitch(Entry& e, double pitch, FontInfo& line) {
    PangoFont* font = pango_font_map_load_font(e.map, e.ctx, e.desc);
    if (!font) return;
    PangoFontMetrics* m = pango_font_get_metrics(font, nullptr);
    const double digit = pango_font_metrics_get_approximate_digit_width(m) / double(PANGO_SCALE);
    line.ascent =
        static_cast<int>(std::lround(pango_font_metrics_get_ascent(m) / double(PANGO_SCALE)));
    line.descent =
        static_cast<int>(std::lround(pango_font_metrics_get_descent(m) / double(PANGO_SCALE)));
    pango_font_metrics_unref(m);
    g_object_unref(font);
    if (digit <= pitch + 0.01) {
      line = FontInfo{};
      return;
    }
    e.font.points = std::floor(e.font.points * pitch / digit * 100) / 100;
    pango_font_description_set_size(e.desc,
                                    static_cast<int>(std::lround(e.font.points * PANGO_SCALE)));
  }

  const FontInfo& info(Entry& e) {
    if (e.infoReady) return e.info;
    e.infoReady = true;
    double pitch = pitchOf(e.font.requested);
    FontInfo line;
    if (pitch > 0) fitToPitch(e, pitch, line);
    PangoFont* font = pango_font_map_load_font(e.map, e.ctx, e.desc);
    if (font) {
      PangoFontMetrics* m = pango_font_get_metrics(font, nullptr);
      e.info.ascent =
          static_cast<int>(std::lround(pango_font_metrics_get_ascent(m) / double(PANGO_SCALE)));
      e.info.descent =
          static_cast<int>(std::lround(pango_font_metrics_get_descent(m) / double(PANGO_SCALE)));
      int avg = pango_font_metrics_get_approximate_char_width(m);
      int digit = pango_font_metrics_get_approximate_digit_width(m);
      e.info.charWidth = static_cast<int>(std::lround(std::max(avg, digit) / double(PANGO_SCALE)));
      pango_font_metrics_unref(m);
      PangoFontDescription* real = pango_font_describe(font);
      if (const char* fam = pango_font_description_get_family(real)) e.info.family = fam;
      pango_font_description_free(real);
      g_object_unref(font);
    }
    if (line.ascent > 0) {
      e.info.ascent = line.ascent;
      e.info.descent = line.descent;
    }
    e.info.lineHeight = e.info.ascent + e.info.descent;
    e.info.pitch = pitch;
    if (pitch > 0) e.info.charWidth = static_cast<int>(std::lround(pitch));
    if (!e.info.family.empty()) e.font.family = e.info.family;
    return e.info;
  }

  // The text measured from its characters alone, when all of them are simple Latin ones
  // (below U+0250, no control character) that each give one glyph; false otherwise.
  bool shapeSimple(Entry& e, std::string_view text, ShapedText& out) {
    std::vector<char32_t>& cps = scratchCodePoints;
    cps.clear();
    for (size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      char32_t cp;
      if (c < 0x80) {
        cp = c;
        i += 1;
      } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size() &&
                 (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
        cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
        i += 2;
      } else {
        return false;
      }
      if (cp < 0x20 || cp >= kSimpleLimit || (cp >= 0x7F && cp < 0xA0)) return false;
      Entry::Single& one = e.singles[cp];
      if (!one.ready) learn(e, cp);
      if (!one.usable) return false;
      cps.push_back(cp);
    }
    out.charOffsets = charStarts(text);
    const size_t n = cps.size();
    out.advances.assign(n, 0);
    out.glyphs.clear();
    out.glyphs.reserve(n);
    const double pitch = info(e).pitch;
    double start = 0;
    long prev = 0;
    for (size_t i = 0; i < n; ++i) {
      const Entry::Single& one = e.singles[cps[i]];
      ShapedGlyph g;
      g.index = one.glyph;
      g.x = start + one.x;
      g.dy = one.dy;
      g.byteOffset = out.charOffsets[i];
      g.font = one.font;
      out.glyphs.push_back(g);
      start = pitch > 0 ? (i + 1) * pitch : start + one.width;
      const long now = std::lround(start);
      out.advances[i] = static_cast<int>(now - prev);
      prev = now;
    }
    out.width = static_cast<int>(prev);
    return true;
  }

  void learn(Entry& e, char32_t cp) {
    Entry::Single& one = e.singles[cp];
    one.ready = true;
    char buf[3];
    size_t len = 1;
    if (cp < 0x80) {
      buf[0] = static_cast<char>(cp);
    } else {
      buf[0] = static_cast<char>(0xC0 | (cp >> 6));
      buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
      len = 2;
    }
    const ShapedText alone = shapeText(e, std::string_view(buf, len));
    if (alone.glyphs.size() != 1 || alone.advances.size() != 1) return;
    one.usable = true;
    one.glyph = alone.glyphs[0].index;
    one.x = alone.glyphs[0].x;
    one.dy = alone.glyphs[0].dy;
    one.font = alone.glyphs[0].font;
    one.width = lastWidth;
  }

  std::vector<char32_t> scratchCodePoints;
  double lastWidth = 0;  // unrounded width of the last text shapeText measured

  ShapedText shapeText(Entry& e, std::string_view text) {
    ShapedText out;
    out.charOffsets = charStarts(text);
    size_t nChars = out.charOffsets.size() - 1;
    out.advances.assign(nChars, 0);
    if (nChars == 0) return out;
    // Character index of each byte that starts a character.
    std::vector<int> charAt(text.size() + 1, -1);
    for (size_t i = 0; i < nChars; ++i) charAt[out.charOffsets[i]] = static_cast<int>(i);

    PangoLayout* layout = pango_layout_new(e.ctx);
    pango_layout_set_font_description(layout, e.desc);
    pango_layout_set_attributes(layout, attrs);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);

    struct Raw {
      ShapedGlyph g;
      double width;
      int ch;
    };
    std::vector<Raw> raw;
    std::vector<double> charWidth(nChars, 0.0);
    for (GSList* l = line ? line->runs : nullptr; l; l = l->next) {
      auto* run = static_cast<PangoGlyphItem*>(l->data);
      PangoItem* item = run->item;
      hold(item->analysis.font);
      PangoGlyphString* gs = run->glyphs;
      for (int i = 0; i < gs->num_glyphs; ++i) {
        const PangoGlyphInfo& gi = gs->glyphs[i];
        uint32_t byte = static_cast<uint32_t>(item->offset + gs->log_clusters[i]);
        int ch = byte < charAt.size() ? charAt[byte] : -1;
        if (ch < 0) ch = 0;
        Raw r;
        r.g.index = gi.glyph;
        r.g.dy = gi.geometry.y_offset / double(PANGO_SCALE);
        r.g.x = gi.geometry.x_offset / double(PANGO_SCALE);
        r.g.byteOffset = byte;
        r.g.font = item->analysis.font;
        r.width = gi.geometry.width / double(PANGO_SCALE);
        r.ch = ch;
        charWidth[static_cast<size_t>(ch)] += r.width;
        raw.push_back(r);
      }
    }
    g_object_unref(layout);

    double pitch = info(e).pitch;
    std::vector<double> start(nChars + 1, 0.0);
    for (size_t i = 0; i < nChars; ++i) {
      start[i + 1] = pitch > 0 ? (i + 1) * pitch : start[i] + charWidth[i];
    }
    for (size_t i = 0; i < nChars; ++i) {
      out.advances[i] = static_cast<int>(std::lround(start[i + 1]) - std::lround(start[i]));
    }
    out.width = static_cast<int>(std::lround(start[nChars]));
    lastWidth = start[nChars];
    // Glyphs sit at their character's position, after the glyphs before them in its cluster.
    int lastCh = -1;
    double within = 0;
    out.glyphs.reserve(raw.size());
    for (auto& r : raw) {
      if (r.ch != lastCh) within = 0;
      lastCh = r.ch;
      r.g.x += start[static_cast<size_t>(r.ch)] + within;
      within += r.width;
      if (r.g.index == PANGO_GLYPH_EMPTY || (r.g.index & PANGO_GLYPH_UNKNOWN_FLAG)) continue;
      out.glyphs.push_back(r.g);
    }
    return out;
  }
};

FontMetrics::FontMetrics() = default;
FontMetrics::~FontMetrics() = default;

FontMetrics::Impl& FontMetrics::impl() {
  if (!impl_) impl_ = std::make_unique<Impl>();
  return *impl_;
}

int FontMetrics::fontId(const ResolvedFont& f) {
  auto& fonts = impl().fonts;
  for (size_t i = 0; i < fonts.size(); ++i) {
    const ResolvedFont& g = fonts[i]->font;
    if (g.requested == f.requested && fonts[i]->askedPoints == f.points && g.weight == f.weight &&
        g.italic == f.italic && g.color == f.color) {
      return static_cast<int>(i);
    }
  }
  auto e = std::make_unique<Impl::Entry>();
  e->font = f;
  e->askedPoints = f.points;
  e->desc = Impl::describe(f);
  Impl::Source& source = impl_->source(f);
  e->map = source.map;
  e->ctx = source.ctx;
  fonts.push_back(std::move(e));
  impl_->info(*fonts.back());
  return static_cast<int>(fonts.size() - 1);
}

const ResolvedFont& FontMetrics::font(int id) const {
  if (!impl_) throw std::out_of_range("FontMetrics: no font " + std::to_string(id));
  return impl_->fonts.at(static_cast<size_t>(id))->font;
}

const FontInfo& FontMetrics::info(int id) {
  return impl().info(*impl().fonts.at(static_cast<size_t>(id)));
}

const ShapedText& FontMetrics::shape(int id, std::string_view text) {
  Impl::Entry& e = *impl().fonts.at(static_cast<size_t>(id));
  auto it = e.cache.find(text);
  if (it != e.cache.end()) return it->second;
  if (e.cache.size() >= kCacheLimit) e.cache.clear();
  ShapedText shaped;
  if (!impl_->shapeSimple(e, text, shaped)) shaped = impl_->shapeText(e, text);
  return e.cache.emplace(std::string(text), std::move(shaped)).first->second;
}

int FontMetrics::faceOf(const void* font) {
  auto [it, fresh] = impl().faces.try_emplace(font, -1);
  if (fresh) it->second = fontFaceOfHandle(font);
  return it->second;
}

void* FontMetrics::scaledFont(const void* font) {
  return pango_cairo_font_get_scaled_font(
      PANGO_CAIRO_FONT(const_cast<PangoFont*>(static_cast<const PangoFont*>(font))));
}

}  // namespace ech31
