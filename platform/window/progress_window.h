// The progress window: created from its stored layout, shown by open(), updated by texts,
// caption and redraw, released at the end of the run. Display only: it never reads input and
// cannot stop the run. Each call is journaled (window.*, control.*); the thermometer is
// bound to a byte the owner keeps alive until release, and redraw() shows its value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/window/window_layout.h"

namespace ech31 {

class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  void open();
  void setText(std::string_view control, std::string_view text);  // "?PROGRESS:PCTTEXT"
  void setCaption(std::string_view text);
  // Sets the bound thermometer value through the window (journaled as control.value).
  void setThermometer(uint8_t value);
  void redraw();
  void release();  // removes the window from the screen; further calls do nothing

 protected:
  ProgressWindow(const WindowLayout& layout, uint8_t* thermometer)
      : layout_(layout), thermometer_(thermometer) {}
  virtual void doOpen() = 0;
  virtual void doText(std::string_view control, std::string_view text) = 0;
  virtual void doCaption(std::string_view text) = 0;
  virtual void doRedraw(uint8_t thermometer) = 0;
  virtual void doRelease() = 0;
  const WindowLayout& layout_;
  uint8_t* thermometer_;
  bool released_ = false;
};

class WindowFactory {
 public:
  virtual ~WindowFactory() = default;
  // `layout` and `thermometer` must outlive the window.
  virtual std::unique_ptr<ProgressWindow> create(const WindowLayout& layout,
                                                 uint8_t* thermometer) = 0;
};

std::unique_ptr<WindowFactory> makeConsoleWindows();  // one-line bar on a terminal (stderr)
std::unique_ptr<WindowFactory> makeSilentWindows();   // journals only

}  // namespace ech31
