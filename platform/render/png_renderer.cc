#include "platform/render/png_renderer.h"

#include <cairo.h>

#include <cmath>

#include "platform/fonts/font_metrics.h"
#include "platform/render/cairo_draw.h"

namespace ech31 {

std::string renderPng(const Page& page, const std::string& path, double dpi) {
  if (!(dpi > 0 && dpi <= 1200)) return "Resolución no válida para la imagen de la página";
  int w = static_cast<int>(std::lround(page.width * dpi / 1000.0));
  int h = static_cast<int>(std::lround(page.height * dpi / 1000.0));
  if (w <= 0 || h <= 0) return "La página no tiene tamaño";
  thread_local FontMetrics metrics;
  CairoPainter painter(metrics);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, dpi / 1000.0, dpi / 1000.0);
  painter.draw(cr, page);
  cairo_destroy(cr);
  cairo_status_t st = cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS) {
    return "No se pudo escribir la imagen " + path + ": " + cairo_status_to_string(st);
  }
  return {};
}

}  // namespace ech31
