/*
 * Looks printers up in CUPS on each call and keeps no state between calls, turning CUPS's null
 * answers into false or an empty name.
 */
#include <cups/cups.h>

#include "platform/printer/printer_directory.h"

namespace ech31 {
namespace {

class CupsPrinterDirectory : public PrinterDirectory {
 public:
  bool exists(const std::string& name) override {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
    const bool found = dest != nullptr;
    // A failed lookup frees zero destinations through a null pointer.
    cupsFreeDests(found ? 1 : 0, dest);
    return found;
  }
  std::string defaultPrinter() override {
    const char* d = cupsGetDefault();
    return d ? d : "";
  }
};

}  // namespace

std::unique_ptr<PrinterDirectory> makeCupsPrinterDirectory() {
  return std::make_unique<CupsPrinterDirectory>();
}

}  // namespace ech31
