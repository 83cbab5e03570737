// Message boxes: a text, a caption, a stock icon and an OK button. `show` returns when the
// user has closed the box (the console asks for Enter; the silent box returns at once).
// Every call is journaled ("message") before it is shown.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace ech31 {

// The stock icons a box may name (the system's numbers).
inline constexpr int kIconNone = 0;
inline constexpr int kIconHand = 32513;
inline constexpr int kIconQuestion = 32514;
inline constexpr int kIconExclamation = 32515;
inline constexpr int kIconInformation = 32516;

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  void show(std::string_view text, std::string_view caption, int icon);

 protected:
  virtual void doShow(std::string_view text, std::string_view caption, int icon) = 0;
};

std::unique_ptr<MessageBox> makeConsoleMessageBox();  // prints to stderr, waits for Enter
std::unique_ptr<MessageBox> makeSilentMessageBox();   // prints to stderr, does not wait

}  // namespace ech31
