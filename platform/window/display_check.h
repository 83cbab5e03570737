// Whether this process could show windows, asked of the display alone, without Qt (the
// program asks it before it loads the desktop module). Safe from any thread.
#pragma once

#include "data/status.h"

namespace ech31 {

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool displayAvailable();

// Ok when windows can be shown: QT_QPA_PLATFORM names a platform, WAYLAND_DISPLAY a display,
// or the X display of DISPLAY answers; otherwise a kWindowError saying why not, in Spanish.
Status checkDisplay();

}  // namespace ech31
