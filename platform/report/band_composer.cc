/*
 * Fills a Page with text runs, lines and images from a draft's bands, and records in page.order
 * the sequence in which they are drawn. Each band first has its fonts resolved into fonts_, which
 * runs parallel to its controls, and then its controls are walked in order. Text values are
 * formatted and cleaned, shrunk where the layout allows it, and end in placeText, which trims them
 * to their box. Two-line flowing texts take a separate path to the same end. textCount_ counts the
 * runs in use during a page, so compose must reset it first and cut the list last.
 */
#include "platform/report/band_composer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "data/text.h"

namespace ech31 {
namespace {

// Page units are thousandths of an inch: 1000 / 72 / 2 = 6.94, rounded to 7.
constexpr int kLineThickness = 7;  // thin: half a point

// Valid UTF-8 with control characters as blanks; an invalid byte becomes '?'.
void sanitize(std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) s[i] = ' ';
      ++i;
      continue;
    }
    size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    }
    if (ok && len == 3) {
      auto c1 = static_cast<unsigned char>(s[i + 1]);
      // E0 followed by less than A0 would be an overlong form, and ED followed by A0 or more a
      // surrogate half; neither is valid UTF-8.
      ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    if (ok && len == 4) {
      auto c1 = static_cast<unsigned char>(s[i + 1]);
      // F0 followed by less than 90 is overlong, and F4 followed by 90 or more lies beyond
      // U+10FFFF.
      ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (!ok) {
      s[i] = '?';
      ++i;
    } else {
      i += len;
    }
  }
}

bool plainAscii(const std::string& s) {
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

}  // namespace

// Expects band.looks to be set and band.values to have an entry for each control that reaches
// place or placeFlow. Lines, images and order are cleared, but the old text runs stay so that
// placeText can overwrite them in place.
void BandComposer::compose(const PageDraft& draft, Page& page) {
  textCount_ = 0;
  page.number = draft.number;
  page.width = draft.width;
  page.height = draft.height;
  page.lines.clear();
  page.images.clear();
  page.order.clear();
  for (size_t b = 0; b < draft.bandCount; ++b) {
    const BandDraft& band = draft.bands[b];
    useLooks(*band.looks);
    const auto& controls = band.looks->controls;
    // The list size means nothing to skip. Only one index is remembered, so the second control
    // must come after its first and before another flowing pair starts.
    size_t skip = controls.size();  // the second line of a flowing text, placed with its first
    for (size_t i = 0; i < controls.size(); ++i) {
      if (i == skip) continue;
      const int with = controls[i].flowWith;
      if (with >= 0 && i < band.flows.size()) {
        const auto j = static_cast<size_t>(with);
        placeFlow(i, j, band, page);
        skip = j;
        continue;
      }
      place(controls[i], fonts_[i], band.values[i], band.x, band.y, page);
    }
  }
  // Drops the runs left over from an earlier page that had more texts.
  page.texts.resize(textCount_);
}

void BandComposer::prepare(const ControlLooks& looks) {
  useLooks(looks);
  for (size_t i = 0; i < looks.controls.size(); ++i) {
    if (fonts_[i].id >= 0 && looks.controls[i].kind == ControlKind::Text) {
      metrics_.shape(fonts_[i].id, looks.controls[i].fixed);
    }
  }
}

// Only the version is compared, so looks with changed controls or fonts must carry a new version
// or the old fonts stay in use. haveLooks_ forces the first load whatever the version is.
void BandComposer::useLooks(const ControlLooks& looks) {
  if (haveLooks_ && looks.version == looksVersion_) return;
  haveLooks_ = true;
  looksVersion_ = looks.version;
  fonts_.assign(looks.controls.size(), Font{});
  for (size_t i = 0; i < looks.controls.size(); ++i) {
    const ControlLook& c = looks.controls[i];
    if (c.kind != ControlKind::Text && c.kind != ControlKind::Field) continue;
    fonts_[i].id = metrics_.fontId(c.font);
    fonts_[i].resolved = metrics_.font(fonts_[i].id);
  }
}

