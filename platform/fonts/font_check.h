// Whether the program's fonts can be used: checked before a run posts anything, so vouchers
// are never drawn without their letters.
#pragma once

#include <optional>
#include <string>

namespace ech31 {

// Why the faces the stored layouts name cannot be drawn, in Spanish; nullopt when each of
// them resolves, through the program's font configuration (initFonts()), to a readable font
// file. Fails when no font folder was found, or when the configuration names folders that
// hold no usable font.
std::optional<std::string> fontsProblem();

}  // namespace ech31
