#include "host/dictionary/sqlite/writer_turns.h"

#include <fcntl.h>

#include <algorithm>
#include <thread>

namespace ech31 {
namespace {

// Far beyond the data of any WAL file; SQLite locks nothing in that file. The waiting line
// starts at kLineStart: a waiting connection holds the byte of the time it began to wait.
constexpr off_t kWritingByte = off_t{1} << 40;
constexpr off_t kLineStart = off_t{1} << 41;
using Tick = std::chrono::duration<int64_t, std::ratio<1, 10000>>;  // 100 µs
constexpr std::chrono::microseconds kStep{100};
constexpr std::chrono::microseconds kLongWaitStep{25};
constexpr std::chrono::milliseconds kLongWait{50};
// The longest a connection that ends its turn waits for one of those waiting to take the
// lock, and the wait after which a connection no longer lets those before it go first (one
// of them may be stopped).
constexpr std::chrono::milliseconds kMostAside{2};
constexpr std::chrono::milliseconds kPatience{500};
// How long the lock may stay free for the first in the line before the others ask for it.
constexpr std::chrono::microseconds kFirstsDue{300};

// F_OFD_SETLK of `type` on `len` bytes from `start`, or F_OFD_GETLK: the type of a lock of
// another that stands in the way (F_UNLCK when none); -1 on failure.
int rangeLock(int fd, int command, short type, off_t start, off_t len) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = start;
  l.l_len = len;
  if (fcntl(fd, command, &l) != 0) return -1;
  return l.l_type;
}

// Whether another connection holds a lock on `len` bytes from `start` (0: to the end).
bool heldByOthers(int fd, off_t start, off_t len) {
  const int held = rangeLock(fd, F_OFD_GETLK, F_WRLCK, start, len);
  return held >= 0 && held != F_UNLCK;
}

}  // namespace

void WriterTurns::beforeBegin(int walFd) {
  fd_ = walFd;
  if (fd_ < 0 || Clock::now() - turnStart_ < kTurn) return;
  if (heldByOthers(fd_, kLineStart, 0)) {
    const Clock::time_point until = Clock::now() + kMostAside;
    do {
      std::this_thread::sleep_for(kLongWaitStep);
    } while (!heldByOthers(fd_, kWritingByte, 1) && Clock::now() < until);
  }
  turnStart_ = Clock::now();
}

// While another connection writes, or one that began to wait earlier is still waiting, the
// lock is not asked for again: every attempt takes a read lock of SQLite's, and readers keep
// the writer from starting the WAL file over.
int WriterTurns::busy(void* self, int) {
  auto* t = static_cast<WriterTurns*>(self);
  Clock::time_point now = Clock::now();
  if (now >= t->deadline_) return 0;
  if (!t->waited_) {
    t->waited_ = true;
    t->waitStart_ = now;
    t->place_ = kLineStart + std::chrono::duration_cast<Tick>(now.time_since_epoch()).count();
    if (t->fd_ >= 0) t->waiting_ = rangeLock(t->fd_, F_OFD_SETLK, F_RDLCK, t->place_, 1) >= 0;
  }
  Clock::time_point freeSince = Clock::time_point::max();
  for (;;) {
    const bool patient = now - t->waitStart_ < kPatience;
    const Clock::duration step =
        now - t->waitStart_ < kLongWait ? Clock::duration(kStep) : Clock::duration(kLongWaitStep);
    std::this_thread::sleep_for(std::min(step, t->deadline_ - now));
    now = Clock::now();
    if (!t->told_ && t->observer_ && now - t->waitStart_ >= t->tellAfter_) {
      t->told_ = true;
      t->observer_(true);
    }
    if (now >= t->deadline_ || t->fd_ < 0) break;
    if (heldByOthers(t->fd_, kWritingByte, 1)) {
      freeSince = Clock::time_point::max();
      continue;
    }
    // The first in the line goes first, unless it leaves the lock free too long.
    freeSince = std::min(freeSince, now);
    if (patient && now - freeSince < kFirstsDue &&
        heldByOthers(t->fd_, kLineStart, t->place_ - kLineStart)) {
      continue;
    }
    break;
  }
  return 1;
}

void WriterTurns::afterBegin(bool obtained) {
  if (waiting_) rangeLock(fd_, F_OFD_SETLK, F_UNLCK, place_, 1);
  waiting_ = false;
  if (told_) {
    told_ = false;
    if (observer_) observer_(false);
  }
  if (!obtained) return;
  if (waited_) turnStart_ = Clock::now();
  if (fd_ >= 0) writing_ = rangeLock(fd_, F_OFD_SETLK, F_WRLCK, kWritingByte, 1) >= 0;
}

void WriterTurns::ended() {
  if (writing_) rangeLock(fd_, F_OFD_SETLK, F_UNLCK, kWritingByte, 1);
  writing_ = false;
}

}  // namespace ech31
