// Observation lines: CIG.OBSERVACIONES into LOC.OBSERVACIONES and LOC.ENTERS.
#include "voucher/observation_lines.h"

#include "voucher/run_context.h"

namespace ech31 {
namespace {

// Position (0-based) of the first carriage return at or after `from`; npos when none.
size_t findCarriageReturn(std::string_view s, size_t from) {
  return from >= s.size() ? std::string_view::npos : s.find('\r', from);
}

// The position after a break found at `cr`: past the carriage return and the character
// that follows it (a whole UTF-8 character).
size_t afterBreak(std::string_view s, size_t cr) {
  const size_t next = cr + 1;
  return next < s.size() ? next + cutChars(s.substr(next), 1).size() : next;
}

}  // namespace

int splitObservations(std::string_view text, ObservationLines& lines) {
  const std::string_view source = trimRight(text);

  // Counting the line breaks.
  int enters = 0;
  for (size_t p = findCarriageReturn(source, 0); p != std::string_view::npos;
       p = findCarriageReturn(source, afterBreak(source, p))) {
    ++enters;
  }

  // Splitting.
  size_t from = 0;
  int i = 1;
  while (i <= enters + 1 && i <= static_cast<int>(lines.size())) {
    const size_t cr = findCarriageReturn(source, from);
    const std::string_view line = from >= source.size()          ? std::string_view()
                                  : cr == std::string_view::npos ? source.substr(from)
                                                                 : source.substr(from, cr - from);
    lines[static_cast<size_t>(i - 1)] = trimRight(line);
    from = cr == std::string_view::npos ? source.size() : afterBreak(source, cr);
    ++i;
  }
  for (size_t k = static_cast<size_t>(enters) + 1; k < lines.size(); ++k) lines[k].clear();
  return enters;
}

void observationLines(RunContext& ctx) {
  ctx.W.LOC.ENTERS = splitObservations(ctx.dict.CIG.OBSERVACIONES.view(), ctx.W.LOC.OBSERVACIONES);
}

}  // namespace ech31
