#include "dem/accumulation/weighted_accumulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../../grid/grid_test_support.h"
#include "../dem_test_support.h"
#include "grid/cell_access.h"
#include "weighted_test_support.h"

namespace stormreach {
namespace {

using accumulation_test::CodeAzimuth;
using accumulation_test::FillOnDem;
using accumulation_test::ReferenceD8;
using accumulation_test::ReferenceDinf;
using accumulation_test::SerpentineCodes;
using accumulation_test::SetDemHeader;
using accumulation_test::Values;
using grid_test::ScreenOutput;

constexpr float kPiF = kPiR4;

class WeightedAccumulation : public grid_test::InMemoryAndOnDiskTest {
 protected:
  void TearDown() override { SetGridMemoryLimit(); }
  // On disk: every grid the call creates goes to a scratch file too.
  void LimitMemory() {
    if (onDisk()) SetGridMemoryLimit(0);
  }
};

// 4 x 3 cells, every path ends at the outlet (4,3) whose code is 0:
//   1 1 1 7
//   1 1 1 7
//   3 5 1 0     (3 at (1,3) flows north into (1,2); (2,3) west into (1,3))
TEST_P(WeightedAccumulation, D8CountsEveryUpslopeCellOnceAndTheOutletNothing) {
  DEM_type dem;
  SetDemHeader(dem, 4, 3);
  FillOnDem(dem.D8, dem, {1, 1, 1, 7, 1, 1, 1, 7, 3, 5, 1, 0}, onDisk());
  LimitMemory();
  R4Grid_type da;
  accumulator(dem, {.DA = &da, .useD8 = true});
  ASSERT_EQ(da.status, 0);
  // (1,2) gets (1,3) with (2,3); (4,2) gets (3,2) and (4,1); (4,3) takes nothing.
  EXPECT_EQ(Values(da), (std::vector<float>{1, 2, 3, 4, 3, 4, 5, 10, 2, 1, 1, 0}));
}

TEST_P(WeightedAccumulation, DinfSharesFollowTheWindowAndItsCutOffs) {
  // A row of three cells; the two outer cells drain into the middle one.
  struct Case {
    float westAngle;  // angle of the west cell; east cell fixed at 3pi/2 (share 1)
    float middle;     // expected total of the middle cell
  };
  const Case cases[] = {
      {kPiF / 2, 3.0f},             // due east: share 1
      {5 * kPiF / 8, 2.5f},         // half-way to south-east: half leaves the grid
      {kPiF / 2 + 1e-7f, 3.0f},     // a share above 0.999999 counts as 1
      {3 * kPiF / 4, 2.0f},         // exactly south-east: outside the open window
      {kPiF / 4, 2.0f},             // exactly north-east: likewise
  };
  for (const Case& c : cases) {
    DEM_type dem;
    SetDemHeader(dem, 3, 1);
    FillOnDem(dem.aspect, dem, {c.westAngle, 0.0f, 3 * kPiF / 2}, onDisk());
    LimitMemory();
    R8Grid_type count;
    accumulator(dem, {.DAR8 = &count});
    ASSERT_EQ(count.status, 0);
    EXPECT_NEAR(extractR8ValueColRow(count, 2, 1), c.middle, 1e-6) << c.westAngle;
    SetGridMemoryLimit();
  }
}

TEST_P(WeightedAccumulation, InputIsScaledResampledAndAccumulatedWithTheCount) {
  // Column of three cells draining south; the input is 2, 3, -5 (x 2).
  DEM_type dem;
  SetDemHeader(dem, 1, 3);
  FillOnDem(dem.aspect, dem, {kPiF, kPiF, -1.0f}, onDisk());
  R4Grid_type in, accum, da;
  FillOnDem(in, dem, {2.0f, 3.0f, -5.0f}, onDisk());
  LimitMemory();
  accumulator(dem, {.ingrid = &in, .accum = &accum, .factor = 2.0f, .DA = &da});
  ASSERT_EQ(accum.status, 0);
  ASSERT_EQ(da.status, 0);
  // The bottom cell has no flow angle: it receives nothing and counts 0.
  EXPECT_EQ(Values(accum), (std::vector<float>{4.0f, 10.0f, -10.0f}));
  EXPECT_EQ(Values(da), (std::vector<float>{1.0f, 2.0f, 0.0f}));

  R4Grid_type positive;
  accumulator(dem, {.ingrid = &in, .accum = &positive, .factor = 0.0f, .positiveOnly = true});
  EXPECT_EQ(Values(positive), (std::vector<float>{4.0f, 10.0f, 0.0f}));
}

TEST_P(WeightedAccumulation, InputOfAnotherGeometryIsReadAtEachCellsMapPoint) {
  // 6 x 6 DEM of 10-unit cells at (0,0), every cell draining east; the input
  // is 3 x 3 cells of 20 units at (20,0), so it covers columns 3 to 6 only.
  DEM_type dem;
  SetDemHeader(dem, 6, 6);
  FillOnDem(dem.aspect, dem, std::vector<float>(36, kPiF / 2), onDisk());
  R4Grid_type in, accum, da;
  CreateGrid(in, {.ncols = 3, .nrows = 3, .x0 = 20.0, .y0 = 0.0, .cellsize = 20.0,
                  .initialValue = 2.0f, .onDisk = onDisk()});
  ASSERT_EQ(in.status, 0);
  LimitMemory();
  accumulator(dem, {.ingrid = &in, .accum = &accum, .DA = &da});
  ASSERT_EQ(accum.status, 0);
  ASSERT_EQ(da.status, 0);
  // Columns 1 and 2 lie west of the input: no input, no count of their own.
  const std::vector<float> countRow = {0, 0, 1, 2, 3, 4}, accumRow = {0, 0, 2, 4, 6, 8};
  std::vector<float> counts, totals;
  for (int32_t r = 1; r <= 6; ++r) {
    counts.insert(counts.end(), countRow.begin(), countRow.end());
    totals.insert(totals.end(), accumRow.begin(), accumRow.end());
  }
  EXPECT_EQ(Values(da), counts);
  EXPECT_EQ(Values(accum), totals);
}

TEST_P(WeightedAccumulation, InfillFillsZerosRingByRingAndRefusesAnAllZeroInput) {
  DEM_type dem;
  SetDemHeader(dem, 4, 1);
  FillOnDem(dem.aspect, dem, {kPiF / 2, kPiF / 2, kPiF / 2, -1.0f}, onDisk());
  R4Grid_type in, accum;
  FillOnDem(in, dem, {8.0f, 0.0f, 0.0f, 0.0f}, onDisk());
  LimitMemory();
  const std::string out = ScreenOutput([&] {
    accumulator(dem, {.ingrid = &in, .accum = &accum, .infill = true});
  });
  EXPECT_NE(out.find("Infilling zero values of ingrid"), std::string::npos);
  EXPECT_NE(out.find("Done infilling"), std::string::npos);
  // (2,1) takes 8 in the first pass, (3,1) the mean of 8 and 8 in the
  // second; (4,1) has no flow angle and becomes -9999 (nodata: not resampled).
  EXPECT_EQ(Values(in), (std::vector<float>{8.0f, 8.0f, 8.0f, -9999.0f}));
  EXPECT_EQ(Values(accum), (std::vector<float>{8.0f, 16.0f, 24.0f, 0.0f}));

  R4Grid_type zeros, accum2;
  FillOnDem(zeros, dem, {0.0f, 0.0f, 0.0f, 5.0f}, onDisk());
  dem.status = 0;
  const std::string refused = ScreenOutput([&] {
    accumulator(dem, {.ingrid = &zeros, .accum = &accum2, .infill = true});
  });
  EXPECT_NE(refused.find("All precipitation values are zero"), std::string::npos);
  EXPECT_EQ(dem.status, -1);
  EXPECT_EQ(accum2.status, -1);
}

INSTANTIATE_TEST_SUITE_P(Storage, WeightedAccumulation, ::testing::Bool(), grid_test::StorageName);

TEST(WeightedAccumulationChecks, RefusalsLeaveTheStatusesAtMinusOne) {
  struct Case {
    const char* name;
    int32_t daCols;       // columns of a given DA (0: none given)
    double daCellsize;
    bool useD8, withD8;
    const char* report;
  };
  const Case cases[] = {
      {"no count grid", 0, 10.0, false, true, "Missing argument, need DA grid"},
      {"D8 routing without codes", 3, 10.0, true, false,
       "D8 grid must be created prior to calling this routine"},
      {"DA of other dimensions", 4, 10.0, true, true,
       "Provided DA grid has a different number of columns or rows than the DEM"},
      {"DA of other cell size", 3, 10.5, true, true,
       "Provided DA grid has a different cellsize than the DEM"},
  };
  for (const Case& c : cases) {
    DEM_type dem;
    SetDemHeader(dem, 3, 2);
    if (c.withD8) FillOnDem(dem.D8, dem, {1, 1, 0, 1, 1, 0});
    R4Grid_type da;
    if (c.daCols > 0) {
      CreateGrid(da, {.ncols = c.daCols, .nrows = 2, .x0 = 0.0, .y0 = 0.0,
                      .cellsize = c.daCellsize, .initialValue = 1.0f});
    }
    const std::string out = ScreenOutput([&] {
      accumulator(dem, {.DA = c.daCols > 0 ? &da : nullptr, .useD8 = c.useD8});
    });
    EXPECT_NE(out.find(c.report), std::string::npos) << c.name << "\n" << out;
    if (c.daCols > 0) {
      EXPECT_EQ(da.status, -1) << c.name;
    }
  }
}

TEST(WeightedAccumulationChecks, DinfCountWithoutD8CodesTakesThemFromTheAngles) {
  // No D8 grid: the count marking loads codes from the flow angles rather
  // than reading a grid that holds nothing.
  DEM_type dem;
  SetDemHeader(dem, 3, 1);
  FillOnDem(dem.aspect, dem, {kPiF / 2, kPiF / 2, -1.0f});
  R4Grid_type da;
  accumulator(dem, {.DA = &da});
  ASSERT_EQ(da.status, 0);
  EXPECT_EQ(Values(da), (std::vector<float>{1.0f, 2.0f, 0.0f}));
}

TEST(WeightedAccumulationChecks, OnlyDAIsAccumulatedWhenBothCountGridsAreGiven) {
  DEM_type dem;
  SetDemHeader(dem, 2, 1);
  FillOnDem(dem.D8, dem, {1, 0});
  R4Grid_type da;
  R8Grid_type dar8;
  FillOnDem(dar8, dem, {7.0, 7.0});
  accumulator(dem, {.DA = &da, .DAR8 = &dar8, .useD8 = true});
  EXPECT_EQ(da.status, 0);
  EXPECT_EQ(dar8.status, 0);
  EXPECT_EQ(Values(dar8), (std::vector<double>{7.0, 7.0}));
  EXPECT_EQ(Values(da), (std::vector<float>{1.0f, 0.0f}));
}

// A single flow path through every one of 4 million cells: nothing may
// recurse along it, and the last cell collects the whole grid.
TEST(WeightedAccumulationScale, SerpentineBasinOfMillionsOfCells) {
  const int32_t n = 2000;  // even: the path ends at (1, n)
  DEM_type dem;
  SetDemHeader(dem, n, n);
  const std::vector<int32_t> codes = SerpentineCodes(n, n);
  FillOnDem(dem.D8, dem, codes);
  R8Grid_type d8Count;
  accumulator(dem, {.DAR8 = &d8Count, .useD8 = true});
  ASSERT_EQ(d8Count.status, 0);
  EXPECT_EQ(extractR8ValueColRow(d8Count, 2, n), static_cast<double>(n) * n - 1);

  std::vector<float> angles(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) angles[i] = CodeAzimuth(codes[i]);
  FillOnDem(dem.aspect, dem, angles);
  R8Grid_type dinfCount;
  accumulator(dem, {.DAR8 = &dinfCount});
  ASSERT_EQ(dinfCount.status, 0);
  EXPECT_EQ(extractR8ValueColRow(dinfCount, 2, n), static_cast<double>(n) * n - 1);
}

// Outside checks on seeded noisy cones: D8 totals against a path-walking
// reference, D-infinity totals against Tarboton's definition processed from
// the highest cell down, and the outlets' sum against the cells with a code.
TEST(WeightedAccumulationReference, AgreesWithPlainReferencesOnSeededSurfaces) {
  for (const uint32_t seed : {11u, 29u}) {
    const int32_t n = 60;
    DEM_type dem;
    SetDemHeader(dem, n, n);
    const std::vector<float> z = dem_test::NoisyCone(n, seed);
    FillOnDem(dem.elev, dem, z);
    std::vector<int32_t> codes(z.size());
    std::vector<float> angles(z.size());
    for (int32_t r = 1; r <= n; ++r) {
      for (int32_t c = 1; c <= n; ++c) {
        const size_t i = static_cast<size_t>((r - 1) * n + c - 1);
        codes[i] = dem.SteepestD8(c, r);
        angles[i] = dem.DinfAngle(c, r);
        if (angles[i] < 0.0f) angles[i] = -1.0f;
      }
    }
    FillOnDem(dem.D8, dem, codes);
    FillOnDem(dem.aspect, dem, angles);

    R8Grid_type d8;
    accumulator(dem, {.DAR8 = &d8, .useD8 = true});
    ASSERT_EQ(d8.status, 0);
    EXPECT_EQ(Values(d8), ReferenceD8(codes, n, n)) << "seed " << seed;

    // Outlets: cells with a code whose flow leaves the grid or stops at a cell without one.
    double outletSum = 0.0;
    int64_t withCode = 0;
    for (int32_t r = 1; r <= n; ++r) {
      for (int32_t c = 1; c <= n; ++c) {
        const int32_t code = codes[static_cast<size_t>((r - 1) * n + c - 1)];
        if (code < 1) continue;
        ++withCode;
        const Compass to = ToCompass(kD8Codes, code);
        const int32_t cc = c + ColStep(to), rr = r + RowStep(to);
        if (!IsInGrid(dem, cc, rr) || codes[static_cast<size_t>((rr - 1) * n + cc - 1)] < 1) {
          outletSum += extractR8ValueColRow(d8, c, r);
        }
      }
    }
    EXPECT_EQ(outletSum, static_cast<double>(withCode));

    // Without D8 codes the count marking takes them from the angles, so
    // exactly the cells with a flow angle count themselves.
    DestroyGrid(dem.D8);
    R4Grid_type dinf;
    accumulator(dem, {.DA = &dinf});
    ASSERT_EQ(dinf.status, 0);
    const std::vector<double> expected = ReferenceDinf(angles, z, n, n);
    const std::vector<float> got = Values(dinf);
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_NEAR(got[i], expected[i], 1e-4 * expected[i] + 1e-4) << "seed " << seed << " cell " << i;
    }
  }
}

}  // namespace
}  // namespace stormreach
