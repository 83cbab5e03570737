/*
 * Turns a page image file into the page model that the preview draws. readPageImage() loads the
 * whole file, has readWmf() parse it and passes the records to pageFromWmf(), which copies
 * pictures, lines and texts in that order. Each text goes through fontOf() and alignOf(). Failures
 * come back as messages, and no state is kept between calls.
 */
#include "platform/desktop/page_raster.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/fonts/font_metrics.h"

namespace ech31 {
namespace {

ResolvedFont fontOf(const WmfText& t) {
  FontSpec wanted;
  wanted.face = t.font.face;
  // Heights are in thousandths of an inch and may be negative, hence abs(). A height of 135 gives
  // 9.72 points: the font is resolved at size 10, then its points are set to 9.75.
  double points = std::abs(t.font.height) * 72.0 / 1000.0;
  wanted.size = std::max(1, static_cast<int>(std::lround(points)));
  wanted.weight = t.font.weight > 0 ? t.font.weight : 400;
  wanted.italic = t.font.italic;
  wanted.color = static_cast<int>(t.color & 0xFFFFFF);
  ResolvedFont f = resolveFont(wanted, FontSpec{});
  // The file keeps the height rounded to a thousandth of an inch: back to the quarter point.
  if (points > 0) f.points = std::round(points * 4) / 4;
  return f;
}

TextAlign alignOf(uint16_t align) {
  // Both bits are compared together because centre (0x06) includes the bit of right (0x02).
  switch (align & 0x06) {
    case 0x02:
      return TextAlign::Right;
    case 0x06:
      return TextAlign::Center;
    default:
      return TextAlign::Left;
  }
}

}  // namespace

Page pageFromWmf(const WmfFile& file) {
  Page page;
  page.width = file.right - file.left;
  page.height = file.bottom - file.top;
  for (const WmfBitmap& b : file.bitmaps) {
    if (b.rgb.empty() || b.sourceWidth <= 0 || b.sourceHeight <= 0) continue;
    auto image = std::make_shared<Image>();
    image->width = b.sourceWidth;
    image->height = b.sourceHeight;
    image->rgb = b.rgb;
    page.images.push_back({std::move(image), Box{b.x, b.y, b.width, b.height}});
  }
  for (const WmfLine& l : file.lines) {
    page.lines.push_back({l.x1, l.y1, l.x2, l.y2, l.width > 0 ? l.width : 7, l.color});
  }
  for (const WmfText& t : file.texts) {
    TextRun run;
    run.text = t.text;
    run.font = fontOf(t);
    run.x = t.x;
    run.baseline = t.y;
    run.align = alignOf(t.align);
    // Bit 0x04 marks a text clipped to its own rectangle; others may reach the whole page.
    if (t.options & 0x04) {
      run.clip = Box{t.left, t.top, t.right - t.left, t.bottom - t.top};
    } else {
      run.clip = Box{0, 0, page.width, page.height};
    }
    run.advances = t.advances;
    for (int a : t.advances) run.width += a;
    page.texts.push_back(std::move(run));
  }
  return page;
}

std::string readPageImage(const std::string& path, Page& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "No se puede abrir la página " + path;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return "No se pudo leer la página " + path;
  WmfFile file;
  if (std::string e = readWmf(bytes, file); !e.empty()) {
    return "La página " + path + " no se puede mostrar: " + e;
  }
  out = pageFromWmf(file);
  // By now `out` is already overwritten, unlike on the earlier failures.
  if (out.width <= 0 || out.height <= 0) return "La página " + path + " no tiene tamaño";
  return {};
}

}  // namespace ech31
