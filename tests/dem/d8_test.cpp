#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dem/dem_test_support.h"
#include "dem/dem_type.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

using dem_test::MakeSurface;
using dem_test::Plane;
using grid_test::InMemoryAndOnDiskTest;
using grid_test::MakeGrid;
using grid_test::ScreenOutput;
using grid_test::StorageName;

constexpr float kPiF = kPiR4;

using dem_test::SetDemHeader;

TEST(D8, NearestCodeOfAnAzimuth) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float azimuth;
    int32_t code;
  };
  const Case cases[] = {
      {0.0f, 3},          {kPiF / 2, 1},         {kPiF, 7},      {3 * kPiF / 2, 5},
      {2 * kPiF, 3},      {kPiF / 8, 2},         {kPiF / 4, 2},  {7 * kPiF / 4, 4},
      {5 * kPiF / 4, 6},  {3 * kPiF / 4, 8},     {6.2f, 3},      {-1.0f, -1},
      {-9999.0f, -1},     {nan, -1},
      // Beyond the table: refused, never read past its end.
      {2 * kPiF + kPiF / 8 + 0.01f, -1}, {100.0f, -1}, {std::numeric_limits<float>::infinity(), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(NearestD8Code(c.azimuth), c.code) << c.azimuth;
}

class CalcD8Storage : public InMemoryAndOnDiskTest {};

TEST_P(CalcD8Storage, CodesEveryCellAndReplacesAGridOfAnotherSize) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  DEM_type dem;
  SetDemHeader(dem, 4, 3);
  MakeGrid(dem.aspect, 4,
           std::vector<float>{0.0f, kPiF / 2, kPiF, 3 * kPiF / 2,           //
                              2 * kPiF, kPiF / 8, -1.0f, -9999.0f,          //
                              nan, 7.0f, 0.8f, 3.9f},
           onDisk());
  MakeGrid(dem.D8, 2, std::vector<int32_t>{9, 9}, onDisk());  // stale, another size
  dem.CalcD8(dem.D8, onDisk());
  ASSERT_EQ(dem.status, 0);
  EXPECT_EQ(dem.D8.ncols, 4);
  EXPECT_EQ(dem.D8.nrows, 3);
  EXPECT_EQ(dem.D8.onDisk, onDisk());
  const std::vector<int32_t> expected = {3, 1, 7, 5, 3, 2, -1, -1, -1, -1, 2, 6};
  for (int32_t r = 1; r <= 3; ++r) {
    for (int32_t c = 1; c <= 4; ++c) {
      EXPECT_EQ(ExtractI4ValueColRow(dem.D8, c, r), expected[static_cast<size_t>((r - 1) * 4 + c - 1)])
          << c << "," << r;
    }
  }
  EXPECT_TRUE(hasDataR4(dem.aspect));  // present before the call: kept
  dem.CalcD8(dem.D8, false);            // leave the remembered choice in memory
}

INSTANTIATE_TEST_SUITE_P(Storage, CalcD8Storage, ::testing::Bool(), StorageName);

TEST(D8, GetD8ReportsWhenNoAspectCanBeHad) {
  DEM_type dem;
  SetDemHeader(dem, 3, 3);
  const std::string out = ScreenOutput([&] { dem.GetD8(); });
  EXPECT_EQ(dem.status, -1);
  EXPECT_NE(out.find("GetAspect failed"), std::string::npos);
  EXPECT_NE(out.find("CalcD8 failed"), std::string::npos);
}

TEST(D8, FlowDirStepsAndRefusals) {
  struct Case {
    int32_t c1, r1, c2, r2, code;
    const char* report;
  };
  const Case cases[] = {
      {5, 5, 6, 5, 1, nullptr}, {5, 5, 6, 4, 2, nullptr}, {5, 5, 5, 4, 3, nullptr},
      {5, 5, 4, 4, 4, nullptr}, {5, 5, 4, 5, 5, nullptr}, {5, 5, 4, 6, 6, nullptr},
      {5, 5, 5, 6, 7, nullptr}, {5, 5, 6, 6, 8, nullptr}, {5, 5, 5, 5, 0, nullptr},
      {5, 5, 7, 5, 0, "Column increment > 1"},          {5, 5, 4, 7, 0, "Row increment > 1"},
  };
  for (const Case& c : cases) {
    int32_t code = -1;
    const std::string out = ScreenOutput([&] { code = flowDir(c.c1, c.r1, c.c2, c.r2); });
    EXPECT_EQ(code, c.code) << c.c2 << "," << c.r2;
    if (c.report) EXPECT_NE(out.find(c.report), std::string::npos);
    else EXPECT_TRUE(out.empty()) << out;
  }
}

