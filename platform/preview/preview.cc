/*
 * Wraps a subclass's doDisplay() with what previews share: the saved name is cleared before it,
 * the answer journaled after it, and saveDocumentAs() records a name only once the copy worked.
 */
#include "platform/preview/preview.h"

#include "platform/journal/journal.h"
#include "platform/printer/print_file.h"

namespace ech31 {

void Preview::setOption(int which, bool on) {
  if (which >= 0 && which < 2) options_[which] = on;
}

Status Preview::saveDocumentAs(const std::string& path, Files& files) {
  if (document_.empty()) {
    return Status{kFileError, "esta vista previa no tiene un PDF de los comprobantes"};
  }
  Status st = copyPrintFile(document_, path, files);
  if (st.ok()) {
    saved_ = path;
    journal().event("preview.save", {{"file", path}});
  }
  return st;
}

uint8_t Preview::display(int, int, int, int) {
  saved_.clear();
  // Stands in when pages_ is null, before prepare() or after release(), so doDisplay() gets a
  // valid queue.
  static const Queue<QPREVIEWEntry> none;
  const Queue<QPREVIEWEntry>& pages = pages_ ? *pages_ : none;
  uint8_t answer = doDisplay(pages);
  journal().event("preview.display", {{"pages", pages.count()}, {"answer", answer ? 1 : 0}});
  return answer;
}

}  // namespace ech31
