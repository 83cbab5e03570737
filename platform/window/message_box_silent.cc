/*
 * Prints the message to stderr in the same format as the console box, ignoring the icon, and
 * returns without reading input, so unattended runs never block.
 */
#include <cstdio>
#include <string>

#include "platform/window/console_terminal.h"
#include "platform/window/message_box.h"

namespace ech31 {
namespace {

class SilentMessageBox : public MessageBox {
 protected:
  void doShow(std::string_view text, std::string_view caption, int) override {
    std::fprintf(stderr, "%s\n", formatMessageBox(std::string(text), std::string(caption)).c_str());
  }
};

}  // namespace

std::unique_ptr<MessageBox> makeSilentMessageBox() {
  return std::make_unique<SilentMessageBox>();
}

}  // namespace ech31
