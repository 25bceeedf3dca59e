#include "grid/directions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace stormreach {
namespace {

// Azimuth of the neighbour a column/row step reaches (rows grow southward).
double StepAzimuth(int32_t colStep, int32_t rowStep) {
  double a = std::atan2(static_cast<double>(colStep), static_cast<double>(-rowStep));
  return a < 0.0 ? a + kTwoPi : a;
}

double FoldedGap(double a, double b) { return std::remainder(a - b, kTwoPi); }

// Every scheme, with the azimuth each of its codes must point at: a wrong
// row in any scheme's order fails here.
struct SchemeCase {
  std::string name;
  const DirectionScheme* scheme;
  double (*azimuth)(int32_t code);
};
const std::vector<SchemeCase>& Schemes() {
  static const std::vector<SchemeCase> schemes = {
      {"D-infinity numbers from west", &kDinfDirections,
       [](int32_t k) { return (7 - k) * kQuarterPi; }},
      {"D8 codes from east", &kD8Codes, [](int32_t k) { return kHalfPi - (k - 1) * kQuarterPi; }},
      {"contour slots from east", &kContourSlots,
       [](int32_t k) { return kHalfPi - k * kQuarterPi; }},
  };
  return schemes;
}

TEST(Directions, EveryCodeOfEverySchemeStepsTowardItsAzimuth) {
  for (const SchemeCase& c : Schemes()) {
    SCOPED_TRACE(c.name);
    const auto cols = ColSteps(*c.scheme);
    const auto rows = RowSteps(*c.scheme);
    const auto offsets = FlatOffsets(*c.scheme, 1000);
    for (int32_t code = c.scheme->first; code < c.scheme->first + 8; ++code) {
      SCOPED_TRACE(code);
      ASSERT_TRUE(IsCode(*c.scheme, code));
      const size_t i = static_cast<size_t>(code - c.scheme->first);
      const Compass point = ToCompass(*c.scheme, code);
      EXPECT_NEAR(FoldedGap(StepAzimuth(cols[i], rows[i]), c.azimuth(code)), 0.0, 1e-12);
      EXPECT_NEAR(FoldedGap(Azimuth(point), c.azimuth(code)), 0.0, 1e-12);
      EXPECT_EQ(offsets[i], rows[i] * 1000 + cols[i]);
      EXPECT_EQ(StepLength(point), std::hypot(cols[i], rows[i]));
      EXPECT_EQ(WindowColStep(WindowPosition(point)), cols[i]);
      EXPECT_EQ(WindowRowStep(WindowPosition(point)), rows[i]);
      for (const SchemeCase& other : Schemes()) {
        const int32_t there = ConvertDirection(*c.scheme, code, *other.scheme);
        EXPECT_EQ(ToCompass(*other.scheme, there), point);
        EXPECT_EQ(ConvertDirection(*other.scheme, there, *c.scheme), code);
      }
    }
    EXPECT_FALSE(IsCode(*c.scheme, c.scheme->first - 1));
    EXPECT_FALSE(IsCode(*c.scheme, c.scheme->first + 8));
  }
}

TEST(Directions, TurnsCompassFromNorthAndTheWindowAgree) {
  EXPECT_EQ(Turn(Compass::East, 1), Compass::NorthEast);
  EXPECT_EQ(Turn(Compass::East, -1), Compass::SouthEast);
  EXPECT_EQ(Turn(Compass::SouthEast, 9), Compass::East);
  EXPECT_EQ(Opposite(Compass::NorthWest), Compass::SouthEast);
  for (int32_t m = -9; m <= 17; ++m) {
    EXPECT_NEAR(FoldedGap(Azimuth(CompassFromNorth(m)), m * kQuarterPi), 0.0, 1e-12) << m;
  }
  // 1 NW, 2 N, 3 NE, 4 W, 6 E, 7 SW, 8 S, 9 SE.
  const Compass window[10] = {Compass::East,      Compass::NorthWest, Compass::North,
                              Compass::NorthEast, Compass::West,      Compass::East,
                              Compass::East,      Compass::SouthWest, Compass::South,
                              Compass::SouthEast};
  for (int32_t position = 1; position <= 9; ++position) {
    if (position == kWindowCentre) continue;
    EXPECT_EQ(WindowPosition(window[position]), position);
  }
  EXPECT_EQ(WindowPosition(0, 0), kWindowCentre);
}

TEST(Directions, FacetsTileTheCircleClockwiseFromNorth) {
  for (size_t i = 0; i < kFlowFacets.size(); ++i) {
    SCOPED_TRACE(i);
    const FlowFacet& f = kFlowFacets[i];
    EXPECT_FALSE(IsDiagonal(f.cardinal));
    EXPECT_TRUE(IsDiagonal(f.diagonal));
    EXPECT_NEAR(FoldedGap(f.BaseAzimuth(), Azimuth(f.cardinal)), 0.0, 1e-12);
    // The facet spans from its cardinal side toward its diagonal by sign * pi/4.
    const double far = f.BaseAzimuth() + f.sign * kQuarterPi;
    EXPECT_NEAR(FoldedGap(far, Azimuth(f.diagonal)), 0.0, 1e-12);
    // Facet i covers the azimuths i pi/4 .. (i + 1) pi/4.
    EXPECT_NEAR(std::min(f.BaseAzimuth(), far), static_cast<double>(i) * kQuarterPi, 1e-12);
  }
}

// The 4-byte constants are the floats nearest the exact values.
TEST(Directions, SinglePrecisionConstantsAreNearest) {
  const long double pi = std::numbers::pi_v<long double>;
  const struct {
    float value;
    long double exact;
  } cases[] = {{kPiR4, pi},
               {kTwoPiR4, 2 * pi},
               {kHalfPiR4, pi / 2},
               {kQuarterPiR4, pi / 4},
               {kSqrt2R4, std::numbers::sqrt2_v<long double>},
               {AzimuthR4(Compass::SouthEast), 3 * pi / 4},
               {AzimuthR4(Compass::West), 3 * pi / 2}};
  for (const auto& c : cases) {
    const long double gap = std::fabs(static_cast<long double>(c.value) - c.exact);
    EXPECT_LE(gap, std::fabs(static_cast<long double>(std::nextafter(c.value, 10.0f)) -
                             static_cast<long double>(c.value)) / 2)
        << c.value;
  }
}

TEST(Directions, AngleToD8CodeBySectorStartingAtEachDirection) {
  const float pi = std::numbers::pi_v<float>;
  struct Case {
    float angle;
    int32_t code;
  };
  const Case cases[] = {
      {0.0f, 3},
      {pi / 4 - 1e-4f, 3},
      {pi / 4, 2},
      {pi / 2 + 0.01f, 1},
      {3 * pi / 4 + 0.01f, 8},
      {pi, 7},
      {5 * pi / 4 + 0.01f, 6},
      {3 * pi / 2 + 0.01f, 5},
      {7 * pi / 4 + 0.01f, 4},
      {2 * pi, 3},
      {-0.1f, 3},
      {-pi / 8 - 0.01f, -9999},
      {17 * pi / 8 + 0.01f, -9999},
      {1e30f, -9999},
      {std::numeric_limits<float>::quiet_NaN(), -9999},
  };
  for (const Case& c : cases) EXPECT_EQ(AngleToD8Code(c.angle), c.code) << c.angle;
}

}  // namespace
}  // namespace stormreach
