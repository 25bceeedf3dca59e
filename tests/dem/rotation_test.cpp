// Turning a DEM a quarter clockwise turns every direction the DEM layer
// derives: aspects and D-infinity angles grow by pi/2, steepest-direction
// codes move two eighth-turns clockwise, D-infinity shares follow their
// direction numbers, and contour lengths stay. Each quantity reads the
// neighbours through a different direction table, so a wrong row in any
// table breaks the symmetry somewhere on a random surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <random>

#include "dem/contour_dinf.h"
#include "dem/dem_test_support.h"
#include "dem/dem_type.h"
#include "dem/surface_metrics.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/window_access.h"

namespace stormreach {
namespace {

using dem_test::AngleGap;

using dem_test::kCell;
constexpr float kLength = 20.0f;  // two cells: samples off the lattice on the diagonals

void MakeDem(DEM_type& dem, int32_t ncols, int32_t nrows) {
  CreateGridHeader(dem, ncols, nrows, 0.0, 0.0, {.cellsize = kCell});
  dem.nodata = -9999.0f;
  CreateGrid(dem.elev, {.gridTemplate = &dem});
  ASSERT_EQ(dem.elev.status, 0);
}

// A rough random surface on a tilt, optionally with nodata cells that
// exercise the fallback directions toward a gap. Gaps stand at least three
// cells apart: around two gaps the first one found wins, and which one is
// first depends on the order in which neighbours are visited, not on the
// terrain.
void RandomDem(DEM_type& dem, int32_t ncols, int32_t nrows, uint32_t seed, bool withGaps) {
  MakeDem(dem, ncols, nrows);
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> height(0.0f, 40.0f);
  std::uniform_int_distribution<int32_t> gap(0, 11);
  auto gapNearby = [&](int32_t col, int32_t row) {
    for (int32_t r = row - 2; r <= row; ++r) {
      for (int32_t c = col - 2; c <= col + 2; ++c) {
        if ((r < row || c < col) && IsInGrid(dem.elev, c, r) &&
            ExtractR4ValueColRow(dem.elev, c, r) == dem.nodata) {
          return true;
        }
      }
    }
    return false;
  };
  for (int32_t row = 1; row <= nrows; ++row) {
    for (int32_t col = 1; col <= ncols; ++col) {
      const float z = 200.0f + 3.0f * static_cast<float>(col + 2 * row) + height(random);
      const bool isGap = withGaps && gap(random) == 0 && !gapNearby(col, row);
      SetR4CellColRow(dem.elev, col, row, isGap ? dem.nodata : z);
    }
  }
}

// Near the border and near gaps the samples of the surface metrics fall off
// the data on some sides and not on others (a cell's value stands at its
// lower-left corner), so the metrics are compared on a surface without gaps
// and only this far inside.
constexpr int32_t kMargin = 3;
bool Inside(const DEM_type& dem, int32_t col, int32_t row, int32_t margin) {
  return col > margin && row > margin && col <= dem.ncols - margin && row <= dem.nrows - margin;
}

// Cell (col, row) of the original lands at (nrows + 1 - row, col) of the
// turned DEM: its north neighbour becomes the east one.
struct QuarterTurn {
  int32_t nrows;
  int32_t Col(int32_t, int32_t row) const { return nrows + 1 - row; }
  int32_t Row(int32_t col, int32_t) const { return col; }
};

void TurnQuarterClockwise(DEM_type& from, DEM_type& to) {
  MakeDem(to, from.nrows, from.ncols);
  const QuarterTurn turn{from.nrows};
  for (int32_t row = 1; row <= from.nrows; ++row) {
    for (int32_t col = 1; col <= from.ncols; ++col) {
      SetR4CellColRow(to.elev, turn.Col(col, row), turn.Row(col, row),
                      ExtractR4ValueColRow(from.elev, col, row));
    }
  }
}

struct CellDirections {
  float aspect = 0.0f, flowAngle = 0.0f, dinfAngle = 0.0f;
  int32_t steepest = 0, steepestByMagnitude = 0;
};

CellDirections DirectionsAt(DEM_type& dem, int32_t col, int32_t row) {
  CellDirections d;
  surfaceMetricsZTC(dem.elev, kLength,
                    {.col = col, .row = row, .aspect = &d.aspect, .steepestDirection = &d.steepest,
                     .flowAngle = &d.flowAngle});
  d.dinfAngle = dem.DinfAngle(col, row);
  d.steepestByMagnitude = SteepestDirR4(dem.elev, col, row);
  return d;
}

int32_t TurnedCode(int32_t code) {
  if (code == 0) return 0;  // no direction stays none
  return FromCompass(kD8Codes, Turn(ToCompass(kD8Codes, code), -2));
}

// `none` marks an angle not computed (or, for the flow angle, a pit: -1).
void ExpectTurnedAngle(float original, float turned, std::initializer_list<float> none,
                       const char* what) {
  if (std::find(none.begin(), none.end(), original) != none.end()) {
    EXPECT_EQ(turned, original) << what;
  } else {
    EXPECT_NEAR(AngleGap(turned, original + kHalfPi), 0.0, 2e-5) << what;
  }
}

int32_t TurnedDinf(int32_t k) {
  return FromCompass(kDinfDirections, Turn(ToCompass(kDinfDirections, k), -2));
}

class QuarterTurnTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(QuarterTurnTest, DirectionsTurnWithTheDem) {
  DEM_type dem, turned;
  RandomDem(dem, 22, 17, GetParam(), false);
  TurnQuarterClockwise(dem, turned);
  const QuarterTurn turn{dem.nrows};

