// A printer for tests: records each print request with the settings in force at the time and
// answers with a preset message (empty: success; else a kPrinterError). Nothing is sent anywhere.
#pragma once

#include <string>
#include <vector>

#include "platform/printer/printer.h"

namespace ech31 {

class RecordingPrinter : public Printer {
 public:
  struct Job {
    std::string pdfPath, title, device;
    bool toFile = false;
    std::string fileName;
    int copies = 1;
  };

  explicit RecordingPrinter(std::string initialDevice = {}) { device_ = std::move(initialDevice); }

  Status print(const std::string& pdfPath, const std::string& title) override {
    std::lock_guard<std::mutex> lock(mu_);
    jobs_.push_back({pdfPath, title, device_, toFile_, fileName_, copies_});
    if (answer_.empty()) return Status::Ok();
    return {kPrinterError, answer_};
  }
  void setAnswer(std::string message) {
    std::lock_guard<std::mutex> lock(mu_);
    answer_ = std::move(message);
  }
  std::vector<Job> jobs() const {
    std::lock_guard<std::mutex> lock(mu_);
    return jobs_;
  }

 private:
  std::vector<Job> jobs_;
  std::string answer_;
};

}  // namespace ech31
