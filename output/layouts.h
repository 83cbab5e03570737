// The stored layouts of the resource group ECH31001, read once from the compiled-in
// resource ECH31001.json: the voucher report "Report" and the window "ProgressWindow".
//
// The first call parses the resource (thread-safe); the layouts live for the whole process.
// A resource that is missing or malformed is a build fault: the call throws
// std::runtime_error naming what is wrong (tests check the stored data).
#pragma once

#include <string_view>

#include "platform/report/report_layout.h"
#include "platform/window/window_layout.h"

namespace ech31 {

const ReportLayout& voucherReportLayout();
const WindowLayout& progressWindowLayout();

// Parses a layout document of the same form (used by the accessors above and by tests).
ReportLayout parseReportLayout(std::string_view json, std::string_view report);
WindowLayout parseWindowLayout(std::string_view json, std::string_view window);

}  // namespace ech31
