// The page spool: page images kept one after the other in one file of the run (pages.wmfs)
// until someone asks for them, so a run makes no file per page for images nobody may open.
//
// Format: a record per page, in page order: the image's size in 4 bytes (unsigned, least
// significant byte first), then its bytes (a Windows Metafile). Nothing else: no header, no
// index; the reader knows how many records it waits for.
//
// The file is made through a `Files` and written and read through its `File`.
// Threading: add() is called by one thread (the report's writing thread) and the reader's
// calls by another (the run's) only once the writer is done with what they read (the report
// waits for its page thread first). Failure: every call returns a Status (kFileError) with a
// Spanish message naming the file; after a failed add() nothing more is added.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "data/status.h"
#include "platform/files/files.h"

namespace ech31 {

class PageSpool {
 public:
  // Makes the file `path` (replacing one of that name, readable by its owner only).
  PageSpool(Files& files, std::string path);
  const std::string& path() const { return path_; }

  // Appends the record of one page image.
  Status add(std::string_view image);
  // Reads the next record not read yet into `image`; an error when the file ends before it
  // does (a truncated spool) or cannot be read. `next()` moves on only on success.
  Status next(std::string& image);
  // Why records are missing: the file could not be made, or an add() failed (Ok: none).
  const Status& state() const { return made_.ok() ? broken_ : made_; }

 private:
  std::string path_;
  std::unique_ptr<File> file_;
  Status made_;          // why the file could not be made
  Status broken_;        // the write that failed
  uint64_t readAt_ = 0;  // the start of the next record to read
};

}  // namespace ech31
