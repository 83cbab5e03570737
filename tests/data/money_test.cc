#include "data/money.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace ech31 {
namespace {

TEST(Money, CentsOfAnAmount) {
  struct Case {
    double amount;
    std::optional<int64_t> cents;
  };
  const std::vector<Case> cases = {
      {0.0, 0},
      {8959800.0, 895980000},
      {1.005, 101},
      {-1.005, -101},
      {0.005, 1},
      {0.004999, 0},
      // Amounts far below a cent are written with hundreds of digits: still no cent.
      {1e-300, 0},
      {-1e-300, 0},
      {5e-324, 0},
      {1e14, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(toCents(c.amount), c.cents) << c.amount;
}

}  // namespace
}  // namespace ech31
