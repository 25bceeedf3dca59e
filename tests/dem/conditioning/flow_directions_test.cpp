#include "dem/conditioning/flow_directions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iomanip>
#include <limits>
#include <random>
#include <vector>

#include "dem/conditioning/conditioning_test_support.h"
#include "dem/conditioning/run_settings.h"
#include "grid/cell_access.h"
#include "grid/directions.h"

namespace stormreach {
namespace {

using conditioning_test::kNd;
using conditioning_test::MakeDem;

// Windows row by row from the north-west corner; kNd marks a missing cell.
// Each window goes through both forms: with a veto that refuses nothing (one
// facet at a time) and without one (the vector kernel, for windows whose
// cells are all present), which must agree bit for bit.
TEST(FacetFlowAngle, TakesTheSteepestFacetAndMissingNeighboursFirst) {
  struct Case {
    const char* what;
    std::array<float, 9> window;
    float expected;
  };
  const float q = kQuarterPiR4;
  const float h = kHalfPiR4;
  const Case cases[] = {
      {"plane falling east", {3, 2, 1, 3, 2, 1, 3, 2, 1}, h},
      {"marks are magnitudes", {3, 2, 1, 3, -2, -1, 3, 2, 1}, h},
      {"north and south equally steep: the first facet", {5, 3, 5, 5, 4, 5, 5, 3, 5}, 0.0f},
      {"only a corner lower", {5, 5, 5, 5, 4, 5, 5, 5, 2}, h + q},
      {"top row: off the grid northward", {kNd, kNd, kNd, 5, 4, 3, 5, 4, 3}, 0.0f},
      {"missing east neighbour", {5, 5, 5, 5, 4, kNd, 5, 5, 5}, h},
      {"missing west beats missing corners", {kNd, 5, kNd, kNd, 4, 5, kNd, 5, 5}, 3 * h},
      {"missing corner beats a steep facet", {5, 0, 5, 5, 4, 5, 5, 5, kNd}, 3 * q},
      {"of missing corners the last (NE, SE, SW, NW)", {5, 5, kNd, 5, 4, 5, kNd, 5, 5}, 5 * q},
      {"pit", {5, 5, 5, 5, 4, 5, 5, 5, 5}, kNoFlowAngle},
      {"centre missing", {1, 1, 1, 1, kNd, 1, 1, 1, 1}, kNoFlowAngle},
      {"inside the north to north-east facet", {6, 4, 3.5f, 6, 5, 6, 6, 6, 6}, std::atan2(0.5f, 1.0f)},
      {"inside the south to south-west facet", {6, 6, 6, 6, 5, 6, 3.5f, 4, 6}, 4 * q + std::atan2(0.5f, 1.0f)},
      {"steeper than the diagonal: the diagonal", {6, 4.8f, 2, 6, 5, 6, 6, 6, 6}, q},
      {"a facet level toward its cardinal", {6, 5, 4, 6, 5, 6, 6, 6, 6}, q},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FacetFlowAngle(c.window, kNd, [](float) { return false; }), c.expected) << "one facet at a time";
    EXPECT_EQ(FacetFlowAngle(c.window, kNd, nullptr), c.expected) << "the vector kernel";
  }
}

TEST(ReturnShare, IsOneStraightBackAndFallsToZeroAnEighthTurnAway) {
  struct Case {
    int32_t code;
    float angle;
    float share;
  };
  const float q = kQuarterPiR4;
  const Case cases[] = {
      {1, 6 * q, 1.0f},          // east neighbour flowing west
      {1, 6 * q - q / 2, 0.5f},  // half-way to the edge of its window
      {1, 2 * q, 0.0f},          // flowing away
      {3, 4 * q, 1.0f},          // north neighbour flowing south
      {3, 5 * q, 0.0f},          // the window is open at its ends
      {7, 0.1f, 1.0f - 0.1f / q},
      {7, kTwoPiR4 - 0.1f, 1.0f - 0.1f / q},  // round north from the other side
      {8, 7 * q, 1.0f},                       // south-east neighbour flowing north-west
      {8, kTwoPiR4 - 0.2f, 1.0f - (q - 0.2f) / q},
      {8, 0.2f, 0.0f},
      {4, 3 * q, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " angle " << c.angle);
    EXPECT_NEAR(ReturnShare(c.code, c.angle), c.share, 1e-6);
  }
}

// The receivers of an angle and the return share agree on every neighbour:
// a neighbour flowing at angle a sends some of its flow into the cell
// exactly when the cell is among the receivers of a, also for angles a hair
// past a full turn, as a kept raster may hold them, for angles whole turns
// further on (taken modulo a turn: every finite angle sends its flow
// somewhere), and for NaN and the infinities, which send flow nowhere.
TEST(AngleReceivers, AgreeWithReturnShare) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> angles = {0.0f,
                               1e-7f,
                               2e-6f,
                               kQuarterPiR4,
                               kHalfPiR4,
                               kPiR4,
                               7.0f * kQuarterPiR4,
                               kTwoPiR4,
                               6.28318644f,
                               6.2831859f,
                               6.283187f,
                               6.2831802f,
                               3.1415937f,
                               7.0f,
                               static_cast<float>(4.0 * kPi + kHalfPi),
                               4.0f * kTwoPiR4,
                               100.0f,
                               1e30f,
                               std::numeric_limits<float>::max(),
                               -1e30f,
                               inf,
                               -inf,
                               std::numeric_limits<float>::quiet_NaN()};
  std::mt19937 random(3);
  std::uniform_real_distribution<float> around(-3e-6f, 3e-6f);
  for (int32_t e = 0; e <= 8; ++e) {
    for (int32_t n = 0; n < 20; ++n) angles.push_back(std::max(0.0f, e * kQuarterPiR4 + around(random)));
  }
  std::uniform_real_distribution<float> any(0.0f, kTwoPiR4);
  for (int32_t n = 0; n < 200; ++n) angles.push_back(any(random));
  std::uniform_real_distribution<float> far(kTwoPiR4, 1e4f);
  for (int32_t n = 0; n < 200; ++n) angles.push_back(far(random));
  const GridCell cell{5, 5};
  for (const float a : angles) {
    int32_t receivers = 0;
    AngleReceivers(cell, a, [&receivers](GridCell) { ++receivers; });
    EXPECT_EQ(receivers > 0, std::isfinite(a)) << "angle " << std::setprecision(9) << a;
    for (int32_t code = 1; code <= 8; ++code) {
      const GridCell neighbour = D8Neighbour(cell, code);
      bool receives = false;
      AngleReceivers(neighbour, a, [&](GridCell r) { receives = receives || (r.col == cell.col && r.row == cell.row); });
      EXPECT_EQ(receives, ReturnShare(code, a) > 0.0f) << "code " << code << ", angle " << std::setprecision(9) << a;
    }
  }
}

