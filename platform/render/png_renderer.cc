/*
 * Turns a page into pixels in memory through cairo and, on request, writes those pixels to a PNG
 * file. renderPng calls rasterizePage first and then wraps the finished buffer in a second surface
 * for the encoder, so both outputs come from one drawing path. The surfaces borrow the raster's
 * vector, which must not be resized until they are destroyed.
 */
#include "platform/render/png_renderer.h"

#include <cairo.h>

#include <cmath>

#include "platform/fonts/font_metrics.h"
#include "platform/render/cairo_draw.h"

namespace ech31 {

std::string rasterizePage(const Page& page, double dpi, PageRaster& out) {
  // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
  if (!(dpi > 0 && dpi <= 1200)) return "Resolución no válida para la página";
  // Page units are thousandths of an inch: a width of 8268 at 96 dpi gives 793.7, rounded to 794
  // pixels.
  int w = static_cast<int>(std::lround(page.width * dpi / 1000.0));
  int h = static_cast<int>(std::lround(page.height * dpi / 1000.0));
  if (w <= 0 || h <= 0) return "La página no tiene tamaño";
  thread_local FontMetrics metrics;
  CairoPainter painter(metrics);
  out.width = w;
  out.height = h;
  out.stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
  out.pixels.assign(static_cast<size_t>(out.stride) * h, 0);
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(out.pixels.data(), CAIRO_FORMAT_RGB24, w, h, out.stride);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, dpi / 1000.0, dpi / 1000.0);
  painter.draw(cr, page);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  // The status has to be read while the surface still exists.
  cairo_status_t st = cairo_surface_status(s);
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS)
    return std::string("No se pudo dibujar la página: ") + cairo_status_to_string(st);
  // RGB24 leaves the top byte undefined: opaque for whoever shows it.
  for (int y = 0; y < h; ++y) {
    auto* row =
        reinterpret_cast<uint32_t*>(out.pixels.data() + static_cast<size_t>(y) * out.stride);
    for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
  }
  return {};
}

std::string renderPng(const Page& page, const std::string& path, double dpi) {
  PageRaster raster;
  if (std::string e = rasterizePage(page, dpi, raster); !e.empty()) return e;
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      raster.pixels.data(), CAIRO_FORMAT_RGB24, raster.width, raster.height, raster.stride);
  cairo_status_t st = cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS) {
    return "No se pudo escribir la imagen " + path + ": " + cairo_status_to_string(st);
  }
  return {};
}

}  // namespace ech31
