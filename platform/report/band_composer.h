// Composes a page from its draft: every band's texts and fields formatted by their pictures,
// measured with the report's fonts, cut at their boxes and placed, with the lines and pictures
// of the band, in the order of the control numbers.
//
// Texts: the value of a field is formatted by its picture, control characters become blanks
// and invalid UTF-8 '?'; trailing blanks go, and leading ones too for numbers and dates. A
// box of natural width is as wide as the field's whole picture (never narrower than what it
// shows); a text that does not fit its box loses characters at its end (left and centred) or
// at its start (right-justified), never part of one. A flowing text (ReportControl::flowVariable)
// is laid out over the boxes of its two fields: docs/report.md, "Flowing text".
//
// Threading: one thread at a time (the report's page thread). It owns its font metrics; the
// looks and the layout it reads are not changed while it runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fonts/font_metrics.h"
#include "platform/render/page.h"
#include "platform/report/page_draft.h"

namespace ech31 {

class BandComposer {
 public:
  BandComposer() = default;

  // Loads the fonts of `looks` and measures their fixed texts, so that the first pages need
  // not.
  void prepare(const ControlLooks& looks);

  // Fills `page` (cleared first; its buffers are reused) from `draft`.
  void compose(const PageDraft& draft, Page& page);

  FontMetrics& metrics() { return metrics_; }

 private:
  struct Font {
    int id = -1;
    ResolvedFont resolved;
  };
  void useLooks(const ControlLooks& looks);
  void place(const ControlLook& c, const Font& f, const BoundValue& value, int bx, int by,
             Page& page);
  void placeText(const ControlLook& c, const Font& f, const std::string& text, int bx, int by,
                 Page& page);
  void placeFlow(size_t first, size_t second, const BandDraft& band, Page& page);
  Font sized(const Font& f, double points);
  void valueOf(const ControlLook& c, const BoundValue& value, std::string& out);
  int naturalWidth(const ControlLook& c, int fontId, const ShapedText& shaped);

  FontMetrics metrics_;
  uint64_t looksVersion_ = 0;
  bool haveLooks_ = false;
  std::vector<Font> fonts_;  // per control of the looks in use
  size_t textCount_ = 0;
  std::string scratch_;
};

}  // namespace ech31
