/*
 * Checks the search for the most frequent values against a table in which zeros and negative
 * numbers are not counted and ties give several results in ascending order.
 */
#include "foundation/most_frequent.h"

#include <gtest/gtest.h>

#include <vector>

namespace stormreach {
namespace {

TEST(Mode, EveryValueOfTheHighestCountAscending) {
  struct Case {
    std::vector<int32_t> input;
    std::vector<int32_t> modes;  // empty: no mode
  };
  // -2147483647 - 1 is the smallest int32_t, written so because 2147483648 does not fit the type.
  const Case cases[] = {
      {{}, {}},
      {{0, -9999, -1}, {}},
      {{7, 7, 7}, {7}},
      {{3, 5, 3, 5, -9999, 0}, {3, 5}},
      {{2, 9, 9, 4}, {9}},
      {{-1, 6}, {6}},
      {{-2147483647 - 1, 5, 5, 6}, {5}},
      {{4, 1, 3, 2}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> result = {99, 98};  // a previous result is replaced
    Mode(result, c.input);
    EXPECT_EQ(result, c.modes) << ::testing::PrintToString(c.input);
  }
}

}  // namespace
}  // namespace stormreach
