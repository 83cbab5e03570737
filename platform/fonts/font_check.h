// Whether the program's fonts can be used: checked before a run posts anything, so vouchers
// are never drawn without their letters.
#pragma once

#include "data/status.h"

namespace ech31 {

// Ok when each face the stored layouts name resolves, through the program's font
// configuration (initFonts()), to a readable font file; otherwise a kFontError saying why in
// Spanish: no font folder was found, or the configuration names folders that hold no usable
// font.
Status checkFonts();

}  // namespace ech31
