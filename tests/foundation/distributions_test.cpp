/*
 * Checks the logistic curve and the cumulative distribution against values that can be worked out
 * by hand. The distribution tests mostly go through Cdf, which captures standard output and
 * gathers the curve, the counts outside the limits and the printed text in one CdfResult, so a
 * case table can hold finished runs.
 */
#include "foundation/distributions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace stormreach {
namespace {

TEST(Logistic, GivesHalfTheHeightAndTheSteepestSlopeAtTheMidpoint) {
  const std::array<double, 3> params{8.0, 0.5, 3.0};  // height, rate, midpoint
  double y = 0, slope = 0;
  EXPECT_EQ(Logistic(3.0, params, y, slope), 4.0);
  EXPECT_EQ(y, 4.0);
  // At the midpoint the exponential is 1, so y is 8 / 2 = 4 and the slope is height * rate / 4 =
  // 1.
  EXPECT_EQ(slope, 8.0 * 0.5 / 4.0);

  const struct {
    double x, y, slope;
  } farOut[] = {{-2000.0, 0.0, 0.0}, {2000.0, 8.0, 0.0}};
  // With rate 0.5 these distances give exponents near 1000 in size, past the roughly 709 at which
  // exp overflows a double.
  for (const auto& c : farOut) {
    Logistic(c.x, params, y, slope);
    EXPECT_EQ(y, c.y) << c.x;
    EXPECT_EQ(slope, c.slope) << c.x << ": flat, not inf / inf";
  }
}

struct CdfResult {
  std::vector<float> cdf;
  // No count can be -1, so a counter that was left unwritten shows up.
  int32_t nBelow = -1, nAbove = -1;
  std::string output;
};

CdfResult Cdf(const std::vector<float>& values, int32_t nBins,
              std::optional<float> minVal = std::nullopt,
              std::optional<float> maxVal = std::nullopt) {
  CdfResult r;
  r.cdf = {99.0f};  // a previous result goes
  ::testing::internal::CaptureStdout();
  CumulativeDist_sp(values, r.cdf, nBins,
                    {.minVal = minVal, .maxVal = maxVal, .nBelow = &r.nBelow, .nAbove = &r.nAbove});
  r.output = ::testing::internal::GetCapturedStdout();
  return r;
}

TEST(CumulativeDist, GivesTheValuesAtEvenFractionsOfTheSortedValues) {
  const std::vector<float> values{5, 1, 3, 2, 4};
  CdfResult all = Cdf(values, 4);
  EXPECT_EQ(all.cdf, (std::vector<float>{1, 2, 3, 4, 5}));
  EXPECT_EQ(all.nBelow, 0);
  EXPECT_EQ(all.nAbove, 0);

  CdfResult inside = Cdf(values, 4, 1.0f, 5.0f);  // the limits themselves are outside
  // Dropping 1 and 5 leaves 2, 3, 4. Four bins need five values, taken at positions 0, 0.5, 1, 1.5
  // and 2 of the sorted list, with interpolation between neighbours.
  EXPECT_EQ(inside.cdf, (std::vector<float>{2, 2.5f, 3, 3.5f, 4}));
  EXPECT_EQ(inside.nBelow, 1);
  EXPECT_EQ(inside.nAbove, 1);
  EXPECT_EQ(inside.output, "");

  EXPECT_EQ(Cdf({10, 0, 30, 20}, 2).cdf, (std::vector<float>{0, 15, 30}));
  EXPECT_EQ(Cdf({10, 0, 30, 20}, 1).cdf, (std::vector<float>{0, 30}));

  std::vector<double> cdf8;
  CumulativeDist_dp(std::vector<double>{0.5, -1.5, 2.5}, cdf8, 4);
  EXPECT_EQ(cdf8, (std::vector<double>{-1.5, -0.5, 0.5, 1.5, 2.5}));
}

TEST(CumulativeDist, RefusesTooFewValuesOrBins) {
  const std::vector<float> values{5, 1, 3, 2, 4};
  const std::string noneAbove =
      " CumulativeDist in Utilities: array has no values greater than specified minimum\n";
  const std::string noneBelow =
      " CumulativeDist in Utilities: array has no values less than specified maximum\n";
  // At least two values must remain. Without limits, a single value or an empty input gets the
  // message about the maximum.
  const struct {
    CdfResult result;
    std::string output;
  } cases[] = {
      {Cdf(values, 4, 4.0f), noneAbove},  // only 5 above 4
      {Cdf(values, 4, 9.0f), noneAbove},
      {Cdf(values, 4, std::nullopt, 2.0f), noneBelow},  // only 1 below 2
      {Cdf({7}, 4), noneBelow},
      {Cdf({}, 4), noneBelow},
      {Cdf(values, 0), " CumulativeDist in Utilities: number of bins must be 1 or more\n"},
      {Cdf(values, -3), " CumulativeDist in Utilities: number of bins must be 1 or more\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result.output, c.output);
    // Cdf seeds the vector with 99, so an empty result means a refusal also clears the earlier
    // contents.
    EXPECT_TRUE(c.result.cdf.empty());
  }
}

}  // namespace
}  // namespace stormreach
