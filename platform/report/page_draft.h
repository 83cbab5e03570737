// What the report engine hands to its page threads for one page: where each band goes, the
// look of the controls when it was printed and the values its fields read then. The page is
// composed from it (texts formatted, measured, cut and placed) away from the run's thread.
//
// A draft owns its values; the looks are shared between drafts and never change once shared
// (a change of font, text or picture makes new looks with a new version).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "data/picture.h"
#include "platform/render/page.h"
#include "platform/report/report_layout.h"

namespace ech31 {

struct DateValue {
  int32_t day = 0;
};
// What a bound variable holds when a band is printed.
using BoundValue = std::variant<std::string, double, DateValue>;

enum class ControlKind { Group, Band, Text, Field, Line, Image };

// One control as it draws now.
struct ControlLook {
  const ReportControl* def = nullptr;  // owned by the layout, which outlives the report
  ControlKind kind = ControlKind::Group;
  Picture picture;
  bool bound = false;    // a field bound to a variable of the report
  bool textSet = false;  // a field given a text of its own, shown instead of its variable
  ResolvedFont font;     // as the layout and setFont ask for it (resolveFont)
  std::string fixed;     // the text of a text control, or the text set on a field
  std::shared_ptr<const Image> image;
  // A field whose flowing text (ReportControl::flowVariable) it lays out together with the
  // control at this position of the looks, its second line; -1: none.
  int flowWith = -1;
};

// The looks of all controls at one time, in drawing order.
struct ControlLooks {
  uint64_t version = 0;  // different for every set of looks a report makes
  std::vector<ControlLook> controls;
};

struct BandDraft {
  int x = 0, y = 0;  // top-left corner of the band on the paper
  std::shared_ptr<const ControlLooks> looks;
  // Per control of `looks`: what the variable of a bound field without a text of its own
  // held (others: unused).
  std::vector<BoundValue> values;
  // Per control of `looks` that has a flowing text: that text (others: empty).
  std::vector<std::string> flows;
};

struct PageDraft {
  int number = 0;  // 1-based
  int width = 8500, height = 11000;
  // The first `bandCount` entries are the page's bands; those after keep their buffers for
  // the next page.
  std::vector<BandDraft> bands;
  size_t bandCount = 0;

  BandDraft& addBand() {
    if (bandCount == bands.size()) bands.emplace_back();
    return bands[bandCount++];
  }
  void clear() {
    for (size_t i = 0; i < bandCount; ++i) bands[i].looks.reset();
    bandCount = 0;
  }
};

}  // namespace ech31