  for (int32_t row = 1; row <= dem.nrows; ++row) {
    for (int32_t col = 1; col <= dem.ncols; ++col) {
      if (!Inside(dem, col, row, kMargin)) continue;
      SCOPED_TRACE(testing::Message() << "cell " << col << "," << row);
      const CellDirections a = DirectionsAt(dem, col, row);
      const CellDirections b = DirectionsAt(turned, turn.Col(col, row), turn.Row(col, row));
      ASSERT_NE(a.aspect, kMetricsNodata);
      ExpectTurnedAngle(a.aspect, b.aspect, {}, "aspect");
      ExpectTurnedAngle(a.flowAngle, b.flowAngle, {-1.0f}, "flow angle");
      ExpectTurnedAngle(a.dinfAngle, b.dinfAngle, {-9999.0f}, "D-infinity angle");
      EXPECT_EQ(b.steepest, TurnedCode(a.steepest));
      EXPECT_EQ(b.steepestByMagnitude, TurnedCode(a.steepestByMagnitude));
      for (int32_t k = 1; k <= 8; ++k) {
        EXPECT_NEAR(DinfShare(b.aspect, TurnedDinf(k)), DinfShare(a.aspect, k), 1e-4) << "k " << k;
      }
    }
  }

  // Contour lengths do not depend on which way is north.
  dem.calcBcon(kLength);
  turned.calcBcon(kLength);
  for (int32_t row = 1; row <= dem.nrows; ++row) {
    for (int32_t col = 1; col <= dem.ncols; ++col) {
      if (!Inside(dem, col, row, kMargin + 1)) continue;  // neighbours' angles are compared too
      EXPECT_NEAR(ExtractR4ValueColRow(turned.bcon, turn.Col(col, row), turn.Row(col, row)),
                  ExtractR4ValueColRow(dem.bcon, col, row), 1e-3)
          << "contour length at " << col << "," << row;
    }
  }
}

// The D-infinity angle and the steepest lower neighbour read the eight
// neighbours alone: with single gaps among them they still turn with the DEM.
TEST_P(QuarterTurnTest, GapFallbacksTurnWithTheDem) {
  DEM_type dem, turned;
  RandomDem(dem, 22, 17, GetParam(), true);
  TurnQuarterClockwise(dem, turned);
  const QuarterTurn turn{dem.nrows};
  int32_t besideGap = 0;
  for (int32_t row = 2; row < dem.nrows; ++row) {
    for (int32_t col = 2; col < dem.ncols; ++col) {
      SCOPED_TRACE(testing::Message() << "cell " << col << "," << row);
      const int32_t tc = turn.Col(col, row), tr = turn.Row(col, row);
      ExpectTurnedAngle(dem.DinfAngle(col, row), turned.DinfAngle(tc, tr), {-9999.0f},
                        "D-infinity angle");
      EXPECT_EQ(SteepestDirR4(turned.elev, tc, tr), TurnedCode(SteepestDirR4(dem.elev, col, row)));
      const std::array<float, 9> window = ExtractR4Neighborhood(dem.elev, col, row);
      if (window[4] != dem.nodata && std::count(window.begin(), window.end(), dem.nodata) == 1) {
        ++besideGap;
      }
    }
  }
  EXPECT_GT(besideGap, 16);  // both a cardinal and a diagonal gap, many times over
}

INSTANTIATE_TEST_SUITE_P(Seeds, QuarterTurnTest, ::testing::Values(11u, 2024u, 90210u));

}  // namespace
}  // namespace stormreach
