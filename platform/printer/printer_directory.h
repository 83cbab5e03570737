// Which printers the system has: what the output-device dialog checks before it confirms
// that vouchers can go to a printer. Thread-safe; nothing is cached.
#pragma once

#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ech31 {

class PrinterDirectory {
 public:
  virtual ~PrinterDirectory() = default;
  // True when a printer (a CUPS destination) of that name exists.
  virtual bool exists(const std::string& name) = 0;
  // The system's default printer; empty when there is none.
  virtual std::string defaultPrinter() = 0;
  // Every printer's name, sorted (what a dialog offers to choose from); none: empty.
  virtual std::vector<std::string> names() { return {}; }
};

// The CUPS destinations of the scheduler the process talks to (CUPS_SERVER, client.conf).
std::unique_ptr<PrinterDirectory> makeCupsPrinterDirectory();

// A fixed list of printers (tests).
class FixedPrinterDirectory : public PrinterDirectory {
 public:
  FixedPrinterDirectory(std::initializer_list<std::string> names, std::string defaultName)
      : default_(std::move(defaultName)) {
    names_.insert(names.begin(), names.end());
  }
  bool exists(const std::string& name) override { return names_.count(name) != 0; }
  std::string defaultPrinter() override { return default_; }
  std::vector<std::string> names() override { return {names_.begin(), names_.end()}; }

 private:
  std::set<std::string> names_;
  std::string default_;
};

}  // namespace ech31
