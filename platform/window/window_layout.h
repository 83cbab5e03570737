// A stored window layout (dialog units): caption, size and controls.
#pragma once

#include <string>
#include <vector>

namespace ech31 {

struct WindowControl {
  int number = 0;
  std::string name;  // "?PROGRESS:THERMOMETER"
  std::string kind;  // "progress", "text", "button"
  int x = 0, y = 0, width = 0, height = 0;
  std::string attributes;  // "range 0 to 100", "centred", ...
  std::string text;        // stored text or caption
};

struct WindowLayout {
  std::string name;     // "ProgressWindow"
  std::string caption;  // "Report Progress..."
  int width = 0, height = 0;
  bool centred = true;
  std::vector<WindowControl> controls;
};

}  // namespace ech31
