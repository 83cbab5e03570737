// Draws a Page onto a cairo context: the one drawing routine behind the PDF and PNG
// renderers, so both show exactly what the engine laid out.
//
// The caller sets the context's transformation so that user units are thousandths of an
// inch. Text is drawn glyph by glyph at the engine's advances, clipped to each run's box,
// with the text kept alongside the glyphs (a PDF stays searchable). Images are scaled to
// fill their box; a JPEG source is handed to cairo as is, so a PDF embeds the original once.
//
// Threading: a CairoPainter is used by one thread at a time.
#pragma once

#include <cairo.h>

#include <memory>
#include <unordered_map>

#include "platform/fonts/font_metrics.h"
#include "platform/render/page.h"

namespace ech31 {

class CairoPainter {
 public:
  explicit CairoPainter(FontMetrics& metrics) : metrics_(metrics) {}
  ~CairoPainter();
  CairoPainter(const CairoPainter&) = delete;
  CairoPainter& operator=(const CairoPainter&) = delete;

  void draw(cairo_t* cr, const Page& page);

 private:
  void drawText(cairo_t* cr, const TextRun& run);
  void drawLine(cairo_t* cr, const Line& line);
  void drawImage(cairo_t* cr, const ImageDraw& image);
  cairo_surface_t* surfaceFor(const std::shared_ptr<const Image>& image);

  FontMetrics& metrics_;
  struct Held {
    std::shared_ptr<const Image> image;
    cairo_surface_t* surface = nullptr;
  };
  std::unordered_map<const Image*, Held> images_;
  uint64_t imagesMade_ = 0;  // names each picture's surface uniquely within the document
};

}  // namespace ech31
