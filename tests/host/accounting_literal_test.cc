/*
 * Passes a table of texts to both sqlLiteral and the accounting service's FNSQLFMT and expects one
 * answer from the two: the text in single quotes with inner quotes doubled, other characters kept.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/accounting/accounting.h"

namespace ech31 {
namespace {

TEST(SqlLiteral, QuotesAndDoublesQuotesOnly) {
  // The row with a zero byte gives explicit lengths, 3 in and 5 out, since a plain C string would
  // end at that byte.
  struct {
    std::string text, literal;
  } cases[] = {
      {"", "''"},
      {"CIG-0001", "'CIG-0001'"},
      {"O'Brien", "'O''Brien'"},
      {"'", "''''"},
      {"''", "''''''"},
      {"x' OR '1'='1", "'x'' OR ''1''=''1'"},
      {"'; DROP TABLE CIG; --", "'''; DROP TABLE CIG; --'"},
      {"a\\'b", "'a\\''b'"},  // a backslash does not escape the quote
      {"100%_", "'100%_'"},
      {"ñandú 'ü'", "'ñandú ''ü'''"},
      {std::string("a\0b", 3), std::string("'a\0b'", 5)},
      {"\"CNS\"", "'\"CNS\"'"},
  };
  auto lib = makeAccounting();
  for (const auto& c : cases) {
    EXPECT_EQ(sqlLiteral(c.text), c.literal) << c.text;
    EXPECT_EQ(lib->FNSQLFMT(c.text), c.literal) << c.text;
  }
}

}  // namespace
}  // namespace ech31
