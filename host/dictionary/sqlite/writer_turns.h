// Turns at SQLite's one write lock, between the connections of several batches on one
// database file.
//
// SQLite has one writer at a time and hands its lock to nobody: whoever asks when it is free
// gets it. A batch takes it again a few microseconds after each commit, so the batches that
// wait for it meet it free only by chance, and may miss it for the whole wait of a receipt.
// Keeping it for many receipts in a row is also what makes a batch fast: every time another
// connection has written, SQLite drops the pages it holds in memory and reads them again.
//
// So each connection keeps the lock for the receipts of one turn (kTurn), then, if another
// connection is waiting, steps aside until one of the waiting has taken it (2 ms at most).
// The connections say what they do with open-file-description locks of their own on bytes of
// the database's WAL file far beyond its data (the system drops them when the process ends,
// and they touch none of SQLite's locks): an exclusive lock on one byte while writing, and
// while waiting a shared lock on the byte of the time the wait began, so that the waiting
// form a line. A waiting connection asks SQLite again only once the writing one has ended its
// transaction and nobody who began to wait before it is still waiting, looking at short
// intervals until its wait is over; after half a second of waiting it no longer lets those
// before it go first (one of them may be stopped, or count time from another clock: the
// places are read from the system's monotonic clock).
//
// One instance serves one connection and its thread. Nothing here changes what SQLite does
// with the lock once it has it, nor any commit; without the WAL file's descriptor the
// connection waits in short steps all the same, only without taking turns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace ech31 {

class WriterTurns {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kTurn{20};

  // Before asking for the lock: `walFd` is the descriptor of walTurnFd() (-1 when none).
  // Ends the turn that has lasted kTurn when another connection waits, stepping aside first.
  void beforeBegin(int walFd);
  // SQLite's busy handler for the BEGIN that follows (sqlite3_busy_handler with this object):
  // waits until `deadline` in short steps, saying meanwhile that this connection waits.
  void arm(Clock::time_point deadline) { deadline_ = deadline, waited_ = false, told_ = false; }
  static int busy(void* self, int count);
  // After that BEGIN, obtained or not: no longer waiting; a lock obtained after a wait starts
  // a turn; while the transaction lasts the connection says it writes.
  void afterBegin(bool obtained);
  // The transaction has ended (committed or rolled back, or lost).
  void ended();
  // Told when a wait for the lock has lasted `after` (true) and when it is over (false).
  void setWaitObserver(std::function<void(bool)> observer, Clock::duration after) {
    observer_ = std::move(observer);
    tellAfter_ = after;
  }

 private:
  int fd_ = -1;
  bool waiting_ = false;  // the shared lock on the byte `place_` of the waiting line is held
  int64_t place_ = 0;
  bool writing_ = false;  // the exclusive lock on the writing byte is held
  bool waited_ = false;
  bool told_ = false;  // the observer was told of this wait
  std::function<void(bool)> observer_;
  Clock::duration tellAfter_{};
  Clock::time_point deadline_{};
  Clock::time_point waitStart_{};
  Clock::time_point turnStart_{};
};

}  // namespace ech31
