/*
 * Fills the module's table with the Qt definitions and returns it through one C symbol, which a
 * loader can look up by its plain name.
 */
#include "platform/desktop/desktop.h"
#include "platform/desktop/desktop_calls.h"
#include "platform/preview/window_preview.h"

extern "C" const ech31::DesktopCalls* ech31DesktopCalls() {
  // Filled once, on the first call; `version` keeps the default from the struct.
  static const ech31::DesktopCalls calls = [] {
    ech31::DesktopCalls c;
    c.checkDesktop = &ech31::checkDesktop;
    c.startDesktop = &ech31::startDesktop;
    c.makeWindowMessageBox = &ech31::makeWindowMessageBox;
    c.makeWindowProgress = &ech31::makeWindowProgress;
    c.makeWindowPreviews = &ech31::makeWindowPreviews;
    c.askDeviceInWindow = &ech31::askDeviceInWindow;
    c.runHostWindow = &ech31::runHostWindow;
    c.runBesideWindows = &ech31::runBesideWindows;
    return c;
  }();
  return &calls;
}
