#include "voucher/run_context.h"

namespace ech31 {

void logMessage(RunContext& ctx, std::string_view text) {
  ctx.dict.RRU.clear();
  ctx.dict.RRU.MENSAJE = text;
  ctx.files().add(FileId::RRU, ctx.dict.RRU.cref());
}

}  // namespace ech31
