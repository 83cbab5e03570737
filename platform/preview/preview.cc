/*
 * Passes the prepared pages to the concrete preview and journals the page count with the answer.
 */
#include "platform/preview/preview.h"

#include "platform/journal/journal.h"

namespace ech31 {

void Preview::setOption(int which, bool on) {
  if (which >= 0 && which < 2) options_[which] = on;
}

uint8_t Preview::display(int, int, int, int) {
  // Stands in when display() runs before prepare() or after release().
  static const Queue<QPREVIEWEntry> none;
  const Queue<QPREVIEWEntry>& pages = pages_ ? *pages_ : none;
  uint8_t answer = doDisplay(pages);
  journal().event("preview.display", {{"pages", pages.count()}, {"answer", answer ? 1 : 0}});
  return answer;
}

}  // namespace ech31
