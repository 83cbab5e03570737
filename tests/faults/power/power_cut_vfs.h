// A simulated power cut under SQLite, for tests of durability.
//
// A VFS that wraps SQLite's default one and becomes the default itself, so that every
// connection opened afterwards (the file layer's VFS of commit_writes.h wraps the default)
// goes through it. Every write that has not yet been synced (xSync) is kept apart: before the
// write reaches the file, the bytes it replaces are kept in memory (and a file that grows,
// its size at the last sync). At the cut, every file is put back as its last sync left it
// (what a write after the sync replaced is written back, the growth cut off) and the process
// ends at once with exit status kPowerCutExit: the disk keeps only what was synced, and the
// program does nothing more, as when the power goes.
//
// Where: `at` counts the syncs of every file from the registration; the cut happens just
// before the at-th sync (`before`) or just after it returned (`!before`). at = 0: never.
#pragma once

namespace ech31::test {

inline constexpr int kPowerCutExit = 75;

struct PowerCut {
  long at = 0;
  bool before = true;
};

// Registers the VFS as the default (once per process) with the cut `cut`.
void installPowerCut(const PowerCut& cut);
// The syncs made so far.
long powerCutSyncs();

}  // namespace ech31::test
