/*
 * Provides a progress window with nothing on screen. The base class still journals each call and
 * keeps the bound thermometer byte and released state, so a run leaves the same window events as
 * with a visible one.
 */
#include "platform/window/progress_window.h"

namespace ech31 {
namespace {

class SilentProgressWindow : public ProgressWindow {
 public:
  SilentProgressWindow(const WindowLayout& layout, uint8_t* thermometer)
      : ProgressWindow(layout, thermometer) {}

 protected:
  void doOpen() override {}
  void doText(std::string_view, std::string_view) override {}
  void doCaption(std::string_view) override {}
  void doRedraw(uint8_t) override {}
  void doRelease() override {}
};

// Ignores where output goes: unlike the console factory's windows, these never check for a
// terminal.
class SilentWindows : public WindowFactory {
 public:
  std::unique_ptr<ProgressWindow> create(const WindowLayout& layout,
                                         uint8_t* thermometer) override {
    return std::make_unique<SilentProgressWindow>(layout, thermometer);
  }
};

}  // namespace

std::unique_ptr<WindowFactory> makeSilentWindows() {
  return std::make_unique<SilentWindows>();
}

}  // namespace ech31
