/*
 * Asks CUPS afresh on each call and keeps nothing between calls. Lists that CUPS allocates are
 * freed before returning, once the names needed from them have been copied.
 */
#include <cups/cups.h>

#include <algorithm>

#include "platform/printer/printer_directory.h"

namespace ech31 {
namespace {

class CupsPrinterDirectory : public PrinterDirectory {
 public:
  bool exists(const std::string& name) override {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
    const bool found = dest != nullptr;
    cupsFreeDests(found ? 1 : 0, dest);
    return found;
  }
  std::string defaultPrinter() override {
    const char* d = cupsGetDefault();
    return d ? d : "";
  }
  std::vector<std::string> names() override {
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      // An instance is a saved option set of a printer, listed under the same name, so leaving
      // instances out avoids repeated names.
      if (!dests[i].instance) out.emplace_back(dests[i].name);
    }
    cupsFreeDests(n, dests);
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

std::unique_ptr<PrinterDirectory> makeCupsPrinterDirectory() {
  return std::make_unique<CupsPrinterDirectory>();
}

}  // namespace ech31
