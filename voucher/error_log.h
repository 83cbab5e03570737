// The error log of a run (table RRU), and where its lines go when the log refuses them
// (voucher/error_log.cc).
#pragma once

#include <string_view>

namespace ech31 {

struct RunContext;

// Adds one line to the error log: RRU.MENSAJE := text (cut to its width), then add.
void logMessage(RunContext& ctx, std::string_view text);
// "ERROR EN SENTENCIA SQL <statement> <reason>" for a statement the file layer refused; the
// reason without the copy of the statement the layer may end it with (": SELECT ..."), so
// the line quotes the statement once.
void logStatementRefused(RunContext& ctx, std::string_view statement, std::string_view reason);
// From catch to release, a line RRU refuses goes to standard error with its receipt and to
// the fallback file ech31-rru-AAAAMMDD-HHMMSS.txt (beside the journal, or in the folder of
// the run's output); release fills the summary's log counts and closes that file.
void catchLostLogLines(RunContext& ctx);
void releaseLostLogLines(RunContext& ctx);

}  // namespace ech31
