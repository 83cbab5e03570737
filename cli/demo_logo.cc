#include "cli/demo_logo.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/files/posix_writes.h"

namespace ech31::cli {

std::string writeDemoLogo(const std::string& path) {
  const int w = 480, h = 240;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  // A rounded badge with two mountains and a sun: the mark of the demo company.
  const double x = 16, y = 16, s = 208, r = 28;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + s - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + s - r, y + s - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + s - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.05, 0.33, 0.25);
  cairo_fill(cr);
  cairo_arc(cr, x + 150, y + 62, 24, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 0.98, 0.77, 0.18);
  cairo_fill(cr);
  cairo_move_to(cr, x + 14, y + 176);
  cairo_line_to(cr, x + 78, y + 74);
  cairo_line_to(cr, x + 120, y + 140);
  cairo_line_to(cr, x + 146, y + 104);
  cairo_line_to(cr, x + 194, y + 176);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.93, 0.96, 0.94);
  cairo_fill(cr);

  cairo_set_source_rgb(cr, 0.05, 0.33, 0.25);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 46);
  cairo_move_to(cr, 244, 112);
  cairo_show_text(cr, "ANDINAS");
  cairo_set_font_size(cr, 24);
  cairo_move_to(cr, 246, 150);
  cairo_show_text(cr, "Distribuciones");
  cairo_set_line_width(cr, 4);
  cairo_move_to(cr, 246, 168);
  cairo_line_to(cr, 460, 168);
  cairo_stroke(cr);

  cairo_destroy(cr);
  // Written aside (a new file with a random name) and renamed: a run reading the logo
  // meanwhile (demos of several databases may share it) never sees half a file.
  std::string aside;
  int fd = makeTempBeside(path, aside);
  cairo_status_t st = CAIRO_STATUS_WRITE_ERROR;
  if (fd >= 0) {
    st = cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
          const int out = *static_cast<int*>(closure);
          return writeAll(out, std::string_view(reinterpret_cast<const char*>(data), length)) == 0
                     ? CAIRO_STATUS_SUCCESS
                     : CAIRO_STATUS_WRITE_ERROR;
        },
        &fd);
    if (::close(fd) != 0 && st == CAIRO_STATUS_SUCCESS) st = CAIRO_STATUS_WRITE_ERROR;
    if (st == CAIRO_STATUS_SUCCESS && std::rename(aside.c_str(), path.c_str()) != 0) {
      st = CAIRO_STATUS_WRITE_ERROR;
    }
    if (st != CAIRO_STATUS_SUCCESS) std::remove(aside.c_str());
  }
  cairo_surface_destroy(surface);
  // The text drew through fontconfig; the demo draws nothing else, so its caches can go.
  cairo_debug_reset_static_data();
  FcFini();
  if (st != CAIRO_STATUS_SUCCESS) {
    return "no se pudo escribir el logo " + path + ": " + cairo_status_to_string(st);
  }
  return {};
}

}  // namespace ech31::cli
