// The process's printer: device name, print to file, file name, copies. The settings are
// process-wide and stay after a run (a run that redirects printing to a file leaves it so).
// Setters are journaled ("printer"). Thread-safe.
//
// print(): sends a finished PDF document to the current destination: when print-to-file is
// on, writes it to the print-file name (PDF); otherwise submits it to the CUPS printer named
// by the device (the system's default when empty), `copies` times. Returns a message in
// Spanish on failure (empty on success).
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace ech31 {

class Printer {
 public:
  virtual ~Printer() = default;
  std::string deviceName() const;
  void setDeviceName(const std::string& name);
  bool printToFile() const;
  void setPrintToFile(bool on);
  std::string printFileName() const;
  void setPrintFileName(const std::string& name);
  int copies() const;
  void setCopies(int n);
  virtual std::string print(const std::string& pdfPath, const std::string& title) = 0;

 protected:
  mutable std::mutex mu_;
  std::string device_;
  bool toFile_ = false;
  std::string fileName_;
  int copies_ = 1;
};

// CUPS for devices, plain file writes for print-to-file. The initial device is the system's
// default printer (empty when there is none).
std::unique_ptr<Printer> makeCupsPrinter();
// Records what it is asked to print (tests).
class RecordingPrinter;

}  // namespace ech31
