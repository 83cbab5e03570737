/*
 * Turns a laid-out page into cairo calls: draw() sets the font options, then passes each drawing
 * to the text, line or image method in the order forEachDrawing gives. Those methods save and
 * restore the context, so clip, colour and scale do not reach the next drawing. Picture surfaces
 * are kept between pages by surfaceFor() and released when no one else holds the picture or the
 * painter ends.
 */
#include "platform/render/cairo_draw.h"

#include <string>
#include <vector>

namespace ech31 {
namespace {

void setColor(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
}

// Also frees the unique id string, so whatever is passed here must come from new std::string.
void freeJpeg(void* data) {
  delete static_cast<std::string*>(data);
}

}  // namespace

CairoPainter::~CairoPainter() {
  for (auto& [key, held] : images_) cairo_surface_destroy(held.surface);
}

void CairoPainter::draw(cairo_t* cr, const Page& page) {
  // Without hinting, glyph shapes and advances are not rounded to device pixels. cairo copies the
  // options, so they can be destroyed at once.
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, fo);
  cairo_font_options_destroy(fo);
  forEachDrawing(page, [&](DrawKind kind, uint32_t i) {
    switch (kind) {
      case DrawKind::Text:
        return drawText(cr, page.texts[i]);
      case DrawKind::Line:
        return drawLine(cr, page.lines[i]);
      case DrawKind::Image:
        return drawImage(cr, page.images[i]);
    }
  });
}

