/*
 * Shows a message box as a line of text on stderr and holds the program until the user presses
 * Enter. The formatting and terminal check are free functions.
 */
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/window/console_terminal.h"
#include "platform/window/message_box.h"

namespace ech31 {
namespace {

class ConsoleMessageBox : public MessageBox {
 protected:
  void doShow(std::string_view text, std::string_view caption, int) override {
    std::fprintf(stderr, "%s\n", formatMessageBox(std::string(text), std::string(caption)).c_str());
    // With either stream redirected, nobody could see the prompt or answer it, so the call returns
    // without waiting.
    if (!interactiveTerminal()) return;
    std::fprintf(stderr, "Pulse Enter para continuar...");
    std::fflush(stderr);
    int c;
    // Reads the whole line, so extra characters typed before Enter are not left for a later read.
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
  }
};

}  // namespace

std::string formatMessageBox(const std::string& text, const std::string& caption) {
  if (caption.empty()) return text;
  return "[" + caption + "] " + text;
}

bool interactiveTerminal() {
  return isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

std::unique_ptr<MessageBox> makeConsoleMessageBox() {
  return std::make_unique<ConsoleMessageBox>();
}

}  // namespace ech31
