// The voucher's logo, set from the file a system variable names (voucher/logo.cc).
#pragma once

namespace ech31 {

struct RunContext;

// The logo named by LOC.LOGO, when that file exists, goes to the report's image; otherwise
// the image stays as it was. A file that is not a readable picture leaves the image as it
// was too; its reason is logged (once for the same reason) and kept in the run's warnings.
void showLogo(RunContext& ctx);

}  // namespace ech31
