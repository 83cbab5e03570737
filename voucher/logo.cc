// The voucher's logo, set from the file a system variable names.
#include "voucher/logo.h"

#include <filesystem>

#include "voucher/error_log.h"
#include "voucher/run_context.h"

namespace ech31 {

void showLogo(RunContext& ctx) {
  const std::string path = ctx.W.LOC.LOGO.trimmed();
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return;
  const std::string problem = ctx.report->setImage("?LOGO", path).message;
  if (problem.empty() || problem == ctx.logoProblem) return;
  ctx.logoProblem = problem;
  logMessage(ctx, "ERROR EN EL LOGO DEL COMPROBANTE: " + toUpperText(problem, path));
  ctx.summary.warnings.push_back(problem);
}

}  // namespace ech31
