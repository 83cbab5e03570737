/*
 * Keeps the print settings behind one mutex: getters return copies, and the setters for device,
 * print-to-file, file name and copies journal the new value before taking the lock, so the mutex
 * is not held while journaling. The mutex is not recursive, so code in a derived class that holds
 * mu_ must read the fields directly instead of calling these methods.
 */
#include "platform/printer/printer.h"

#include "platform/journal/journal.h"

namespace ech31 {

std::string Printer::deviceName() const {
  std::lock_guard<std::mutex> lock(mu_);
  return device_;
}
void Printer::setDeviceName(const std::string& name) {
  journal().event("printer", {{"property", "device"}, {"value", name}});
  std::lock_guard<std::mutex> lock(mu_);
  device_ = name;
}
bool Printer::printToFile() const {
  std::lock_guard<std::mutex> lock(mu_);
  return toFile_;
}
void Printer::setPrintToFile(bool on) {
  journal().event("printer", {{"property", "printToFile"}, {"value", on}});
  std::lock_guard<std::mutex> lock(mu_);
  toFile_ = on;
}
std::string Printer::printFileName() const {
  std::lock_guard<std::mutex> lock(mu_);
  return fileName_;
}
void Printer::setPrintFileName(const std::string& name) {
  journal().event("printer", {{"property", "printFileName"}, {"value", name}});
  std::lock_guard<std::mutex> lock(mu_);
  fileName_ = name;
}
int Printer::copies() const {
  std::lock_guard<std::mutex> lock(mu_);
  return copies_;
}
void Printer::setCopies(int n) {
  journal().event("printer", {{"property", "copies"}, {"value", n}});
  std::lock_guard<std::mutex> lock(mu_);
  copies_ = n;
}

void Printer::setJobWait(int seconds) {
  std::lock_guard<std::mutex> lock(mu_);
  // At least one second is kept: 0 or -5 becomes 1, while 120 stays 120.
  jobWait_ = seconds < 1 ? 1 : seconds;
}
void Printer::setWaitObserver(std::function<void(const std::string&)> observer) {
  std::lock_guard<std::mutex> lock(mu_);
  waitObserver_ = std::move(observer);
}
void Printer::setStopCheck(std::function<std::string()> check) {
  std::lock_guard<std::mutex> lock(mu_);
  stopCheck_ = std::move(check);
}
std::string Printer::whyCannotPrint() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Both fields are read under one lock, so they belong together. Printers are not checked here.
  if (toFile_ && fileName_.empty()) return "No se indicó el nombre del archivo de impresión.";
  return {};
}
bool Printer::lastJobStillQueued() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stillQueued_;
}

}  // namespace ech31