// Existing directions: a facet that points into a neighbour flowing back is
// refused, and a cell left with no facet is reported and fails the DEM.
TEST(Angle1, RefusesFacetsIntoNeighboursThatFlowBack) {
  ResetFlowRunSettings();
  DEM_type dem;
  MakeDem(dem, 3, {9, 9, 9,  //
                   9, 5, 1,  //
                   9, 4, 9});
  EXPECT_EQ(angle1(dem, 2, 2), kHalfPiR4);

  SetR4CellColRow(dem.aspect, 3, 2, 3 * kHalfPiR4);  // east neighbour flows west
  EXPECT_EQ(angle1(dem, 2, 2), kHalfPiR4);           // ignored unless asked for
  FlowRunSettings().useExistingFlowDirections = true;
  EXPECT_EQ(angle1(dem, 2, 2), kPiR4);

  SetR4CellColRow(dem.aspect, 2, 3, 0.0f);  // south neighbour flows north
  dem.status = 0;
  EXPECT_EQ(angle1(dem, 2, 2), kNoFlowAngle);
  EXPECT_EQ(dem.status, -1);
  ResetFlowRunSettings();
}

// Kept directions may lead uphill: a facet whose flow comes back to the cell
// by a longer way (east, then south, then north-west up into the cell) is
// refused too, and the next steepest taken.
TEST(Angle1, RefusesFacetsWhoseFlowComesBackThroughKeptDirections) {
  ResetFlowRunSettings();
  FlowRunSettings().useExistingFlowDirections = true;
  DEM_type dem;
  MakeDem(dem, 3, {9, 9, 9,  //
                   9, 5, 1,  //
                   9, 3, 2});
  SetR4CellColRow(dem.aspect, 3, 2, kPiR4);  // east neighbour flows south
  EXPECT_EQ(angle1(dem, 2, 2), kHalfPiR4);   // and the flow leaves there
  SetR4CellColRow(dem.aspect, 3, 3, 7 * kQuarterPiR4);  // which flows back up north-west
  EXPECT_EQ(angle1(dem, 2, 2), kPiR4);
  ResetFlowRunSettings();
}

