// Requests to stop a run: SIGINT, SIGTERM and SIGHUP ask the batch to stop after the receipt
// under way, so the receipts committed by then still get their vouchers.
//
// While watched (from the batch's start until its vouchers are out) `requested()` is the
// number of the first signal received (0 while none came): the signal handlers of the real
// implementation only record that number. Outside that time, and for a second signal while
// one is already recorded (a user who cannot wait), a signal has its usual effect: the
// process ends at once. The handlers are installed for the life of the object and the
// previous ones put back when it is destroyed; one such object per process. While it lives
// SIGXFSZ is ignored too: a file size limit makes the write that passes it fail (EFBIG),
// which the run reports, instead of ending the process in the middle of the batch.
#pragma once

#include <atomic>
#include <memory>

namespace ech31 {

class StopRequests {
 public:
  virtual ~StopRequests() = default;
  virtual void watch(bool on) = 0;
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
  void watch(bool on) override { watched = on; }
  int requested() const override {
    if (pending_ != 0 && ++calls_ >= after_) signal_ = pending_.load();
    return signal_;
  }
  std::atomic<bool> watched = false;

 private:
  mutable std::atomic<int> signal_ = 0;
  mutable std::atomic<int> calls_ = 0;
  std::atomic<int> after_ = 0;
  std::atomic<int> pending_ = 0;
};

// "SIGTERM" for 15, and so on for the three stopping signals; "una señal" otherwise.
const char* signalName(int signal);

}  // namespace ech31
