// The per-thread plain text file (ASC4): one record (a line of up to 255 characters) read and
// written line by line. Its name is set before each operation. A line is written without the
// blanks that fill the record and ends in CR LF (index files are read on Windows too).
//
// Failures set errorCode() and a Spanish errorText() naming the file and the system's reason.
// One instance per thread, created by the first call of the procedure on that thread and
// destroyed when the thread ends. Not thread-safe: only its own thread uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files/files.h"

namespace ech31 {

inline constexpr int kModeReadWriteDenyWrite = 0x22;
inline constexpr int kModeReadOnlyDenyAll = 0x10;
// errorCode() of a file that is not there, and of one another opener holds (the file
// driver's codes).
inline constexpr int kTextFileNotFound = 2;
inline constexpr int kTextFileInUse = 32;

class TextFile {
 public:
  virtual ~TextFile() = default;
  std::string NOMBRE;  // ASC4:NOMBRE, the file name used by the next operation
  std::string STRING;  // ASC4:STRING, the record

  virtual void open(int mode) = 0;
  virtual void close() = 0;
  virtual void remove() = 0;
  virtual void create() = 0;
  virtual void add() = 0;       // appends STRING as one line
  virtual int64_t bytes() = 0;  // size of the open file
  // Copies the file named NOMBRE to `to` (a reader never sees half of it); the copy is
  // made durable by the next sync(). On one file system the copy is a second name of the
  // same bytes (a hard link): it stays whole when NOMBRE is removed, and NOMBRE must not be
  // written afterwards (the page images copied are never written again).
  virtual void copy(const std::string& to) = 0;
  // Flushes to disk the copies made since the last sync.
  virtual void sync() = 0;
  virtual int errorCode() const = 0;  // 0 = the last operation succeeded
  virtual std::string errorText() const = 0;
};

// Every file it opens, creates, writes, copies, removes or syncs goes through `files` (not
// owned, outlives the text file).
std::unique_ptr<TextFile> makeTextFile(Files& files = posixFiles());

}  // namespace ech31