// The text a text or field control shows, formatted by its picture.
void BandComposer::valueOf(const ControlLook& c, const BoundValue& v, std::string& out) {
  if (c.kind == ControlKind::Text || c.textSet) {
    out = c.fixed;
  } else if (!c.bound) {
    out.clear();
    return;
  } else if (auto* s = std::get_if<std::string>(&v)) {
    out = c.picture.kind == Picture::Kind::Invalid ? *s : formatText(c.picture, *s);
  } else if (auto* d = std::get_if<double>(&v)) {
    out = formatNumber(c.picture, *d);
  } else {
    out = formatDate(c.picture, std::get<DateValue>(v).day);
  }
  if (!plainAscii(out)) sanitize(out);
  // Trailing blanks go, and a value of blanks alone becomes empty, for which placeText draws
  // nothing.
  size_t end = out.find_last_not_of(' ');
  if (end == std::string::npos) {
    out.clear();
    return;
  }
  out.resize(end + 1);
  // Numbers and dates also lose their leading padding, so "  12.50" becomes "12.50" and justifies
  // by its digits; other texts keep their leading blanks.
  if (c.picture.kind == Picture::Kind::Number || c.picture.kind == Picture::Kind::Date) {
    out.erase(0, out.find_first_not_of(' '));
  }
}

// Width the control's content asks for: a field its whole picture, a text itself.
int BandComposer::naturalWidth(const ControlLook& c, int fontId, const ShapedText& shaped) {
  const FontInfo& fi = metrics_.info(fontId);
  int chars = 0;
  if (c.kind == ControlKind::Field && !c.textSet) {
    switch (c.picture.kind) {
      case Picture::Kind::Text:
      case Picture::Kind::Number:
        chars = c.picture.width;
        break;
      case Picture::Kind::Date:
        chars = 10;
        break;
      case Picture::Kind::Invalid:
        break;
    }
  }
  int content = chars * fi.charWidth;
  // The fractional pitch is multiplied before rounding up, so the error does not grow with each
  // character: 6 characters at 83.3 give 500, not 6 x 83 = 498.
  if (fi.pitch > 0) content = static_cast<int>(std::ceil(chars * fi.pitch));
  // Never narrower than what it shows now: a natural box does not cut its own content.
  return std::max(content, shaped.width) + c.def->offset;
}

namespace {

// The words are views into the caller's string, which must stay alive and unchanged while they are
// used. Runs of blanks yield no empty words.
std::vector<std::string_view> wordsOf(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t end = i;
    while (end < s.size() && s[end] != ' ') ++end;
    if (end > i) out.push_back(s.substr(i, end - i));
    i = end;
  }
  return out;
}

std::string joined(const std::vector<std::string_view>& words, size_t from, size_t to) {
  std::string out;
  for (size_t k = from; k < to; ++k) {
    if (k > from) out += ' ';
    out += words[k];
  }
  return out;
}

}  // namespace

