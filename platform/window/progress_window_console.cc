/*
 * Draws the progress window as one terminal line that is rewritten in place. Texts and captions
 * are only stored when they arrive; open and redraw compose the line through progressLine and
 * print it.
 */
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/window/console_terminal.h"
#include "platform/window/progress_window.h"

namespace ech31 {
namespace {

// Draws itself on stderr only when stderr is a terminal; otherwise it only journals (through
// the base class).
class ConsoleProgressWindow : public ProgressWindow {
 public:
  ConsoleProgressWindow(const WindowLayout& layout, uint8_t* thermometer)
      : ProgressWindow(layout, thermometer), live_(isatty(STDERR_FILENO)) {
    caption_ = layout.caption;
  }
  // Clears the line if the owner drops an open window without release(); after a release, shown_
  // is false and nothing is printed.
  ~ConsoleProgressWindow() override { doRelease(); }

 protected:
  void doOpen() override {
    shown_ = true;
    draw();
  }
  void doText(std::string_view control, std::string_view text) override {
    if (control == "?PROGRESS:USERSTRING") user_ = text;
    if (control == "?PROGRESS:PCTTEXT") pct_ = text;
  }
  void doCaption(std::string_view text) override { caption_ = text; }
  void doRedraw(uint8_t thermometer) override {
    value_ = thermometer;
    draw();
  }
  void doRelease() override {
    if (shown_ && live_) {
      // Returns to the first column and erases the line, so later output starts on a clean one.
      std::fputs("\r\033[K", stderr);
      std::fflush(stderr);
    }
    shown_ = false;
  }

 private:
  void draw() {
    if (!shown_ || !live_) return;
    std::string line = progressLine(caption_, user_, value_, pct_);
    // Erasing first keeps the tail of a longer earlier line from showing. No newline is written,
    // so the next draw lands on the same line.
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
  }
  bool live_;
  bool shown_ = false;
  std::string caption_, user_, pct_;
  uint8_t value_ = 0;
};

class ConsoleWindows : public WindowFactory {
 public:
  std::unique_ptr<ProgressWindow> create(const WindowLayout& layout,
                                         uint8_t* thermometer) override {
    return std::make_unique<ConsoleProgressWindow>(layout, thermometer);
  }
};

}  // namespace

std::string progressLine(const std::string& caption, const std::string& userText, uint8_t value,
                         const std::string& percentText, int barWidth) {
  // Capping at 100 keeps barWidth - filled from going negative, which would ask std::string for a
  // huge length.
  int v = value > 100 ? 100 : value;
  // Multiplies before dividing to keep the fraction: width 20 at 47 gives 940 / 100 = 9 marks.
  int filled = barWidth * v / 100;
  std::string bar = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]";
  std::string out;
  // Drops leading blanks and skips blank parts, so an empty user text leaves no double gap between
  // its neighbours.
  auto add = [&out](const std::string& part) {
    size_t b = part.find_first_not_of(' ');
    if (b == std::string::npos) return;
    if (!out.empty()) out += "  ";
    out += part.substr(b);
  };
  add(caption);
  add(userText);
  add(bar);
  add(percentText);
  return out;
}

std::unique_ptr<WindowFactory> makeConsoleWindows() {
  return std::make_unique<ConsoleWindows>();
}

}  // namespace ech31
