/*
 * Puts a released check and a journal entry around each call to a progress window and leaves the
 * drawing to the do... methods of the derived window. setThermometer draws nothing itself: it
 * writes the owner's byte, and the next redraw passes that value on.
 */
#include "platform/window/progress_window.h"

#include "platform/journal/journal.h"

namespace ech31 {

// Every call of a receipt reaches the window: without a journal nothing is built for it.
#define ECH31_JOURNAL(...)                     \
  do {                                         \
    if (Journal& j = journal(); j.enabled()) { \
      j.event(__VA_ARGS__);                    \
    }                                          \
  } while (false)

void ProgressWindow::open() {
  if (released_) return;
  ECH31_JOURNAL("window.open", {{"window", layout_.name}});
  doOpen();
}

void ProgressWindow::setText(std::string_view control, std::string_view text) {
  if (released_) return;
  ECH31_JOURNAL("control.text", {{"control", std::string(control)}, {"text", std::string(text)}});
  doText(control, text);
}

void ProgressWindow::setCaption(std::string_view text) {
  if (released_) return;
  ECH31_JOURNAL("window.caption", {{"window", layout_.name}, {"text", std::string(text)}});
  doCaption(text);
}

void ProgressWindow::setThermometer(uint8_t value) {
  // After release the owner may have dropped the byte, so this check must stay ahead of the write.
  if (released_) return;
  *thermometer_ = value;
  ECH31_JOURNAL("control.value", {{"control", "?PROGRESS:THERMOMETER"}, {"value", value}});
}

void ProgressWindow::redraw() {
  if (released_) return;
  ECH31_JOURNAL("window.redraw", {{"window", layout_.name}});
  doRedraw(*thermometer_);
}

void ProgressWindow::release() {
  if (released_) return;
  // Set before doRelease, so that a second release or a late call returns at once and journals
  // nothing.
  released_ = true;
  ECH31_JOURNAL("window.close", {{"window", layout_.name}});
  doRelease();
}

#undef ECH31_JOURNAL

}  // namespace ech31
