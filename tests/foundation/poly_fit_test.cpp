#include "foundation/poly_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace stormreach {
namespace {

// Fits and returns what the fit printed.
std::string Fit(const std::vector<double>& x, const std::vector<double>& y, int32_t order,
                std::vector<double>& coef) {
  ::testing::internal::CaptureStdout();
  FitPoly(1, static_cast<int32_t>(x.size()), x, y, order, coef);
  return ::testing::internal::GetCapturedStdout();
}

constexpr const char* kTooFew = " ERROR: FitPoly in Utilities\n Not enough points to fit polynomial\n";
constexpr const char* kSingular = " ERROR: FitPoly in Utilities\n Matrix apparently singular\n";

TEST(FitPoly, RecoversExactPolynomials) {
  struct Case {
    std::vector<double> coef;  // constant first
    std::vector<double> x;
  };
  const Case cases[] = {
      {{1, 2}, {0, 1, 2}},
      {{7}, {3}},  // a constant through one point
      {{2, -1, 0.5, 0.25}, {-2, -1, 0, 1, 2, 3}},
      {{-3, 0, 0, 0, 1}, {-2, -1, 0, 1, 2}},  // as many points as coefficients
      {{100, -0.5, 1e-3}, {1000, 1001, 1003, 1007, 1010}},  // far from the origin
  };
  for (const Case& c : cases) {
    std::vector<double> y;
    for (const double xi : c.x) y.push_back(PolyHorner(xi, c.coef));
    std::vector<double> coef;
    EXPECT_EQ(Fit(c.x, y, static_cast<int32_t>(c.coef.size()) - 1, coef), "");
    ASSERT_EQ(coef.size(), c.coef.size());
    for (size_t k = 0; k < coef.size(); ++k) {
      EXPECT_NEAR(coef[k], c.coef[k], 1e-9 * (1 + std::abs(c.coef[k]))) << "coefficient " << k;
    }
  }
}

TEST(FitPoly, FitsByLeastSquares) {
  std::vector<double> coef;
  EXPECT_EQ(Fit({0, 1, 2}, {0, 1, 0}, 1, coef), "");
  ASSERT_EQ(coef.size(), 2u);
  EXPECT_NEAR(coef[0], 1.0 / 3.0, 1e-12);
  EXPECT_NEAR(coef[1], 0.0, 1e-12);
}

TEST(FitPoly, FewerPointsThanCoefficientsLowerTheDegree) {
  struct Case {
    std::vector<double> x, y;
    int32_t order;
    std::vector<double> coef;
  };
  const Case cases[] = {
      {{0, 1, 2}, {0, 1, 1.5}, 3, {1.0 / 12.0, 0.75}},  // the least-squares line
      {{0, 1}, {1, 3}, 2, {2}},                          // two points: their mean
      {{4}, {7}, 0, {7}},                                // one point, a constant
  };
  for (const Case& c : cases) {
    std::vector<double> coef;
    EXPECT_EQ(Fit(c.x, c.y, c.order, coef), "");
    ASSERT_EQ(coef.size(), c.coef.size()) << c.x.size() << " points, order " << c.order;
    for (size_t k = 0; k < coef.size(); ++k) EXPECT_NEAR(coef[k], c.coef[k], 1e-12);
  }
}

// Powers of x near 500000 span 23 orders of magnitude; the solver still fits
// a quartic through them closely.
TEST(FitPoly, FitsHighDegreesAtMapCoordinates) {
  std::vector<double> x, y;
  for (int i = 0; i < 9; ++i) {
    const double u = 10.0 * i;
    x.push_back(500000.0 + u);
    y.push_back(120.0 + 0.3 * u - 0.002 * u * u + ((i % 3) - 1) * 0.05);
  }
  std::vector<double> coef;
  EXPECT_EQ(Fit(x, y, 4, coef), "");
  ASSERT_EQ(coef.size(), 5u);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(PolyHorner(x[i], coef), y[i], 0.1) << x[i];
}

TEST(FitPoly, RefusesANegativeOrderTooFewPointsAndASingularMatrix) {
  struct Case {
    std::vector<double> x;
    int32_t order;
    const char* report;
  };
  const Case cases[] = {
      {{5}, 1, kTooFew},
      {{}, 0, kTooFew},
      {{0, 1, 2}, -1, kTooFew},
      {{0, 0, 0}, 1, kSingular},  // a zero column
      {{2, 2, 2}, 1, kSingular},  // two proportional columns
      {{1, 1, 2, 2}, 2, kSingular},  // two distinct x for three coefficients
  };
  for (const Case& c : cases) {
    std::vector<double> y(c.x.size());
    for (size_t i = 0; i < y.size(); ++i) y[i] = 1.0 + 0.1 * static_cast<double>(i);
    std::vector<double> coef{9.0};  // any previous fit goes
    EXPECT_EQ(Fit(c.x, y, c.order, coef), c.report) << c.x.size() << " points, order " << c.order;
    EXPECT_TRUE(coef.empty());
  }
}

TEST(FitPoly, TakesTheStretchInTheCallersNumbering) {
  // Points numbered -2..2, y = 3 + 2x; the stretch -1..1 alone is exact, the
  // outer two points are off the line.
  const std::vector<double> x{-2, -1, 0, 1, 2};
  const std::vector<double> y{0, 1, 3, 5, 0};
  std::vector<double> coef;
  FitPoly(-1, 1, x, y, 1, coef, -2);
  ASSERT_EQ(coef.size(), 2u);
  EXPECT_NEAR(coef[0], 3.0, 1e-12);
  EXPECT_NEAR(coef[1], 2.0, 1e-12);

  ::testing::internal::CaptureStdout();
  FitPoly(0, 2, x, y, 1, coef);  // index 0 does not exist in 1-based arrays
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " ERROR: FitPoly in Utilities\n Points lie outside the arrays\n");
  EXPECT_TRUE(coef.empty());
}

