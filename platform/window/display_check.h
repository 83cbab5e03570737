// Whether this process could show windows, asked of the display alone, without Qt (the
// program asks it before it loads the desktop module). Safe from any thread.
#pragma once

#include <string>

namespace ech31 {

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool displayAvailable();

// "" when windows can be shown: QT_QPA_PLATFORM names a platform, WAYLAND_DISPLAY a display,
// or the X display of DISPLAY answers; otherwise why not, in Spanish.
std::string displayProblem();

}  // namespace ech31
