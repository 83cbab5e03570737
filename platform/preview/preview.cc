#include "platform/preview/preview.h"

#include "platform/journal/journal.h"

namespace ech31 {

void Preview::setOption(int which, bool on) {
  if (which >= 0 && which < 2) options_[which] = on;
}

uint8_t Preview::display(int, int, int, int) {
  uint8_t answer = doDisplay(pages_);
  journal().event("preview.display", {{"pages", pages_.size()}, {"answer", answer ? 1 : 0}});
  return answer;
}

}  // namespace ech31
