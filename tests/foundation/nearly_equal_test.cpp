/*
 * Checks comparisons of reals within a tolerance and comparisons whose operator is given as text.
 * The tolerance is relative unless an absolute one is passed, which then decides alone. The
 * operator functions use near-equality for "=" on reals but keep exact ordering, and an operator
 * they do not know prints a report and yields false.
 */
#include "foundation/nearly_equal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <string>

#include "foundation/text.h"

namespace stormreach {
namespace {

TEST(NearlyEqual, EightByteCases) {
  struct Case {
    double a, b;
    std::optional<double> absTol;
    bool equal;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With the relative tolerance 1e-8, 1e9 and 1e9 + 1 are equal, since they differ by 1e-9 of
  // their size. The absolute tolerance 0.5 separates the same pair, because the difference is 1.
  const Case cases[] = {
      {0.0, 0.0, {}, true},           {0.0, 1e-9, {}, true},      {0.0, 1e-7, {}, false},
      {1e9, 1e9 + 1, {}, true},       {-1.0, 1.0, {}, false},     {5.0, -5.0, 0.1, false},
      {5.0, 5.05, 0.1, true},         {1e9, 1e9 + 1, 0.5, false},  // the absolute tolerance alone
                                                                   // decides
      {100.0, 100.0000001, {}, true}, {nan, nan, {}, false},      {nan, 1.0, {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NearlyEqualR8(c.a, c.b, 1e-8, c.absTol), c.equal) << c.a << " " << c.b;
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(NearlyEqualR8(c.b, c.a, 1e-8, c.absTol), c.equal) << c.b << " " << c.a;
  }
  EXPECT_TRUE(NearlyEqualR8(1.0, 1.001, 1e-2));
  EXPECT_FALSE(NearlyEqualR8(1.0, 1.02, 1e-2));
  EXPECT_FALSE(NearlyEqualR8(0.0, 1e-2, 1e-2));  // strict against zero
}

TEST(NearlyEqual, FourByteAndExtendedCases) {
  EXPECT_TRUE(NearlyEqualR4(0.0f, 1e-6f));
  EXPECT_FALSE(NearlyEqualR4(100.0f, 101.0f));
  EXPECT_TRUE(NearlyEqualR4(-9999.0f, -9999.0f));
  // The default four-byte tolerance lies between these two pairs: a relative difference of about
  // 3e-6 passes and one of about 3e-5 does not.
  EXPECT_TRUE(NearlyEqualR4(30.0f, 30.0001f));
  EXPECT_FALSE(NearlyEqualR4(30.0f, 30.001f));
  EXPECT_TRUE(NearlyEqualR4(100.0f, 101.0f, 0.1f));

  EXPECT_TRUE(NearlyEqualR16(1.0L, 1.0L));
  // 1 + LDBL_EPSILON is the next long double above 1, so not even one step is tolerated here.
  EXPECT_FALSE(NearlyEqualR16(1.0L, 1.0L + LDBL_EPSILON));
  EXPECT_TRUE(NearlyEqualR16(0.0L, 5.0L * LDBL_MIN));
}

TEST(OperatorComparisons, ApplyTheOperatorText) {
  // Blanks around the operator are ignored.
  EXPECT_TRUE(isI4(3, "  >=  ", 3));
  EXPECT_TRUE(isI4(3, "<=", 3));
  EXPECT_FALSE(isI4(3, "<", 3));
  EXPECT_TRUE(isI4(2, "<", 3));
  EXPECT_FALSE(isI4(2, ">", 3));
  EXPECT_FALSE(isI4(2, "=", 3));
  EXPECT_TRUE(isI8(int64_t{1} << 40, ">", int64_t{1} << 39));
  EXPECT_TRUE(isR8(1.0, "=", 1.0 + 1e-10));  // near-equality
  EXPECT_TRUE(isR8(1.0, ">", 1.0 - 1e-10));  // ordering stays exact
  EXPECT_TRUE(isR4(2.0f, "=", 2.00001f));
  EXPECT_TRUE(isR4(-1.0f, "<", 0.0f));
  EXPECT_TRUE(isChar("abc", "=", "abc  "));
  EXPECT_TRUE(isChar("B", "<", "a"));     // upper case sorts first
  EXPECT_TRUE(isChar("ab", "<", "ab!"));  // the padding blank is below "!"
  EXPECT_TRUE(isChar("\xE9", ">", "z"));  // character codes, not signed chars
}

TEST(OperatorComparisons, UnknownOperatorIsReportedAndFalse) {
  struct Case {
    bool (*call)();
    std::string source;
  };
  // The source texts are compared exactly, so the shorter "Utiliti" in four of them must stay as
  // it is.
  const Case cases[] = {
      {[] { return isI4(3, "=>", 3); }, "FUNCTION isI4 in MODULE Utiliti"},
      {[] { return isI8(3, "!=", 4); }, "FUNCTION isI8 in MODULE Utiliti"},
      {[] { return isR4(3, "==", 3); }, "FUNCTION isR4 in MODULE Utiliti"},
      {[] { return isR8(3, "", 3); }, "FUNCTION isR8 in MODULE Utiliti"},
      {[] { return isChar("a", "<>", "b"); }, "FUNCTION isChar in MODULE Utilities"},
  };
  // Runs parallel to the cases: the operator at each index is the one its call passes.
  const char* ops[] = {"=>", "!=", "==", "", "<>"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(cases[i].call());
    // For the empty operator the expected line ends at the colon, hence the TrimRight.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " ERROR: " + cases[i].source + "\n" +
                  TrimRight(std::string(" unknown comparison test: ") + ops[i]) + "\n");
  }
}

}  // namespace
}  // namespace stormreach
