// The stored layouts of the resource group ECH31001, read once from the compiled-in
// resource ECH31001.json: the voucher report "Report" and the window "ProgressWindow".
//
// The first call parses the resource (thread-safe); the layouts live for the whole process.
// A resource that is missing or malformed is a build fault: nothing throws; the accessors
// give empty layouts and storedLayoutsStatus() a kLayoutError naming what is wrong (tests
// check the stored data).
#pragma once

#include <string_view>

#include "data/status.h"
#include "platform/report/report_layout.h"
#include "platform/window/window_layout.h"

namespace ech31 {

const ReportLayout& voucherReportLayout();
const WindowLayout& progressWindowLayout();
Status storedLayoutsStatus();

// Parses a layout document of the same form into `out`. Failure: a kLayoutError whose
// Spanish message names the layout and what is wrong; `out` is then unspecified.
Status parseReportLayout(std::string_view json, std::string_view report, ReportLayout& out);

}  // namespace ech31
