// The environment library: the access check and the output-device dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/status.h"
#include "host/dictionary/dictionary.h"
#include "platform/printer/printer_directory.h"
#include "platform/window/device_choice.h"

namespace ech31 {

class Environment {
 public:
  virtual ~Environment() = default;
  // Non-zero when `user` may run `process` of `application` (the access table ACC).
  virtual uint8_t O_VERIFI(Dictionary& dict, std::string_view user, std::string_view application,
                           std::string_view process) = 0;
  // Why the calling thread's last access check could not read the rights (a privilege the
  // server refused, a table missing...), as the file layer said it; empty when it read them,
  // whatever they granted.
  virtual std::string accessProblem() const { return {}; }
  // The output-device dialog. On confirmation: threadGlobals().GlobalResponse = 1 and the QTV
  // output values set. Abandoned: QTV.PROCESO blank. Declined: GlobalResponse left not 1.
  // It confirms only an output that can be delivered (see checkDelivery()).
  virtual void O_GETDEV() = 0;
  // Why the calling thread's last dialog was abandoned when the output could not be
  // delivered (Spanish); empty otherwise.
  virtual std::string abandonReason() const { return {}; }
};

// Whether the output `c` describes can be delivered: Ok, or why not in Spanish (kFileError
// for a file or folder, kPrinterError for a printer):
//   "Disco": the print file's folder exists and may be written, the name is no folder;
//   "MetaFile": the folder of the page-image stem; "Archivo": the folder of STEM.kvx;
//   a printer, when the vouchers will go to one (printing answered, or asked for
//   "Impresora"): a printer of that name, or a default one, exists.
// `asker`: who gave the answers, so the reason names what the user can change there (an
// option, a field of the window, a question on the terminal).
enum class DeliveryAsker { Options, Window, Terminal };
Status checkDelivery(const DeviceChoice& c, PrinterDirectory& printers,
                     DeliveryAsker asker = DeliveryAsker::Options);

// The dialog of the command line: asks on the terminal when `choice.askOnTerminal` and both
// standard input and standard error are terminals, otherwise takes `choice` as the answers.
// `printers` (borrowed, outliving the environment) is asked when a printer is checked; null
// means the system's CUPS destinations.
std::unique_ptr<Environment> makeEnvironment(const DeviceChoice& choice,
                                             PrinterDirectory* printers = nullptr);

}  // namespace ech31
