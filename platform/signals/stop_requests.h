// Requests to stop a run: SIGINT, SIGTERM and SIGHUP ask the batch to stop after the receipt
// under way, so the receipts committed by then still get their vouchers.
//
// While watched (from the batch's start until its vouchers are out) `requested()` is the
// number of the first signal received (0 while none came) and `count()` how many came: the
// signal handlers of the real implementation only record them, and make `wakeFd()`
// readable so that a wait (a question on the terminal) can return at once. Outside that
// time, and for a second signal while one is already recorded (a user who cannot wait), a
// signal ends the process at once (while watched, after writing the last words of
// setLastWords to standard error), unless the run holds (hold(true)): then every signal is only
// counted, so that work which must not be cut (a print job waited for, a file being completed) ends
// first. The handlers are installed for the life of the object and the previous ones put back when
// it is destroyed; one such object per process. While it lives SIGXFSZ is ignored too: a file size
// limit makes the write that passes it fail (EFBIG), which the run reports, instead of ending the
// process in the middle of the batch.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace ech31 {

class StopRequests {
 public:
  virtual ~StopRequests() = default;
  virtual void watch(bool on) = 0;
  virtual int requested() const = 0;
  // How many stopping signals came while watched (0 while none).
  virtual int count() const { return requested() != 0 ? 1 : 0; }
  // While held, a further signal never ends the process: it is only counted.
  virtual void hold(bool on) { (void)on; }
  // The line written to standard error when a signal ends the process at once (a "\n" is
  // added); copied, so it may be set from any thread before the signal.
  virtual void setLastWords(const std::string& text) { (void)text; }
  // A descriptor that becomes readable when a signal is recorded (-1: none). Not to be read
  // or closed by callers.
  virtual int wakeFd() const { return -1; }
};

std::unique_ptr<StopRequests> makeSignalStopRequests();

// For tests: stops when told, or once `after` calls of requested() have been made.
class FakeStopRequests : public StopRequests {
 public:
  void request(int signal) {
    if (signal_ == 0) signal_ = signal;
    ++count_;
  }
  void requestAfter(int calls, int signal) {
    after_ = calls;
    pending_ = signal;
  }
  void watch(bool on) override { watched = on; }
  int requested() const override {
    if (pending_ != 0 && ++calls_ >= after_ && signal_ == 0) {
      signal_ = pending_.load();
      ++count_;
    }
    return signal_;
  }
  int count() const override {
    requested();
    return count_;
  }
  void hold(bool on) override { held = on; }
  void setLastWords(const std::string& text) override { lastWords = text; }
  std::atomic<bool> watched = false;
  std::atomic<bool> held = false;
  std::string lastWords;

 private:
  mutable std::atomic<int> signal_ = 0;
  mutable std::atomic<int> calls_ = 0;
  mutable std::atomic<int> count_ = 0;
  std::atomic<int> after_ = 0;
  std::atomic<int> pending_ = 0;
};

// "SIGTERM" for 15, and so on for the three stopping signals; "una señal" otherwise.
const char* signalName(int signal);

}  // namespace ech31
