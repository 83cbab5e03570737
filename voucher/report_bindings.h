// The variables of the voucher report, bound to this call's data and the thread's records
// (voucher/report_bindings.cc).
#pragma once

#include <vector>

#include "platform/report/report.h"

namespace ech31 {

struct RunContext;

// The report's bindings over this call's data (every variable the voucher layout names).
std::vector<Binding> reportBindings(RunContext& ctx);

}  // namespace ech31
