// What a run keeps of the receipts committed but not yet made durable (group durability:
// FileLayer::setGroupCommit, voucher/durable_group.cc).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/preview/preview.h"

namespace ech31 {

struct DurableGroup {
  struct Receipt {
    std::string key;
    bool foundGenerated = false;
    VoucherSummary voucher;  // as the console preview lists it
  };
  bool on = false;
  int every = 1;
  std::chrono::milliseconds within{0};
  // Committed since the last barrier, in commit order, and when that barrier was (or the
  // batch began).
  std::vector<Receipt> waiting;
  std::chrono::steady_clock::time_point since{};
  int barriers = 0;  // taken by this run
};

}  // namespace ech31
