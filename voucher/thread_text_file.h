// The thread's text file ASC4: created by the first call of ECH31 on a thread, reused by
// later calls on it, destroyed when the thread ends.
//
// Each thread keeps a three-state creation marker (0 not created, -1 being created, 1
// created) and a flag that the instance was created here. Asking again while the creation is
// under way on the same thread (the maker calling back into ECH31) raises the internal error
// 411: it is reported on standard error and in the journal ("error", code 411) and nullptr is
// returned, so that call ends without running.
#pragma once

#include "platform/textfile/text_file.h"
#include "voucher/services.h"

namespace ech31 {

inline constexpr int kErrorReentrantCreation = 411;

TextFile* threadTextFile(const Services& services);

}  // namespace ech31
