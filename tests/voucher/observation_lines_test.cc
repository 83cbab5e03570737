// Observation lines: splitting at carriage returns into ten elements.
#include "voucher/observation_lines.h"

#include <gtest/gtest.h>

namespace ech31 {
namespace {

// Runs each text through `splitObservations` and checks both the returned count and all the
// elements. The count is that of the carriage returns, even past the last element: twelve lines
// give 11 although only ten are stored.
TEST(ObservationLines, Split) {
  struct Case {
    const char* name;
    std::string text;
    int enters;
    std::vector<std::string> lines;  // elements 1.. (the rest must be empty)
  };
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += "L" + std::to_string(i) + (i < 12 ? "\r\n" : "");
  const std::string longLine(300, 'x');
  // The one character after a carriage return is dropped whatever it is, so "uno\rXdos" loses its
  // X and the two-byte letter goes whole. A lone line feed does not split. An element holds at
  // most 255 characters.
  const std::vector<Case> cases = {
      {"empty", "", 0, {}},
      {"blank", "     ", 0, {}},
      {"noBreak", "Una sola línea  ", 0, {"Una sola línea"}},
      {"long", longLine, 0, {std::string(255, 'x')}},
      {"three", "uno\r\ndos\r\ntres", 2, {"uno", "dos", "tres"}},
      {"endsInBreak", "uno\r\n", 1, {"uno", ""}},
      {"emptyBetween", "uno\r\n\r\ntres", 2, {"uno", "", "tres"}},
      {"crWithoutLf", "uno\rXdos", 1, {"uno", "dos"}},
      {"crBeforeMultibyte",
       "uno\r\xc3\xb1"
       "dos",
       1,
       {"uno", "dos"}},
      {"lfOnly", "uno\ndos\ntres", 0, {"uno\ndos\ntres"}},
      {"leadingBlanksKept", "  uno  \r\n  dos", 1, {"  uno", "  dos"}},
      {"twelve", twelve, 11, {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10"}},
      {"lastIsCr", "uno\r", 1, {"uno", ""}},
  };
  for (const Case& c : cases) {
    ObservationLines lines;
    // Old text in every element shows that the unused ones are cleared.
    for (auto& l : lines) l = "resto anterior";
    EXPECT_EQ(splitObservations(c.text, lines), c.enters) << c.name;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string expected = i < c.lines.size() ? c.lines[i] : "";
      EXPECT_EQ(lines[i].raw(), expected) << c.name << " element " << i + 1;
    }
  }
}

}  // namespace
}  // namespace ech31
