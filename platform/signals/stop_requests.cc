/*
 * Records stop signals in process-wide variables and wakes a waiting thread through a pipe. The
 * object resets that state before it installs the handlers, and its setters switch the flags by
 * which the handler chooses between recording a signal and ending the process. Since the state is
 * global, a second object would reset what the first one had recorded.
 */
#include "platform/signals/stop_requests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace ech31 {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t gRequested = 0;
std::atomic<int> gCount{0};  // lock-free: safe in a handler
volatile sig_atomic_t gWatched = 0;
volatile sig_atomic_t gHeld = 0;
int gWake[2] = {-1, -1};

// The last words live in two buffers: the one in use is never written while a handler may
// read it.
char gWords[2][1024];
volatile sig_atomic_t gWordsLen[2] = {0, 0};
volatile sig_atomic_t gWordsIndex = 0;

// Restores the default action and raises the signal again, so the parent process sees a death by
// that signal. Within its own handler the signal is blocked, so it stays pending and takes effect
// when the handler returns.
void endNow(int sig) {
  const int i = gWordsIndex;
  if (gWatched != 0 && gWordsLen[i] > 0) {
    ssize_t ignored = ::write(STDERR_FILENO, gWords[i], static_cast<size_t>(gWordsLen[i]));
    (void)ignored;
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

void onStopSignal(int sig) {
  // write() may change errno, which the interrupted code could be about to check.
  const int saved = errno;
  // Watched and not held: a first SIGINT is recorded, a second ends the process. Held: both are
  // counted, and gRequested keeps the first.
  if (gWatched == 0 || (gRequested != 0 && gHeld == 0)) {
    if (gWatched != 0) ++gCount;
    endNow(sig);
    errno = saved;
    return;
  }
  if (gRequested == 0) gRequested = sig;
  ++gCount;
  if (gWake[1] >= 0) {
    const char byte = 1;
    ssize_t ignored = ::write(gWake[1], &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

class SignalStopRequests : public StopRequests {
 public:
  SignalStopRequests() {
    gRequested = 0;
    gCount = 0;
    gWatched = 0;
    gHeld = 0;
    gWordsLen[0] = 0;
    gWordsLen[1] = 0;
    // Non-blocking, so a full pipe can't stall the handler; unread bytes already make it readable
    // then, so the lost write does no harm.
    if (::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) gWake[0] = gWake[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      sigaction(kStopSignals[i], &sa, &previous_[i]);
    }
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
    for (int& fd : gWake) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
  void watch(bool on) override { gWatched = on ? 1 : 0; }
  int requested() const override { return gRequested; }
  int count() const override { return gCount.load(); }
  void hold(bool on) override { gHeld = on ? 1 : 0; }
  void setLastWords(const std::string& text) override {
    const int next = 1 - gWordsIndex;
    // One byte is kept for the newline, so text beyond 1023 bytes is cut.
    const size_t n = std::min(text.size(), sizeof gWords[0] - 1);
    std::memcpy(gWords[next], text.data(), n);
    gWords[next][n] = '\n';
    gWordsLen[next] = static_cast<sig_atomic_t>(n + 1);
    gWordsIndex = next;
  }
  int wakeFd() const override { return gWake[0]; }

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
