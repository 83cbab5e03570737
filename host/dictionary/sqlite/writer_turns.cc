#include "host/dictionary/sqlite/writer_turns.h"

#include <fcntl.h>

#include <algorithm>
#include <thread>

namespace ech31 {
namespace {

// Far beyond the data of any WAL file; SQLite locks nothing in that file.
constexpr off_t kWaitingByte = off_t{1} << 40;
constexpr off_t kWritingByte = kWaitingByte + 1;
// Long enough for those waiting to see the lock free (a sleep lasts some 50 µs more than asked).
constexpr std::chrono::microseconds kStepAside{400};
constexpr std::chrono::microseconds kStep{100};
constexpr std::chrono::microseconds kLongWaitStep{25};
constexpr std::chrono::milliseconds kLongWait{50};

// F_OFD_SETLK of `type` on `byte`, or F_OFD_GETLK: the type of a lock of another that stands
// in the way (F_UNLCK when none); -1 on failure.
int byteLock(int fd, int command, short type, off_t byte) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = byte;
  l.l_len = 1;
  if (fcntl(fd, command, &l) != 0) return -1;
  return l.l_type;
}

bool heldByOthers(int fd, off_t byte) {
  const int held = byteLock(fd, F_OFD_GETLK, F_WRLCK, byte);
  return held >= 0 && held != F_UNLCK;
}

}  // namespace

void WriterTurns::beforeBegin(int walFd) {
  fd_ = walFd;
  if (fd_ < 0 || Clock::now() - turnStart_ < kTurn) return;
  if (heldByOthers(fd_, kWaitingByte)) std::this_thread::sleep_for(kStepAside);
  turnStart_ = Clock::now();
}

// While the connection that writes says so, the lock is not asked for again: every attempt
// takes a read lock of SQLite's, and readers keep the writer from starting the WAL file over.
int WriterTurns::busy(void* self, int) {
  auto* t = static_cast<WriterTurns*>(self);
  Clock::time_point now = Clock::now();
  if (now >= t->deadline_) return 0;
  if (!t->waited_) {
    t->waited_ = true;
    t->waitStart_ = now;
    if (t->fd_ >= 0) t->waiting_ = byteLock(t->fd_, F_OFD_SETLK, F_RDLCK, kWaitingByte) >= 0;
  }
  do {
    const Clock::duration step =
        now - t->waitStart_ < kLongWait ? Clock::duration(kStep) : Clock::duration(kLongWaitStep);
    std::this_thread::sleep_for(std::min(step, t->deadline_ - now));
    now = Clock::now();
  } while (now < t->deadline_ && t->fd_ >= 0 && heldByOthers(t->fd_, kWritingByte));
  return 1;
}

void WriterTurns::afterBegin(bool obtained) {
  if (waiting_) byteLock(fd_, F_OFD_SETLK, F_UNLCK, kWaitingByte);
  waiting_ = false;
  if (!obtained) return;
  if (waited_) turnStart_ = Clock::now();
  if (fd_ >= 0) writing_ = byteLock(fd_, F_OFD_SETLK, F_WRLCK, kWritingByte) >= 0;
}

void WriterTurns::ended() {
  if (writing_) byteLock(fd_, F_OFD_SETLK, F_UNLCK, kWritingByte);
  writing_ = false;
}

}  // namespace ech31