TEST(AzimuthDeg, MeasuresClockwiseFromNorth) {
  struct Case {
    std::vector<double> x, y;
    float expected;
  };
  const Case cases[] = {
      {{0, 0}, {0, 1}, 0.0f},       {{0, 0}, {1, 0}, 180.0f},
      {{0, 1}, {0, 0}, 90.0f},      {{0, -1}, {0, 0}, 270.0f},
      {{0, 1}, {0, 2}, 26.56505f},  {{0, 2}, {0, 1}, 63.43495f},
      {{0, -1}, {0, -2}, 206.56505f}, {{0, -1}, {0, 2}, 333.43495f},
      {{4}, {4}, 180.0f},  // a single point
      {{0, 1, 2, 3}, {0, 1, 1.5, 2.5}, 51.34019f},  // least-squares slope 0.8
  };
  for (const Case& c : cases) {
    const int32_t n = static_cast<int32_t>(c.x.size());
    EXPECT_NEAR(AzimuthDeg(1, n, c.x, c.y, 1), c.expected, 2e-4)
        << "to (" << c.x.back() << ", " << c.y.back() << ")";
  }
}

TEST(AzimuthDeg, TakesTheSlopeAtThePointNumberedZero) {
  // y = 1 + (x - 5)^2 through points numbered -2..2: flat at point 0 (5, 1),
  // so heading due east there, though steep at the coordinate origin.
  const std::vector<double> x{3, 4, 5, 6, 7};
  std::vector<double> y;
  for (const double xi : x) y.push_back(1 + (xi - 5) * (xi - 5));
  EXPECT_NEAR(AzimuthDeg(-2, 2, x, y, 2, -2), 90.0f, 1e-4);
  EXPECT_NEAR(AzimuthDeg(1, 5, x, y, 2), 90.0f - 57.29578 * std::atan(-10.0), 1e-3);
}

// Few points lower the degree: three points at order 3 head along their
// least-squares line, and two points fit a constant, whose slope is 0.
// Only a refused fit falls back on the preliminary direction.
TEST(AzimuthDeg, FewPointsLowerTheDegreeAndARefusedFitGivesThePreliminaryDirection) {
  const std::vector<double> x3{0, 1, 2}, y3{0, 1, 1.5};
  const std::vector<double> westX{0, -1}, westY{0, 0}, diagonalX{0, 1}, diagonalY{0, 1};
  ::testing::internal::CaptureStdout();
  EXPECT_NEAR(AzimuthDeg(1, 3, x3, y3, 3), 90.0 - 57.29578 * std::atan(0.75), 1e-4);
  EXPECT_EQ(AzimuthDeg(1, 3, x3, y3, 3), AzimuthDeg(1, 3, x3, y3, 1));
  EXPECT_EQ(AzimuthDeg(1, 2, westX, westY, 2), 270.0f);
  EXPECT_EQ(AzimuthDeg(1, 2, diagonalX, diagonalY, 2), 90.0f);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  ::testing::internal::CaptureStdout();
  const float west = AzimuthDeg(1, 2, westX, westY, -1);
  const float diagonal = AzimuthDeg(1, 2, diagonalX, diagonalY, -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " ERROR: AzimuthDeg in Utilities\n Not enough points to fit polynomial\n"
                " ERROR: AzimuthDeg in Utilities\n Not enough points to fit polynomial\n");
  EXPECT_EQ(west, 270.0f);
  EXPECT_EQ(diagonal, 0.0f);
}

TEST(Polynomials, HornerAndTermByTermAgree) {
  const std::vector<double> coef{1, 2, 3};
  EXPECT_EQ(PolyHorner(2.0, coef), 17.0);
  EXPECT_EQ(PolyValue(coef, 2.0), 17.0);
  EXPECT_EQ(PolyHorner(-0.5, coef), PolyValue(coef, -0.5));
  EXPECT_EQ(PolyValue(std::vector<double>{4}, 9.0), 4.0);

  std::vector<double> a;
  PowerMatrixR8(a, 2, std::vector<double>{2, -3});
  EXPECT_EQ(a, (std::vector<double>{1, 1, 2, -3, 4, 9}));  // column by column
  std::vector<float> a4;
  PowerMatrixR4(a4, 3, std::vector<float>{0.5f});
  EXPECT_EQ(a4, (std::vector<float>{1.0f, 0.5f, 0.25f, 0.125f}));
}

}  // namespace
}  // namespace stormreach
