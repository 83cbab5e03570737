/*
 * Gives all boxes one entry point: show records the three arguments, then hands them unchanged to
 * the subclass's doShow.
 */
#include "platform/window/message_box.h"

#include "platform/journal/journal.h"

namespace ech31 {

void MessageBox::show(std::string_view text, std::string_view caption, int icon) {
  journal().event("message", {{"text", std::string(text)},
                              {"caption", std::string(caption)},
                              {"icon", icon}});
  doShow(text, caption, icon);
}

}  // namespace ech31