// The two lines of a flowing text: as their own variables give them when those fit their
// boxes and hold the whole text; otherwise the whole text broken between words at the boxes'
// widths, in the largest font (quarter points, not below the layout's minimum) that holds it
// on the two lines.
void BandComposer::placeFlow(size_t first, size_t second, const BandDraft& band, Page& page) {
  const ControlLook& a = band.looks->controls[first];
  const ControlLook& b = band.looks->controls[second];
  std::string lineA, lineB;
  valueOf(a, band.values[first], lineA);
  valueOf(b, band.values[second], lineB);
  std::string whole = band.flows[first];
  // valueOf cleans both lines the same way; without this a control character would make the word
  // comparison below fail.
  sanitize(whole);
  const std::vector<std::string_view> words = wordsOf(whole);
  const int roomA = a.def->width - a.def->offset, roomB = b.def->width - b.def->offset;
  auto own = [&] {
    placeText(a, fonts_[first], lineA, band.x, band.y, page);
    placeText(b, fonts_[second], lineB, band.x, band.y, page);
  };
  // A box of natural width (negative) has no room to break against, and only left-justified lines
  // are reflowed; these cases keep their own two texts.
  if (words.empty() || a.def->width < 0 || b.def->width < 0 || a.def->justify != Justify::Left ||
      b.def->justify != Justify::Left) {
    return own();
  }
  std::vector<std::string_view> split = wordsOf(lineA);
  for (std::string_view w : wordsOf(lineB)) split.push_back(w);
  // Comparing words rather than strings ignores differences in blanks, and equality shows that the
  // two lines together hold the whole text.
  if (split == words && metrics_.shape(fonts_[first].id, lineA).width <= roomA &&
      metrics_.shape(fonts_[second].id, lineB).width <= roomB) {
    return own();
  }

  // Exactly one blank between words, which the index arithmetic over the advances below relies on.
  const std::string text = joined(words, 0, words.size());
  const double largest = std::max(fonts_[first].resolved.points, fonts_[second].resolved.points);
  // Capped at the starting size, so a 5 point font with a 6 point minimum is not enlarged: it gets
  // a single pass at 5.
  const double smallest =
      std::min<double>(a.def->flowMinSize > 0 ? a.def->flowMinSize : 6, largest);
  Font fa = fonts_[first], fb = fonts_[second];
  size_t cut = words.size();
  for (double size = largest;; size -= 0.25) {
    // Tries the minimum itself even when quarter steps miss it, and guarantees that the loop ends.
    if (size < smallest) size = smallest;
    fa = sized(fonts_[first], size);
    fb = sized(fonts_[second], size);
    // The longest run of words from the start that fits the first box.
    const ShapedText& shapedA = metrics_.shape(fa.id, text);
    size_t chars = 0, fitted = 0;
    int width = 0;
    // Advances are counted by character, not byte. For "uno dos", the first word takes indexes 0
    // to 2, the blank is 3 and the next word starts at 4. The blank is added after the width test,
    // so one at the break takes no room.
    for (size_t k = 0; k < words.size(); ++k) {
      const size_t end = chars + charCount(words[k]);
      for (size_t c = chars; c < end; ++c) width += shapedA.advances[c];
      if (width > roomA) break;
      fitted = k + 1;
      if (end < shapedA.advances.size()) width += shapedA.advances[end];  // the blank
      chars = end + 1;
    }
    // The first line takes at least one word even if it is too wide; placeText then trims it.
    cut = std::max<size_t>(fitted, 1);
    const std::string rest = joined(words, cut, words.size());
    if (metrics_.shape(fb.id, rest).width <= roomB || size <= smallest) break;
  }
  placeText(a, fa, joined(words, 0, cut), band.x, band.y, page);
  placeText(b, fb, joined(words, cut, words.size()), band.x, band.y, page);
}

BandComposer::Font BandComposer::sized(const Font& f, double points) {
  if (f.resolved.points == points) return f;
  ResolvedFont r = f.resolved;
  r.points = points;
  Font out;
  out.id = metrics_.fontId(r);
  out.resolved = metrics_.font(out.id);
  return out;
}

