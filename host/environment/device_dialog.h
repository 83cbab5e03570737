// The output-device dialog as it runs on a terminal, driven by streams so it can be tested.
#pragma once

#include <istream>
#include <ostream>

#include "host/environment/environment.h"

namespace ech31 {

enum class DialogOutcome { Confirmed, Abandoned };

// Asks for the destination (one of Pantalla, Impresora, Disco, Archivo, MetaFile, by name in
// any letter case, by its first letters or by its number), then the printer (Pantalla,
// Impresora: `choice.printer`, empty for the system's default) or the file name (Disco,
// Archivo, MetaFile: the stem, at most kOutputNameChars characters, a longer one refused and
// asked again, never cut), and the number of copies, each with the value of `choice` as
// default. An empty line accepts the default; "c" (or the end of input) abandons. A wrong
// answer is asked again. The answers are written into `choice`.
DialogOutcome askDevice(std::istream& in, std::ostream& out, DeviceChoice& choice);

// askDevice() until the answers name an output that can be delivered (checkDelivery()):
// each time they do not, says why and asks again, with the last answers as defaults. When
// the output's file (outputFileOf()) exists, asks "¿Reemplazar FILE? [s/N]" and, unless the
// answer is yes, asks everything again.
DialogOutcome askDeliverableDevice(std::istream& in, std::ostream& out, DeviceChoice& choice,
                                   PrinterDirectory& printers);

}  // namespace ech31
