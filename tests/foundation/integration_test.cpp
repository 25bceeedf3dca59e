#include "foundation/integration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace stormreach {
namespace {

TEST(Simpson, IntegratesSmoothFunctions) {
  EXPECT_NEAR(Simpson_dp([](double x) { return x * x; }, 0.0, 3.0), 9.0, 9e-5);
  EXPECT_NEAR(Simpson_dp([](double x) { return std::exp(x); }, 0.0, 1.0), std::numbers::e - 1,
              1e-5);
  EXPECT_NEAR(Simpson_sp([](float x) { return std::sin(x); }, 0.0f, std::numbers::pi_v<float>),
              2.0f, 2e-4f);
  EXPECT_NEAR(Simpson_dp([](double x) { return x * x; }, 3.0, 0.0), -9.0, 9e-5);  // reversed
}

TEST(Simpson, TheSignOfTheIntegralDoesNotDecideWhenItStops) {
  // A slowly converging integrand: a negative integral must be refined as
  // far as the positive one, not stopped at the first check.
  ::testing::internal::CaptureStdout();  // 1e-9 is out of reach: both say so
  const double positive = Simpson_dp([](double x) { return std::sqrt(x); }, 0.0, 1.0, 1e-9);
  const double negative = Simpson_dp([](double x) { return -std::sqrt(x); }, 0.0, 1.0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(negative, -positive);
  EXPECT_NEAR(positive, 2.0 / 3.0, 1e-6);
  Simpson_dp([](double) { return 0.0; }, 0.0, 1.0, 1e-5);  // the starting tolerance again
}

TEST(Simpson, ReportsWhenTheLastRefinementHasNotConvergedAndKeepsTheTolerance) {
  const auto cusp = [](float x) { return std::sqrt(std::fabs(x - 0.3f)); };
  ::testing::internal::CaptureStdout();
  const float first = Simpson_sp(cusp, 0.0f, 1.0f, 1e-12f);
  const float again = Simpson_sp(cusp, 0.0f, 1.0f);  // the tolerance given last time holds
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(first, again);
  const std::string head = " Simpson_sp exceeded max iterations\n   Absolute error: ";
  ASSERT_EQ(out.find(head), 0u) << out;
  EXPECT_NE(out.find(head, 1), std::string::npos) << "reported by both calls";
  EXPECT_NE(out.find("\n   Relative error: "), std::string::npos);

  ::testing::internal::CaptureStdout();
  Simpson_sp(cusp, 0.0f, 1.0f, 1e-4f);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace stormreach
