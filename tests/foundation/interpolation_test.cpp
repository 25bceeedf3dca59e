/*
 * Pins down the array index, table search and linear interpolation helpers by their exact results.
 * Positions count from 1 throughout, and the searches give 0 when there is no position to report.
 * Interpolation accepts the same optional lower bound as the search, which lets a run of rising
 * values reuse the last result.
 */
#include "foundation/interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace stormreach {
namespace {

// The result is 1 + (i1 - 1) + (i2 - 1) * n1 and so on: index (2, 3) in a 3 by 4 array gives 1 + 1
// + 2 * 3 = 8. With no dimensions only the leading 1 remains.
TEST(LinearIndexND, CountsWithTheFirstIndexFastest) {
  using V = std::vector<int64_t>;
  EXPECT_EQ(LinearIndexND(V{3, 4}, V{2, 3}), 8);
  EXPECT_EQ(LinearIndexND(V{3, 4, 5}, V{1, 1, 2}), 13);
  EXPECT_EQ(LinearIndexND(V{3, 4, 5}, V{3, 4, 5}), 60);  // the last element
  EXPECT_EQ(LinearIndexND(V{7}, V{5}), 5);
  EXPECT_EQ(LinearIndexND(V{}, V{}), 1);
  // The result exceeds 32 bits, so the sum must be formed in 64-bit arithmetic.
  EXPECT_EQ(LinearIndexND(V{100000, 100000}, V{1, 100000}), 9999900001);
}

// A value equal to an entry belongs to the interval starting there. Values below the table give 1,
// not 0 as BracketR4 does, and values from the last entry on give the table size.
TEST(Locate, FindsTheIntervalHoldingTheValue) {
  const std::vector<float> table{1, 2, 4, 8};
  const std::vector<double> table8{1, 2, 4, 8};
  const struct {
    float v;
    int32_t expected;
  } cases[] = {{0.5f, 1}, {1, 1}, {1.5f, 1}, {3, 2}, {4, 3}, {7.99f, 3}, {8, 4}, {9, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(LocateR4(table, c.v), c.expected) << c.v;
    EXPECT_EQ(LocateR8(table8, c.v), c.expected) << c.v;
  }
  EXPECT_EQ(LocateR4({}, 1.0f), 0);
  EXPECT_EQ(LocateR4(table, std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(Locate, ALowerBoundShortensTheSearchOnlyWhenItIsOne) {
  const std::vector<double> table{1, 2, 4, 8, 16};
  const struct {
    int32_t lo;
    double v;
    int32_t expected;
  } cases[] = {
      {2, 5.0, 3},   // a true lower bound
      {0, 5.0, 3},
      {4, 3.0, 2},   // above the true position: ignored
      {99, 3.0, 2},  // outside the table: ignored
      {-5, 3.0, 2},
      {3, 0.5, 1},   // at the ends the bound plays no part
      {1, 20.0, 5},
  };
  for (const auto& c : cases) {
    // The bound is also an output, so each case works on its own copy.
    int32_t lo = c.lo;
    EXPECT_EQ(LocateR8(table, c.v, &lo), c.expected) << c.lo << " " << c.v;
    EXPECT_EQ(lo, c.expected) << "receives the result";
  }
}

TEST(GetValue, InterpolatesLinearlyInsideTheTable) {
  const std::vector<float> x{1, 2, 4};
  const std::vector<float> y{10, 20, 40};
  const struct {
    float in;
    float expected;
  } cases[] = {{1, 10}, {1.5f, 15}, {2, 20}, {3, 30}, {4, 40}};
  // Carried from case to case: the inputs rise, so each result is a valid lower bound for the
  // next.
  int32_t lo = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(getValue_sp(c.in, x, y), c.expected) << c.in;
    EXPECT_EQ(getValue_sp(c.in, x, y, &lo), c.expected) << c.in << " walking with lo";
  }
  const std::vector<double> x8{0, 10};
  const std::vector<double> y8{5, -5};
  EXPECT_DOUBLE_EQ(getValue_dp(2.5, x8, y8), 2.5);
  EXPECT_TRUE(std::isnan(getValue_sp(std::numeric_limits<float>::quiet_NaN(), x, y)));
}

// Each failure returns the same -9999, so only the message tells them apart. Two empty tables
// match in size and are reported as below the minimum.
TEST(GetValue, OutsideTheTableWritesAMessageAndGivesMinus9999) {
  const std::vector<double> x{1, 2, 4};
  const std::vector<double> y{10, 20, 40};
  const struct {
    double in;
    std::vector<double> x, y;
    std::string message;
  } cases[] = {
      {5, x, y, "FUNCTION getValue: inVal greater than maximum x value"},
      {0.5, x, y, "FUNCTION getValue: inVal less than minimum x value"},
      {2, x, {10, 20}, "FUNCTION getValue: arrays are different size"},
      {2, {}, {}, "FUNCTION getValue: inVal less than minimum x value"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(getValue_dp(c.in, c.x, c.y), -9999.0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), " " + c.message + "\n");
  }
}

}  // namespace
}  // namespace stormreach
