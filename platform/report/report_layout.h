// A stored report layout: page, body, default font and bands of controls, all measures in
// thousandths of an inch. The engine reads it; it holds no code.
#pragma once

#include <string>
#include <vector>

#include "platform/fonts/requested_font.h"

namespace ech31 {

enum class Justify { Left, Right, Center };

struct ReportControl {
  int number = 0;        // position in the report: 1 grouping, 2 detail band, 3.. controls
  std::string name;      // "?LOC:N_CBTE", "?LOGO", "?String3", ...
  std::string kind;      // "text", "field", "line", "image", "band", "group"
  std::string text;      // fixed text (kind text)
  std::string variable;  // bound variable (kind field): "LOC:N_CBTE", "LOC:IMPUTACION[1]"
  std::string picture;   // "s20", "N21.2b", ...
  int x = 0, y = 0;
  int width = -1, height = -1;  // -1: natural
  FontSpec font;
  Justify justify = Justify::Left;
  int offset = 0;  // "left 4" / "right 20"
  // A text flowing over this field's box and the box of field `flowInto` (the next line):
  // see docs/report.md, "Flowing text". Empty: none.
  std::string flowVariable;
  int flowInto = 0;
  int flowMinSize = 6;  // points: the smallest the two lines' font may shrink to
  // Not 0: a text wider than the box is drawn in a smaller font (quarter points, down to this
  // size) before it is cut.
  int fitMinSize = 0;
};

struct ReportLayout {
  std::string name;  // "Report"
  int paperWidth = 8500, paperHeight = 11000;
  bool landscape = false;
  int bodyX = 271, bodyY = 479, bodyWidth = 7927, bodyHeight = 10500;
  FontSpec defaultFont;
  int bandX = 10, bandGap = 10, bandWidth = 7917, bandHeight = 5125;
  std::string groupVariable;            // "CIG:CNSCIG"
  std::vector<ReportControl> controls;  // numbered 1..n in order (1 group, 2 band)
};

}  // namespace ech31
