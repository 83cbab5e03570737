// Page-image export for the destination "MetaFile": every page image of the report's page
// queue that is there, is not held by another opener and is not empty is copied to STEM + number +
// ".wmf" (kept pages numbered from 001 without gaps; from the 1000th kept page on the number simply
// has four digits, "1000", so no page is dropped or overwritten) and listed after a fixed header
// line in the index file STEM + ".wkv", written through the thread's text file `asc4`. Trailing
// blanks of the stem are ignored. No page kept: no copy and no index (an older index stays).
//
// The index lists every kept page by the naming rule, also one whose copy failed (or whose
// image could not be read); such failures, and an index that could not be written, are returned as
// Spanish messages so the caller can tell the user. Runs on the caller's thread; uses `asc4` only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/queue.h"
#include "platform/preview/page_queue.h"
#include "platform/textfile/text_file.h"

namespace ech31 {

inline constexpr std::string_view kPageIndexHeader =
    "#REPORT,AT(271,479,7927,10063),PAPER(PAPER:USER,8500,11000)#DETAIL,AT()";

struct PageExportResult {
  int kept = 0;  // pages copied (or listed) under a number
  // Empty when every copy and the index were written; else the first failed copy (saying
  // how many more failed), then the index's failure.
  std::vector<std::string> problems;
  bool ok() const { return problems.empty(); }
};

// STEM + k with at least three digits + ".wmf".
std::string pageCopyName(std::string_view stem, int k);

PageExportResult exportPageImages(const Queue<QPREVIEWEntry>& qpreview, TextFile& asc4,
                                  std::string_view stem);

}  // namespace ech31
