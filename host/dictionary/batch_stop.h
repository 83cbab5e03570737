// Why a batch must stop before its next receipt: a failure that would fail every receipt
// after it, as the file layer met it (host/dictionary/failure_reach.h) or as a service found
// it (the voucher number the numbering gives is held by another voucher).
#pragma once

#include <string>

#include "data/status.h"

namespace ech31 {

struct BatchStop {
  enum class Kind {
    kNone,
    kDatabase,     // the database lost, full, read-only...: `status` says which
    kNumberTaken,  // the voucher number taken is held by another voucher: `text` names it
  };
  Kind kind = Kind::kNone;
  Status status;     // the failure as the layer gave it
  std::string text;  // why, in upper-case Spanish, for the error-log line
  bool pending() const { return kind != Kind::kNone; }
};

}  // namespace ech31
