// The console preview's listing through less, fed by a pipe of our own: the program is
// found on PATH and started with fixed arguments, never through a shell.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/preview/console_preview.h"

extern char** environ;

namespace ech31 {
namespace {

// The full path of `name` on PATH, or "".
std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t from = 0;
  while (from <= dirs.size()) {
    size_t to = dirs.find(':', from);
    if (to == std::string::npos) to = dirs.size();
    const std::string dir = dirs.substr(from, to - from);
    const std::string full = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
    from = to + 1;
  }
  return {};
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool showInPager(const std::vector<std::string>& lines) {
  const std::string less = onPath("less");
  if (less.empty()) return false;
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);  // the terminal
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  // -F: one screen is shown and left; -X: the screen is not cleared; -K: Ctrl-C quits.
  char a0[] = "less", a1[] = "-FXK";
  char* argv[] = {a0, a1, nullptr};
  // Ctrl-C while less shows the list is less's: the run neither stops nor ends.
  struct sigaction ignore {
  }, previous[3];
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const int signals[] = {SIGINT, SIGPIPE, SIGQUIT};
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &ignore, &previous[i]);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, less.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[0]);
  bool shown = false;
  if (spawned == 0) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    writeAll(fds[1], text);  // less may quit before reading it all
    close(fds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    shown = WIFEXITED(status) && WEXITSTATUS(status) != 127;
  } else {
    close(fds[1]);
  }
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &previous[i], nullptr);
  return shown;
}

}  // namespace ech31
