// A font as a layout asks for it (FontSpec: what it leaves out comes from the report's default)
// and as the metrics resolved it for drawing (ResolvedFont). Plain values.
#pragma once

#include <cstdint>
#include <string>

namespace ech31 {

struct FontSpec {
  std::string face;  // empty: the default font's
  int size = 0;      // points; 0: the default's
  int weight = 0;    // 400 regular, 700 bold; 0: the default's
  bool italic = false;
  int color = -1;  // 0x00RRGGBB; -1: black
};

struct ResolvedFont {
  std::string family;     // the face actually used (after mapping): "Liberation Serif", ...
  std::string requested;  // the face the layout asked for: "Times New Roman", ...
  double points = 9;
  int weight = 400;
  bool italic = false;
  bool fixedPitch = false;
  uint32_t color = 0;  // 0x00RRGGBB
};

}  // namespace ech31