void BandComposer::place(const ControlLook& c, const Font& f, const BoundValue& value, int bx,
                         int by, Page& page) {
  const ReportControl& d = *c.def;
  switch (c.kind) {
    case ControlKind::Group:
    case ControlKind::Band:
      return;
    case ControlKind::Line: {
      int w = std::max(d.width, 0);
      // The line runs from corner to corner of the box, so zero height gives a horizontal line and
      // zero width a vertical one.
      page.lines.push_back(
          {bx + d.x, by + d.y, bx + d.x + w, by + d.y + std::max(d.height, 0), kLineThickness, 0});
      page.order.emplace_back(DrawKind::Line, static_cast<uint32_t>(page.lines.size() - 1));
      return;
    }
    case ControlKind::Image: {
      if (!c.image) return;
      page.images.push_back(
          {c.image, {bx + d.x, by + d.y, std::max(d.width, 0), std::max(d.height, 0)}});
      page.order.emplace_back(DrawKind::Image, static_cast<uint32_t>(page.images.size() - 1));
      return;
    }
    case ControlKind::Text:
    case ControlKind::Field:
      break;
  }
  valueOf(c, value, scratch_);
  if (d.fitMinSize > 0 && d.width >= 0 && !scratch_.empty()) {
    const int room = d.width - d.offset;
    Font smaller = f;
    // Each pass measures the previous size before stepping down. From 10 points with a minimum of
    // 9.5 it can reach 9.75 and then 9.5, which is used without being measured; placeText trims
    // any excess.
    for (double size = f.resolved.points - 0.25;
         size >= d.fitMinSize && metrics_.shape(smaller.id, scratch_).width > room; size -= 0.25) {
      smaller = sized(f, size);
    }
    return placeText(c, smaller, scratch_, bx, by, page);
  }
  placeText(c, f, scratch_, bx, by, page);
}

void BandComposer::placeText(const ControlLook& c, const Font& f, const std::string& text, int bx,
                             int by, Page& page) {
  const ReportControl& d = *c.def;
  if (text.empty()) return;
  const FontInfo& fi = metrics_.info(f.id);
  const ShapedText& shaped = metrics_.shape(f.id, text);
  const int natural = naturalWidth(c, f.id, shaped);
  Box box{bx + d.x, by + d.y, d.width >= 0 ? d.width : natural,
          d.height >= 0 ? d.height : fi.lineHeight};
  size_t n = shaped.advances.size();
  size_t from = 0, to = n;
  int width = shaped.width;
  int anchor = 0;
  TextAlign align = TextAlign::Left;
  int right = box.x + box.width;
  // Right-justified text loses characters from its start, other text from its end. With a 300 wide
  // box, no offset and four characters of 100, the first is dropped and the remaining 300 fit.
  if (d.justify == Justify::Right) {
    align = TextAlign::Right;
    anchor = right - d.offset;
    while (from < to && anchor - width < box.x) width -= shaped.advances[from++];
  } else {
    int start = box.x + d.offset;
    while (to > from && start + width > right) width -= shaped.advances[--to];
    if (d.justify == Justify::Center) {
      align = TextAlign::Center;
      anchor = box.x + box.width / 2;
      if (anchor - width / 2 < box.x) anchor = box.x + width / 2;
    } else {
      anchor = start;
    }
  }
  if (from >= to) return;
  if (anchor > right || anchor < box.x) return;

  // A reused run still holds an earlier page's data, so every field of TextRun that is read later
  // must be assigned below.
  if (textCount_ == page.texts.size()) page.texts.emplace_back();
  TextRun& run = page.texts[textCount_++];
  // charOffsets maps characters to byte positions and needs an entry past the last character,
  // since `to` can equal the character count.
  run.text.assign(text, shaped.charOffsets[from],
                  shaped.charOffsets[to] - shaped.charOffsets[from]);
  run.font = f.resolved;
  run.x = anchor;
  run.baseline = box.y + fi.ascent;
  run.align = align;
  run.clip = box;
  // A box lower than the font's line does not cut the glyphs' height; the width still clips.
  run.clip.height = std::max(box.height, fi.lineHeight);
  run.advances.assign(shaped.advances.begin() + static_cast<std::ptrdiff_t>(from),
                      shaped.advances.begin() + static_cast<std::ptrdiff_t>(to));
  metrics_.runGlyphs(shaped, from, to, run.glyphs);
  run.width = width;
  page.order.emplace_back(DrawKind::Text, static_cast<uint32_t>(textCount_ - 1));
}

}  // namespace ech31