void CairoPainter::drawText(cairo_t* cr, const TextRun& run) {
  if (run.text.empty()) return;
  int id = metrics_.fontId(run.font);
  const ShapedText& shaped = metrics_.shape(id, run.text);
  if (shaped.glyphs.empty()) return;
  // The offset uses the run's own width, not the shaped glyphs: x 5000 and width 1200 give 3800
  // for Right and 4400 for Center.
  double left = run.x;
  if (run.align == TextAlign::Right) left = run.x - run.width;
  if (run.align == TextAlign::Center) left = run.x - run.width / 2.0;

  cairo_save(cr);
  cairo_rectangle(cr, run.clip.x, run.clip.y, run.clip.width, run.clip.height);
  cairo_clip(cr);
  setColor(cr, run.font.color);

  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  size_t i = 0;
  const auto& gl = shaped.glyphs;
  while (i < gl.size()) {
    // Each pass takes a stretch of glyphs sharing a font, since cairo draws with one font at a
    // time. Its text ends where the next stretch begins.
    size_t end = i;
    while (end < gl.size() && gl[end].font == gl[i].font) ++end;
    uint32_t from = gl[i].byteOffset;
    uint32_t to = end < gl.size() ? gl[end].byteOffset : static_cast<uint32_t>(run.text.size());
    glyphs.clear();
    clusters.clear();
    // Neighbouring glyphs with the same byteOffset form one cluster. Offsets 0, 1, 1, 3 in a
    // 4-byte text give clusters of 1, 2 and 1 glyphs; the next loop gives them 1, 2 and 1 bytes,
    // adding up to the whole text as cairo requires.
    for (size_t k = i; k < end; ++k) {
      glyphs.push_back({gl[k].index, left + gl[k].x, run.baseline + gl[k].dy});
      if (k == i || gl[k].byteOffset != gl[k - 1].byteOffset) {
        clusters.push_back({0, 0});
      }
      clusters.back().num_glyphs++;
    }
    // Bytes of each cluster: up to the next cluster's start.
    size_t c = 0;
    for (size_t k = i; k < end; ++k) {
      if (k != i && gl[k].byteOffset == gl[k - 1].byteOffset) continue;
      uint32_t next = to;
      for (size_t j = k + 1; j < end; ++j) {
        if (gl[j].byteOffset != gl[k].byteOffset) {
          next = gl[j].byteOffset;
          break;
        }
      }
      clusters[c++].num_bytes =
          static_cast<int>(next > gl[k].byteOffset ? next - gl[k].byteOffset : 0);
    }
    auto* sf = static_cast<cairo_scaled_font_t*>(FontMetrics::scaledFont(gl[i].font));
    cairo_set_font_face(cr, cairo_scaled_font_get_font_face(sf));
    cairo_matrix_t fm;
    cairo_scaled_font_get_font_matrix(sf, &fm);
    cairo_set_font_matrix(cr, &fm);
    bool monotonic = true;
    for (size_t k = 1; k < end - i; ++k) {
      if (gl[i + k].byteOffset < gl[i + k - 1].byteOffset) monotonic = false;
    }
    // Clusters are passed in forward order, so they fit only when offsets never fall. Otherwise,
    // as with right-to-left text, the glyphs are drawn without their text.
    if (monotonic && to > from) {
      cairo_show_text_glyphs(cr, run.text.data() + from, static_cast<int>(to - from), glyphs.data(),
                             static_cast<int>(glyphs.size()), clusters.data(),
                             static_cast<int>(clusters.size()), cairo_text_cluster_flags_t(0));
    } else {
      cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
    i = end;
  }
  cairo_restore(cr);
}

void CairoPainter::drawLine(cairo_t* cr, const Line& line) {
  cairo_save(cr);
  setColor(cr, line.color);
  cairo_set_line_width(cr, line.thickness > 0 ? line.thickness : 7);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_move_to(cr, line.x1, line.y1);
  cairo_line_to(cr, line.x2, line.y2);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// The key is a raw address, which stays unambiguous because Held shares ownership: the address
// cannot be reused while its entry exists. A use count of 1 means only the cache still holds the
// picture.
cairo_surface_t* CairoPainter::surfaceFor(const std::shared_ptr<const Image>& image) {
  auto it = images_.find(image.get());
  if (it != images_.end()) return it->second.surface;
  // Pictures no page holds any more are let go, so a run with changing pictures stays flat.
  std::erase_if(images_, [](auto& entry) {
    if (entry.second.image.use_count() > 1) return false;
    cairo_surface_destroy(entry.second.surface);
    return true;
  });
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image->width, image->height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    const uint8_t* src = image->rgb.data() + static_cast<size_t>(y) * image->width * 3;
    for (int x = 0; x < image->width; ++x) {
      row[x] = 0xFF000000u | (uint32_t(src[3 * x]) << 16) | (uint32_t(src[3 * x + 1]) << 8) |
               src[3 * x + 2];
    }
  }
  cairo_surface_mark_dirty(s);
  if (!image->jpeg.empty()) {
    auto* copy = new std::string(image->jpeg);
    cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_JPEG,
                                reinterpret_cast<const unsigned char*>(copy->data()), copy->size(),
                                freeJpeg, copy);
  }
  // This id lets cairo recognise a picture drawn again and embed it once. The counter only rises,
  // so a new picture at a freed address still gets a new id.
  auto* id = new std::string("ech31-image-" + std::to_string(++imagesMade_));
  cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_UNIQUE_ID,
                              reinterpret_cast<const unsigned char*>(id->data()), id->size(),
                              freeJpeg, id);
  images_[image.get()] = Held{image, s};
  return s;
}

void CairoPainter::drawImage(cairo_t* cr, const ImageDraw& d) {
  // surfaceFor() copies width x height x 3 bytes without checking, so a shorter rgb buffer has to
  // be turned away here.
  if (!d.image || d.image->width <= 0 || d.image->height <= 0 || d.box.width <= 0 ||
      d.box.height <= 0 ||
      d.image->rgb.size() < static_cast<size_t>(d.image->width) * d.image->height * 3) {
    return;
  }
  cairo_surface_t* s = surfaceFor(d.image);
  cairo_save(cr);
  // The clip is set while coordinates are still page units. After scaling, one unit is one picture
  // pixel: a 400 x 100 picture in a 2000 x 1000 box is stretched 5 times across and 10 times down.
  cairo_rectangle(cr, d.box.x, d.box.y, d.box.width, d.box.height);
  cairo_clip(cr);
  cairo_translate(cr, d.box.x, d.box.y);
  cairo_scale(cr, double(d.box.width) / d.image->width, double(d.box.height) / d.image->height);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace ech31
