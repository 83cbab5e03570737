// A small page shared by the metafile tests: two Spanish texts, a line and a 2x2 picture.
#pragma once

#include <memory>

#include "platform/render/page.h"

namespace ech31::testing {

inline TextRun wmfTestText(const std::string& text, int x, int baseline,
                           TextAlign align = TextAlign::Left) {
  TextRun t;
  t.text = text;
  t.font.family = "Liberation Serif";
  t.font.requested = "Times New Roman";
  t.font.points = 12;
  t.x = x;
  t.baseline = baseline;
  t.align = align;
  // Left, top, width and height: x 1000 and baseline 1500 give 990, 1300, 4000 and 260.
  t.clip = {x - 10, baseline - 200, 4000, 260};
  int chars = 0;
  // Counts characters by passing over UTF-8 continuation bytes: "Año" has 4 bytes and counts 3.
  // The advances must match this count, or the writer spaces the letters anew.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  t.advances.assign(chars, 90);
  t.width = 90 * chars;
  return t;
}

inline std::shared_ptr<Image> wmfTestImage() {
  auto img = std::make_shared<Image>();
  img->width = 2;
  img->height = 2;
  // red, green / blue, white
  img->rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  return img;
}

inline Page wmfTestPage() {
  Page p;
  p.number = 1;
  p.texts.push_back(wmfTestText("COMPROBANTE DE INGRESO", 1000, 1000));
  p.texts.push_back(wmfTestText("Año: señor Muñoz pagó 1.500 €", 1000, 1500));
  Line l;
  l.x1 = 500;
  l.y1 = 2000;
  l.x2 = 8000;
  l.y2 = 2000;
  p.lines.push_back(l);
  p.images.push_back({wmfTestImage(), {646, 83, 1073, 792}});
  // Pairs of a kind and an index into that kind's list, in drawing order; the picture comes first,
  // so the texts and the line go over it.
  p.order = {{DrawKind::Image, 0}, {DrawKind::Text, 0}, {DrawKind::Text, 1}, {DrawKind::Line, 0}};
  return p;
}

}  // namespace ech31::testing
