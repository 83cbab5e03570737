// Paper and body of a report page in the orientation in force.
//
// Portrait: as stored. Landscape: the paper turns (11000 x 8500) and the body keeps its left
// and top margins and its distances to the right and bottom edges, so it becomes 8000 high
// (with the stored layout): the 5125-high detail band then fits once per page. Bands keep
// their size; nothing is scaled.
#pragma once

#include <algorithm>

#include "platform/report/report_layout.h"

namespace ech31 {

struct Geometry {
  int paperWidth = 0, paperHeight = 0;
  int bodyX = 0, bodyY = 0, bodyWidth = 0, bodyHeight = 0;
};

inline Geometry pageGeometry(const ReportLayout& l, bool landscape) {
  Geometry g{l.paperWidth, l.paperHeight, l.bodyX, l.bodyY, l.bodyWidth, l.bodyHeight};
  if (landscape == (l.paperWidth > l.paperHeight)) return g;
  std::swap(g.paperWidth, g.paperHeight);
  int rightMargin = l.paperWidth - l.bodyX - l.bodyWidth;
  int bottomMargin = l.paperHeight - l.bodyY - l.bodyHeight;
  g.bodyWidth = std::max(0, g.paperWidth - l.bodyX - rightMargin);
  g.bodyHeight = std::max(0, g.paperHeight - l.bodyY - bottomMargin);
  return g;
}

}  // namespace ech31
