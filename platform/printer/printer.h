// The process's printer: device name, print to file, file name, copies. The settings are
// process-wide and stay after a run (a run that redirects printing to a file leaves it so).
// Setters are journaled ("printer"). Thread-safe.
//
// print(): sends a finished PDF document to the current destination: when print-to-file is
// on, writes it to the print-file name (PDF); otherwise submits it to the CUPS printer named
// by the device (the system's default when empty), `copies` times, and waits for the job to
// complete (setJobWait(), 120 s unless set). Failure: a Status whose Spanish message says why
// (kFileError for the print file, kPrinterError for the printer). While it waits, the wait observer
// (when set) is told "Esperando a la impresora X (trabajo N) ..." about once a second, on the
// calling thread. A job not confirmed in time is cancelled; when it cannot be cancelled
// lastJobStillQueued() is true and the message says the job is still queued and must not be printed
// again.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "data/status.h"
#include "platform/files/files.h"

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
  virtual Status print(const std::string& pdfPath, const std::string& title) = 0;

  void setJobWait(int seconds);
  void setWaitObserver(std::function<void(const std::string&)> observer);
  // Asked about every 100 ms while a job is waited for: a non-empty answer (why, in
  // Spanish: "se recibió SIGTERM") cancels the job at once, as the time limit does.
  void setStopCheck(std::function<std::string()> check);
  bool lastJobStillQueued() const;
  // Why print() would be refused now without sending anything (Spanish; empty: it would be
  // tried): no print-file name, no such printer, no default printer.
  virtual std::string whyCannotPrint() const;

 protected:
  mutable std::mutex mu_;
  std::string device_;
  bool toFile_ = false;
  std::string fileName_;
  int copies_ = 1;
  int jobWait_ = 120;
  std::function<void(const std::string&)> waitObserver_;
  std::function<std::string()> stopCheck_;
  bool stillQueued_ = false;
};

// CUPS for devices, print-to-file through `files` (not owned, outlives the printer: the same
// `Files` as the run's services). The initial device is the system's default printer (empty
// when there is none).
std::unique_ptr<Printer> makeCupsPrinter(Files& files = posixFiles());

}  // namespace ech31
