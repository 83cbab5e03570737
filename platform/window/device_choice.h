// The answers of the output-device dialog: where the vouchers go, the print file or page-image
// stem, the printer, copies, font and orientation, and what the preview will answer. The
// console dialog (host/environment) and the window one (desktop.h) both fill it.
//
// A plain value; copied freely. Not shared between threads.
#pragma once

#include <functional>
#include <string>

#include "data/destinations.h"

namespace ech31 {

// What the preview will answer: ask the user, print, or close without printing.
enum class PrintIntent { Ask, Print, Close };

// The answers of the device dialog when they come from the command line, and whether to ask
// on the terminal instead.
struct DeviceChoice {
  std::string destino = "Pantalla";
  std::string tmpfile = "out/ech31";
  // When the name was not given (the command line's default "comprobantes-AAAAMMDD-HHMMSS"):
  // that stem, which the print file of "Disco" takes with ".pdf" (settleDefaultName()).
  std::string defaultStem;
  std::string genprint;
  int copies = 1;
  bool slcfont = false;
  std::string typeface;
  int fontsize = 0, fontstyle = 0, fontcolor = 0;  // color as 0x00BBGGRR
  bool landscape = false;
  bool cancel = false;   // abandon: QTV.PROCESO blank
  bool decline = false;  // close unconfirmed
  bool askOnTerminal = false;
  // Where vouchers printed to a device go: the printer's device name (empty: the system's
  // default), and whether the preview will send them there.
  std::string printer;
  PrintIntent print = PrintIntent::Ask;
  // When set, the dialog is asked through it instead (a window): it starts from these values,
  // writes the answers back and returns true when confirmed, false when abandoned.
  std::function<bool(DeviceChoice&)> ask;
  // With `ask`: tells the user why the answers cannot be delivered before asking again
  // (standard error when not set).
  std::function<void(const std::string&)> tell;
  // When set: the printer the user named on the terminal dialog becomes the device vouchers
  // printed to a device go to (`printer` as answered).
  std::function<void(const std::string&)> choosePrinter;
};

// The print file of "Disco" named by default gets ".pdf"; any other name stays as given.
inline void settleDefaultName(DeviceChoice& c) {
  if (c.defaultStem.empty()) return;
  const bool disk = destinationWrites(c.destino, DestinationFile::PrintFile);
  if (disk && c.tmpfile == c.defaultStem) c.tmpfile += ".pdf";
  if (!disk && c.tmpfile == c.defaultStem + ".pdf") c.tmpfile = c.defaultStem;
}

// The longest file name or stem the dialog takes (QTV:TMPFILE), in characters.
inline constexpr size_t kOutputNameChars = 60;

// The file an output named by `c` replaces when it exists: STEM for Disco, STEM.kvx for
// Archivo, the index STEM.wkv of the page images for MetaFile (trailing blanks of the stem
// ignored); empty for Pantalla and Impresora, which write no file of that name.
// The destination is taken as a name the user gave (any letter case).
inline std::string outputFileOf(const DeviceChoice& c) {
  const Destination* d = destinationNamed(c.destino);
  return d ? replacedFileOf(*d, c.tmpfile) : std::string();
}

}  // namespace ech31
