/*
 * Spools page images as pages finish and later turns the waiting ones into files, naming them by
 * counting up from the first waiting page's number.
 */
#include "platform/render/wmf_writer.h"
#include "platform/report/page_image_sink.h"

namespace ech31 {

Status WmfSpoolSink::take(const Page& page) {
  Status s = spool_.add(wmfBytes(page));
  if (!s.ok()) {
    lastImage_.clear();
    return s;
  }
  if (waiting_++ == 0) firstWaiting_ = page.number;
  lastImage_ = name_(page.number);
  return s;
}

Status WmfSpoolSink::writeWaiting() {
  Status first = spool_.state();
  std::string image;
  for (int i = 0; i < waiting_; ++i) {
    const int page = firstWaiting_ + i;
    if (!spool_.next(image).ok()) {
      if (first.ok()) {
        first = {kFileError, "No se pudo leer la imagen de la página " + std::to_string(page) +
                                 " en " + spool_.path()};
      }
      // The spool's offset stays at the failed record, so later ones can't be reached; a failed
      // file write doesn't stop the loop.
      break;
    }
    if (Status s = writeImage(name_(page), image); !s.ok() && first.ok()) first = s;
  }
  waiting_ = 0;
  return first;
}

}  // namespace ech31
