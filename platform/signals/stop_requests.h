// Requests to stop a run: SIGINT, SIGTERM and SIGHUP ask the batch to stop after the receipt
// under way, so the receipts committed by then still get their vouchers.
//
// `requested()` is the number of the first signal received (0 while none came). The signal
// handlers of the real implementation only record that number; a second signal of those
// three while one is already recorded ends the process at once, with that signal's usual
// action, for a user who cannot wait. The handlers are installed for the life of the object
// and the previous ones put back when it is destroyed; one such object per process.
#pragma once

#include <atomic>
#include <memory>

namespace ech31 {

class StopRequests {
 public:
  virtual ~StopRequests() = default;
  virtual int requested() const = 0;
};

std::unique_ptr<StopRequests> makeSignalStopRequests();

// For tests: stops when told, or once `after` calls of requested() have been made.
class FakeStopRequests : public StopRequests {
 public:
  void request(int signal) { signal_ = signal; }
  void requestAfter(int calls, int signal) {
    after_ = calls;
    pending_ = signal;
  }
  int requested() const override {
    if (pending_ != 0 && ++calls_ >= after_) signal_ = pending_.load();
    return signal_;
  }

 private:
  mutable std::atomic<int> signal_ = 0;
  mutable std::atomic<int> calls_ = 0;
  std::atomic<int> after_ = 0;
  std::atomic<int> pending_ = 0;
};

// "SIGTERM" for 15, and so on for the three stopping signals; "señal N" otherwise.
const char* signalName(int signal);

}  // namespace ech31
