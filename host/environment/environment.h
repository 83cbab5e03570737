// The environment library: the access check and the output-device dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/dictionary/dictionary.h"

namespace ech31 {

class Environment {
 public:
  virtual ~Environment() = default;
  // Non-zero when `user` may run `process` of `application` (the access table ACC).
  virtual uint8_t O_VERIFI(Dictionary& dict, std::string_view user, std::string_view application,
                           std::string_view process) = 0;
  // The output-device dialog. On confirmation: threadGlobals().GlobalResponse = 1 and the QTV
  // output values set. Abandoned: QTV.PROCESO blank. Declined: GlobalResponse left not 1.
  virtual void O_GETDEV() = 0;
};

// The answers of the device dialog when they come from the command line, and whether to ask
// on the terminal instead.
struct DeviceChoice {
  std::string destino = "Pantalla";
  std::string tmpfile = "out/ech31";
  std::string genprint;
  int copies = 1;
  bool slcfont = false;
  std::string typeface;
  int fontsize = 0, fontstyle = 0, fontcolor = 0;  // color as 0x00BBGGRR
  bool landscape = false;
  bool cancel = false;   // abandon: QTV.PROCESO blank
  bool decline = false;  // close unconfirmed
  bool askOnTerminal = false;
  // When set, the dialog is asked through it instead (a window): it starts from these values,
  // writes the answers back and returns true when confirmed, false when abandoned.
  std::function<bool(DeviceChoice&)> ask;
};

std::unique_ptr<Environment> makeEnvironment(const DeviceChoice& choice);

}  // namespace ech31
