// The console preview's answer read from the terminal, given up at once on a stop signal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include "platform/preview/console_preview.h"

namespace ech31 {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t gWake = -1;  // the write end of the question's own pipe

void onStop(int) {
  const int saved = errno;
  if (gWake >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(gWake, &byte, 1);
  }
  errno = saved;
}

// The question's signal handlers, from construction until destruction.
class StopWake {
 public:
  StopWake() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
      fds_[0] = fds_[1] = -1;
      return;
    }
    gWake = fds_[1];
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the wait returns
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      sigaction(kStopSignals[i], &sa, &previous_[i]);
    }
  }
  ~StopWake() {
    if (fds_[0] < 0) return;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
    gWake = -1;
    close(fds_[0]);
    close(fds_[1]);
  }
  int fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  struct sigaction previous_[std::size(kStopSignals)]{};
};

}  // namespace

LineRead readLineOrStop(int fd, std::string& line) {
  line.clear();
  StopWake wake;
  for (;;) {
    pollfd waits[2] = {{fd, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    const int ready = poll(waits, wake.fd() >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno != EINTR) return LineRead::End;
    if (wake.fd() >= 0 && (waits[1].revents & POLLIN)) {
      if (isatty(fd)) tcflush(fd, TCIFLUSH);  // what was typed is no answer
      line.clear();
      return LineRead::Interrupted;
    }
    if (ready <= 0) continue;
    if (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char c = 0;
      const ssize_t n = read(fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return line.empty() ? LineRead::End : LineRead::Line;
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return LineRead::Line;
      }
      line += c;
    }
  }
}

}  // namespace ech31
