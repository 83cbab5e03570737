// The page-image queue of a run: the report appends the image file of each finished page, in
// order; the preview shows them and the page-image export copies them.
//
// A queue belongs to the run that fills it and is used on that run's thread only.
#pragma once

#include "data/queue.h"
#include "data/text.h"

namespace ech31 {

struct QPREVIEWEntry {
  String<256> FILENAME;  // also known as PRINTPREVIEWIMAGE
};

}  // namespace ech31