TEST(D8, SameR4WithinTheElevationTolerance) {
  EXPECT_TRUE(SameR4(1.0f, 1.0f + 8e-5f));
  EXPECT_FALSE(SameR4(1.0f, 1.0f + 1e-4f));
}

// A plane falling toward each direction and 10 degrees either side of it:
// the steepest neighbour and the aspect's nearest code are both that direction.
TEST(D8, PlanesInEveryOctant) {
  for (int32_t code = 1; code <= 8; ++code) {
    const double centre = Azimuth(ToCompass(kD8Codes, code));
    for (double offset : {-0.17, 0.0, 0.17}) {
      const double downslope = centre + offset;
      DEM_type dem;
      SetDemHeader(dem, 5, 5);
      MakeSurface(dem.elev, 5, 5, 10.0, Plane(0.1, downslope));
      EXPECT_EQ(dem.SteepestD8(3, 3), code) << downslope;
      EXPECT_EQ(NearestD8Code(static_cast<float>(std::fmod(downslope + 2 * kPi, 2 * kPi))), code);
    }
  }
}

TEST(D8, SteepestTiesGoToPlanCurvatureThenTheCardinalStep) {
  // Centre 10; east 9 and north-east 10 - sqrt 2 drop 1.0 per cell width each.
  const float ne = 10.0f - kSqrt2R4;
  auto make = [&](DEM_type& dem) {
    SetDemHeader(dem, 3, 3);
    MakeGrid(dem.elev, 3, std::vector<float>{20, 20, ne, 20, 10, 9, 20, 20, 20});
  };
  DEM_type noPlan;
  make(noPlan);
  EXPECT_EQ(noPlan.SteepestD8(2, 2), 1);  // plan curvature not loaded: never read
  DEM_type equal;
  make(equal);
  MakeGrid(equal.plan, 3, std::vector<float>(9, 0.5f));
  EXPECT_EQ(equal.SteepestD8(2, 2), 1);
  DEM_type curved;
  make(curved);
  MakeGrid(curved.plan, 3, std::vector<float>{0, 0, 0.9f, 0, 0, 0.1f, 0, 0, 0});
  EXPECT_EQ(curved.SteepestD8(2, 2), 2);
}

TEST(D8, SteepestByMagnitudeSkipsNodataAndUnmarkedNeighbours) {
  DEM_type dem;
  SetDemHeader(dem, 3, 3);
  // West holds nodata (counted as 9999 it would never be lower; tested raw it
  // is skipped), south a flagged -5 that counts as 5, east 8.
  MakeGrid(dem.elev, 3, std::vector<float>{20, 20, 20, -9999, 10, 8, 20, -5, 20});
  EXPECT_EQ(dem.SteepestD8(2, 2), 7);
  R4Grid_type marks;
  MakeGrid(marks, 3, std::vector<float>{0, 0, 0, 0, 0, -1, 0, 0, 0});
  EXPECT_EQ(dem.SteepestD8ToMarked(2, 2, marks), 1);
  SetR4CellColRow(marks, 3, 2, 0.0f);
  EXPECT_EQ(dem.SteepestD8ToMarked(2, 2, marks), 0);
  EXPECT_EQ(dem.SteepestD8(1, 2), 0);  // nodata centre
  // Positive nodata: the raw test finds it whatever its sign.
  dem.elev.nodata = 8.0f;
  EXPECT_EQ(dem.SteepestD8(2, 2), 7);
}

TEST(D8, MarkFlatCellsFlagsInteriorCellsWithoutLowerNeighbour) {
  struct Case {
    float lowestNeighbour;  // the others are 11
    int32_t flagged;
  };
  const Case cases[] = {{10.0f + 5e-5f, 1}, {10.0f + 1e-4f, 0}, {10.0f - 1e-4f, 0}, {10.0f, 1}};
  for (const Case& c : cases) {
    DEM_type dem;
    SetDemHeader(dem, 3, 3);
    MakeGrid(dem.elev, 3, std::vector<float>{11, 11, 11, 11, 10, c.lowestNeighbour, 11, 11, 11});
    I4Grid_type mask;
    MakeGrid(mask, 3, std::vector<int32_t>(9, 7));
    dem.MarkFlatCells(mask);
    EXPECT_EQ(ExtractI4ValueColRow(mask, 2, 2), c.flagged ? 1 : 7) << c.lowestNeighbour;
    for (int32_t r = 1; r <= 3; ++r) {
      for (int32_t col = 1; col <= 3; ++col) {
        if (r != 2 || col != 2) {
          EXPECT_EQ(ExtractI4ValueColRow(mask, col, r), 7);  // border never
        }
      }
    }
  }
}