// Tarboton's eight-facet method as he states it: facets counter-clockwise
// from east, slopes and angles in 8-byte reals, the angle counter-clockwise
// from east. Gives the azimuth (clockwise from north) of the steepest facet
// and the slope of the steepest facet at a different angle, to spot near-ties.
struct Steepest {
  double azimuth;
  double slope;
  double runnerUp;
};
Steepest Tarboton(const std::array<double, 9>& z) {
  auto at = [&z](int dc, int dr) { return z[static_cast<size_t>(4 + 3 * dr + dc)]; };
  struct Facet {
    int e1c, e1r, e2c, e2r, ac, af;
  };
  const Facet facets[8] = {{1, 0, 1, -1, 0, 1},   {0, -1, 1, -1, 1, -1}, {0, -1, -1, -1, 1, 1},
                           {-1, 0, -1, -1, 2, -1}, {-1, 0, -1, 1, 2, 1},  {0, 1, -1, 1, 3, -1},
                           {0, 1, 1, 1, 3, 1},     {1, 0, 1, 1, 4, -1}};
  const double e0 = z[4];
  std::vector<std::pair<double, double>> slopeAngle;
  for (const Facet& f : facets) {
    const double s1 = e0 - at(f.e1c, f.e1r);
    const double s2 = at(f.e1c, f.e1r) - at(f.e2c, f.e2r);
    double r = std::atan2(s2, s1);
    double s = std::hypot(s1, s2);
    if (r < 0.0) {
      r = 0.0;
      s = s1;
    } else if (r > std::atan(1.0)) {
      r = std::atan(1.0);
      s = (e0 - at(f.e2c, f.e2r)) / std::sqrt(2.0);
    }
    const double ccwFromEast = f.af * r + f.ac * kPi / 2.0;
    slopeAngle.push_back({s, std::fmod(kPi / 2.0 - ccwFromEast + 2.0 * kTwoPi, kTwoPi)});
  }
  const auto best = *std::max_element(slopeAngle.begin(), slopeAngle.end(),
                                      [](auto a, auto b) { return a.first < b.first; });
  double runnerUp = -1e300;
  for (const auto& [s, a] : slopeAngle) {
    const double gap = std::fabs(a - best.second);
    if (std::min(gap, kTwoPi - gap) > 1e-9) runnerUp = std::max(runnerUp, s);
  }
  return {best.second, best.first, runnerUp};
}

TEST(Angle1, AgreesWithTarbotonOnInteriorCellsOfSeededDems) {
  ResetFlowRunSettings();
  for (uint32_t seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(0.0f, 3.0f);
    std::bernoulli_distribution marked(0.5);
    const int32_t n = 60;
    std::vector<float> values;
    for (int32_t row = 1; row <= n; ++row) {
      for (int32_t col = 1; col <= n; ++col) {
        const float z = 100.0f + 0.2f * static_cast<float>(col) - 0.1f * static_cast<float>(row) + noise(rng);
        values.push_back(marked(rng) ? -z : z);
      }
    }
    DEM_type dem;
    MakeDem(dem, n, values);
    int32_t compared = 0;
    int32_t interior = 0;
    for (int32_t row = 2; row < n; ++row) {
      for (int32_t col = 2; col < n; ++col) {
        std::array<double, 9> z{};
        for (int32_t p = 1; p <= 9; ++p) {
          z[static_cast<size_t>(p - 1)] =
              std::fabs(values[static_cast<size_t>((row - 1 + WindowRowStep(p)) * n + col - 1 + WindowColStep(p))]);
        }
        if (*std::min_element(z.begin(), z.end()) >= z[4]) continue;  // a pit or flat
        ++interior;
        const Steepest ref = Tarboton(z);
        if (ref.slope - ref.runnerUp < 1e-4 * ref.slope) continue;  // too close to call in 4-byte reals
        ++compared;
        const double got = angle1(dem, col, row);
        const double gap = std::fabs(got - ref.azimuth);
        ASSERT_LT(std::min(gap, kTwoPi - gap), 1e-6) << "cell " << col << ", " << row;
      }
    }
    EXPECT_GT(compared, interior * 95 / 100);
  }
}

}  // namespace
}  // namespace stormreach
