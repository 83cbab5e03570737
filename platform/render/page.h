// A drawn page: the display list every renderer (PDF, PNG, Windows Metafile) draws from.
//
// Units are thousandths of an inch from the paper's top-left corner. Text runs are already
// laid out by the report engine: the engine measured them with our font metrics, cut them at
// their box, and gives each character's advance, so every renderer places and clips text
// exactly alike. A Page owns its data; images are shared between pages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fonts/requested_font.h"
#include "platform/fonts/run_glyph.h"

namespace ech31 {

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

enum class TextAlign { Left, Right, Center };

struct TextRun {
  std::string text;  // UTF-8, already cut to what is shown
  ResolvedFont font;
  int x = 0;         // start of the text (left edge for Left, right for Right...)
  int baseline = 0;  // y of the baseline
  TextAlign align = TextAlign::Left;
  Box clip;                   // the control's box: nothing is drawn outside it
  std::vector<int> advances;  // per character, thousandths of an inch (sum = width)
  int width = 0;
  std::vector<RunGlyph> glyphs;  // in text order; x relative to the run's left edge
};

struct Line {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int thickness = 7;  // thousandths of an inch (thin: 0.5 pt)
  uint32_t color = 0;
};

// A decoded picture: 8-bit RGB rows top-down. `jpeg` keeps the original file when it was a
// JPEG (a PDF can embed it as is).
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
  std::string jpeg;
  std::string sourcePath;
};

struct ImageDraw {
  std::shared_ptr<const Image> image;
  Box box;  // the picture is scaled to fill the box
};

// What one entry of a page's drawing order draws: Page::texts, Page::lines or Page::images.
enum class DrawKind : uint8_t { Text = 0, Line = 1, Image = 2 };

struct Page {
  int number = 0;  // 1-based
  int width = 8500, height = 11000;
  std::vector<TextRun> texts;
  std::vector<Line> lines;
  std::vector<ImageDraw> images;
  // Drawing order across kinds: each entry is (kind, index into that kind's list).
  std::vector<std::pair<DrawKind, uint32_t>> order;
};

// Calls draw(kind, index) for what `page` draws, in its order; a page without one draws its
// pictures, then its lines, then its texts. Entries that name no element (an unknown kind, an
// index past the end) are skipped, so `draw` may index the lists unchecked.
void forEachDrawing(const Page& page, const std::function<void(DrawKind, uint32_t)>& draw);

}  // namespace ech31