// Walks from the bottom cell of a column 12 cells tall whose aspect is
// everywhere `aspect`; the codes written along the way, from the start.
std::vector<int32_t> TraceCodes(float aspect, int32_t ncols, int32_t startCol) {
  DEM_type dem;
  const int32_t nrows = 12;
  SetDemHeader(dem, ncols, nrows);
  MakeGrid(dem.aspect, ncols, std::vector<float>(static_cast<size_t>(ncols * nrows), aspect));
  std::vector<float> area(static_cast<size_t>(ncols * nrows), 5.0f);
  area[static_cast<size_t>((nrows - 1) * ncols + startCol - 1)] = 1.0f;
  MakeGrid(dem.DA, ncols, area);
  I4Grid_type out;
  MakeGrid(out, ncols, std::vector<int32_t>(static_cast<size_t>(ncols * nrows), 0));
  dem.CalcD8Trace(out);
  EXPECT_EQ(dem.status, 0);
  std::vector<int32_t> codes;
  int32_t c = startCol, r = nrows;
  while (IsInGrid(out, c, r) && ExtractI4ValueColRow(out, c, r) > 0) {
    const int32_t code = ExtractI4ValueColRow(out, c, r);
    codes.push_back(code);
    c += ColStep(ToCompass(kD8Codes, code));
    r += RowStep(ToCompass(kD8Codes, code));
  }
  return codes;
}

TEST(D8, TraceKeepsThePathWithinAnEighthTurnOfTheAspect) {
  // E reaches 0.4 > pi/8 on the fourth step: turn to 2, then alternate 4 and 2.
  EXPECT_EQ(TraceCodes(0.1f, 12, 4),
            (std::vector<int32_t>{3, 3, 3, 2, 4, 2, 4, 2, 4, 2, 4, 2}));
  EXPECT_EQ(TraceCodes(6.2f, 3, 2).front(), 3);  // deviation -0.083: north, not north-west
}

TEST(D8, TraceStartsOnlyAtSourcesAndStopsAtCodedCellsAndTheBorder) {
  DEM_type dem;
  SetDemHeader(dem, 3, 4);
  // Everything flows north; sources (area 1) at (1,4) and (2,4); (2,3) already coded 5.
  MakeGrid(dem.aspect, 3, std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1});
  MakeGrid(dem.DA, 3, std::vector<float>{2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1});
  I4Grid_type out;
  MakeGrid(out, 3, std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0});
  dem.CalcD8Trace(out);
  ASSERT_EQ(dem.status, 0);
  const std::vector<int32_t> expected = {3, 0, 0, 3, 0, 0, 3, 5, 0, 3, 3, 0};
  for (int32_t r = 1; r <= 4; ++r) {
    for (int32_t c = 1; c <= 3; ++c) {
      EXPECT_EQ(ExtractI4ValueColRow(out, c, r), expected[static_cast<size_t>((r - 1) * 3 + c - 1)])
          << c << "," << r;
    }
  }
}

// Outside check: on a noisy cone, wherever one neighbour is clearly the
// steepest, SteepestD8 names it. The reference works from the definition in
// 8-byte arithmetic: drop over distance, diagonals at cell size x root 2.
TEST(D8, SteepestAgreesWithDropOverDistanceOnANoisyDem) {
  const int32_t n = 120;
  const double cellsize = 10.0;
  const std::vector<float> z = dem_test::NoisyCone(n, 20261217);
  DEM_type dem;
  SetDemHeader(dem, n, n, cellsize);
  MakeGrid(dem.elev, n, z);
  int32_t compared = 0;
  for (int32_t r = 2; r < n; ++r) {
    for (int32_t c = 2; c < n; ++c) {
      const double centre = z[static_cast<size_t>((r - 1) * n + c - 1)];
      double best = 0.0, second = 0.0;
      int32_t bestDx = 0, bestDy = 0;
      for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          const double h = z[static_cast<size_t>((r + dy - 1) * n + c + dx - 1)];
          const double slope = (centre - h) / (cellsize * std::hypot(dx, dy));
          if (slope > best) {
            second = best;
            best = slope;
            bestDx = dx;
            bestDy = dy;
          } else if (slope > second) {
            second = slope;
          }
        }
      }
      const int32_t code = dem.SteepestD8(c, r);
      if (best < 1e-3) {
        if (best <= 0.0) {
          EXPECT_EQ(code, 0) << c << "," << r;  // a pit: no lower neighbour
        }
        continue;
      }
      if (best - second < 1e-4 * best + 1e-4) continue;  // not unique
      ++compared;
      ASSERT_GE(code, 1) << c << "," << r;
      const Compass point = ToCompass(kD8Codes, code);
      EXPECT_EQ(ColStep(point), bestDx) << c << "," << r;
      EXPECT_EQ(RowStep(point), bestDy) << c << "," << r;
    }
  }
  EXPECT_GT(compared, (n - 2) * (n - 2) * 9 / 10);
}

}  // namespace
}  // namespace stormreach
