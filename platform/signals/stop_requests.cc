/*
 * Turns stop signals into a number the run can poll. The handler and the object share two
 * file-level flags: watch() sets whether a first signal is recorded or ends the process, and
 * requested() reads the recorded one. The constructor clears both before installing the handlers,
 * so a new object starts unwatched with no request.
 */
#include "platform/signals/stop_requests.h"

#include <signal.h>

#include <csignal>

namespace ech31 {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t gRequested = 0;
volatile sig_atomic_t gWatched = 0;

void onStopSignal(int sig) {
  if (gRequested != 0 || gWatched == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // The signal being handled stays blocked until the handler returns, so it is left pending here
    // and the default action restored above then ends the process.
    raise(sig);
    return;
  }
  gRequested = sig;
}

class SignalStopRequests : public StopRequests {
 public:
  SignalStopRequests() {
    gRequested = 0;
    gWatched = 0;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // Blocking calls that support it resume after the handler instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      sigaction(kStopSignals[i], &sa, &previous_[i]);
    }
    // A file size limit makes the write that passes it fail (EFBIG), which the run reports,
    // instead of ending the process in the middle of the batch.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previousXfsz_);
  }
  ~SignalStopRequests() override {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
    sigaction(SIGXFSZ, &previousXfsz_, nullptr);
  }
  // Switching off keeps a recorded number, so requested() still returns it.
  void watch(bool on) override { gWatched = on ? 1 : 0; }
  int requested() const override { return gRequested; }

 private:
  struct sigaction previous_[std::size(kStopSignals)]{};
  struct sigaction previousXfsz_ {};
};

}  // namespace

std::unique_ptr<StopRequests> makeSignalStopRequests() {
  return std::make_unique<SignalStopRequests>();
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "una señal";
  }
}

}  // namespace ech31
