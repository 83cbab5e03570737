/*
 * Wraps the drawing hooks of a progress window: each public call stops if the window was released,
 * writes its journal event and then calls the subclass. Only setThermometer has no hook.
 */
#include "platform/window/progress_window.h"

#include "platform/journal/journal.h"

namespace ech31 {

void ProgressWindow::open() {
  if (released_) return;
  journal().event("window.open", {{"window", layout_.name}});
  doOpen();
}

void ProgressWindow::setText(std::string_view control, std::string_view text) {
  if (released_) return;
  journal().event("control.text", {{"control", std::string(control)}, {"text", std::string(text)}});
  doText(control, text);
}

void ProgressWindow::setCaption(std::string_view text) {
  if (released_) return;
  journal().event("window.caption", {{"window", layout_.name}, {"text", std::string(text)}});
  doCaption(text);
}

// Stores and journals the value without drawing; the screen follows at the next redraw.
void ProgressWindow::setThermometer(uint8_t value) {
  if (released_) return;
  *thermometer_ = value;
  journal().event("control.value", {{"control", "?PROGRESS:THERMOMETER"}, {"value", value}});
}

void ProgressWindow::redraw() {
  if (released_) return;
  journal().event("window.redraw", {{"window", layout_.name}});
  doRedraw(*thermometer_);
}

void ProgressWindow::release() {
  if (released_) return;
  // Set before the hook runs, so a call arriving during doRelease already stops at the guard.
  released_ = true;
  journal().event("window.close", {{"window", layout_.name}});
  doRelease();
}

}  // namespace ech31
