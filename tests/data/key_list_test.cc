#include "data/key_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ech31 {
namespace {

// Keys of every length, the empty one among them, come back as they went in, in order, and
// survive the buffer's moves as it grows past the room reserved.
TEST(KeyList, KeepsEveryKeyInOrderAcrossGrowth) {
  KeyList list;
  list.reserve(2, 2);
  std::vector<std::string> keys = {"RC-000001", "", "A", std::string(40, 'x'), "ñandú"};
  for (int i = 0; i < 300; ++i) keys.push_back("RC-" + std::to_string(i));
  for (const std::string& k : keys) list.push_back(k);
  ASSERT_EQ(list.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(list[i], keys[i]) << i;
  EXPECT_EQ(list, keys);
  EXPECT_EQ(list.strings(), keys);
  std::vector<std::string_view> viewed(list.begin(), list.end());
  EXPECT_TRUE(std::equal(viewed.begin(), viewed.end(), keys.begin(), keys.end()));
}

TEST(KeyList, ComparesByKeysNotByTheirConcatenation) {
  const KeyList ab{"ab", "c"};
  EXPECT_FALSE(ab == (KeyList{"a", "bc"}));
  EXPECT_FALSE(ab == (std::vector<std::string>{"a", "bc"}));
  EXPECT_FALSE(ab == (std::vector<std::string>{"ab"}));
  EXPECT_TRUE(ab == (std::vector<std::string>{"ab", "c"}));
  KeyList none;
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(none == std::vector<std::string>{});
  none.push_back("");
  EXPECT_FALSE(none.empty());
  EXPECT_FALSE(none == std::vector<std::string>{});
}

}  // namespace
}  // namespace ech31
