/*
 * Checks rasters derived from a DEM: GEP, combined cell by cell from pin, gradient and contour
 * length files, and slope and plan curvature, either computed from the elevations or read from a
 * named file. The fixture locates and loads a small DEM, and its tests write further rasters of
 * the same shape beside it. Files that are not named in a call are found by length scale and DEM
 * identifier, as in pin_30_b1, so the scale must be set before GetGEP runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dem/dem_test_support.h"
#include "dem/dem_type.h"
#include "dem/surface_metrics.h"
#include "foundation/temp_folder.h"
#include "grid/cell_access.h"
#include "grid/grid_test_support.h"
#include "grid/io/flt_write.h"

namespace stormreach {
namespace {

using dem_test::MakeSurface;
using dem_test::Plane;
using grid_test::ScreenOutput;
using test_support::TempFolder;

// A located DEM "b1": 4 x 2 cells of 10 at (1000, 2000), length scale 30.
class DemRasters : public ::testing::Test {
 protected:
  void SetUp() override {
    Write("elev_b1", {100, 99, 98, 97, 101, 100, 99, 98});
    dem_.demFile = folder_ / "elev_b1";
    dem_.ResolveDEMFile();
    ASSERT_EQ(dem_.status, 0);
    dem_.GetElev();
    dem_.SetLengthScale(30.0);
  }
  // Takes eight values row by row: index 5 lands in column 2 of row 2. Size and origin match the
  // fixture's DEM, so the raster fits it.
  void Write(const std::string& name, const std::vector<float>& values) {
    R4Grid_type grid;
    MakeSurface(grid, 4, 2, 10.0, [](double, double) { return 0.0; }, 1000.0, 2000.0);
    for (int32_t i = 0; i < 8; ++i) SetR4CellColRow(grid, i % 4 + 1, i / 4 + 1, values[static_cast<size_t>(i)]);
    WritefltR4(grid, folder_ / name);
    ASSERT_EQ(grid.status, 0);
  }
  // Reads in the order Write uses, so expected lists line up index by index with the input lists.
  std::vector<float> Cells(R4Grid_type& grid) {
    std::vector<float> v;
    for (int32_t r = 1; r <= grid.nrows; ++r) {
      for (int32_t c = 1; c <= grid.ncols; ++c) v.push_back(ExtractR4ValueColRow(grid, c, r));
    }
    return v;
  }
  TempFolder folder_;
  DEM_type dem_;
};

TEST_F(DemRasters, GepIsPinTimesGradientOverContourLength) {
  Write("pin_30_b1", {2, 2, 2, 2, 2, 2, 2, 2});
  // The second value equals the minimum gradient and is still used: 2 x 0.05 / 1 = 0.1. Only
  // values below it, such as 0.04, give 0.
  Write("grad_30_b1", {0.04f, 0.05f, -9999, 0.5f, 3.0f, 0.5f, 0.5f, 0.5f});
  Write("mybcon", {1, 1, 1, 0, 1, 4, 2, 0.5f});
  R4Grid_type gep;
  dem_.GetGEP(gep, {.bconFile = folder_ / "mybcon", .maximum = 5.0f, .minGradient = 0.05f});
  ASSERT_EQ(gep.status, 0);
  // Gradient below the minimum: 0; nodata gradient or contour length 0: nodata;
  // 2 x 3 / 1 = 6 capped at 5.
  EXPECT_EQ(Cells(gep), (std::vector<float>{0, 0.1f, -9999, -9999, 5, 0.25f, 0.5f, 2}));
  // Neither raster was in the DEM before the call, so neither may remain there afterwards.
  EXPECT_FALSE(hasDataR4(dem_.grad));
  EXPECT_FALSE(hasDataR4(dem_.bcon));
}

TEST_F(DemRasters, GepWithoutMaximumOrMinimumAndWithAMissingPin) {
  Write("pin_30_b1", {2, 2, 2, 2, 2, 2, 2, 2});
  Write("g", {0.04f, 0.05f, 1, 1, 3, 1, 1, 1});
  Write("b", {1, 1, 1, 1, 1, 1, 1, 1});
  R4Grid_type gep;
  // A maximum of 0 means no cap and a minimum of -1 no threshold: 2 x 3 / 1 stays 6, and the
  // gradient 0.04 gives 0.08.
  dem_.GetGEP(gep, {.bconFile = folder_ / "b", .slopeFile = folder_ / "g", .pinFile = "",
                    .maximum = 0.0f, .minGradient = -1.0f});
  ASSERT_EQ(gep.status, 0);
  EXPECT_EQ(Cells(gep), (std::vector<float>{0.08f, 0.1f, 2, 2, 6, 2, 2, 2}));

  dem_.SetLengthScale(10.0);  // no pin_10_b1
  const std::string out = ScreenOutput([&] {
    dem_.GetGEP(gep, {.bconFile = folder_ / "b", .slopeFile = folder_ / "g"});
  });
  EXPECT_EQ(gep.status, -1);
  // The grid still held the previous result when this call began, so a failure has to clear it.
  EXPECT_FALSE(hasDataR4(gep));
  EXPECT_NE(out.find("GetPin failed"), std::string::npos);
}

TEST(SurfaceRasters, InteriorCellsAtHalfTheLargerOfLengthScaleAndCellSize) {
  struct Case {
    double lengthScale;
    float L;
  };
  // L is half the larger of length scale and cell size 30: a scale of 10 gives 15, 100 gives 50,
  // and the unset -9999 gives 15 again.
  for (const Case& c : {Case{10.0, 15.0f}, Case{100.0, 50.0f}, Case{-9999.0, 15.0f}}) {
    DEM_type dem;
    dem.SetGridHeader(5, 4, 0.0, 0.0, {.cellsize = 30.0});
    dem.SetLengthScale(c.lengthScale);
    MakeSurface(dem.elev, 5, 4, 30.0, [](double x, double y) { return 0.001 * x * x + 0.2 * y; });
    R4Grid_type slope = GetSlope(dem);
    R4Grid_type plan = GetPlanCurvature(dem);
    ASSERT_EQ(slope.status, 0);
    ASSERT_EQ(plan.status, 0);
    for (int32_t r = 1; r <= 4; ++r) {
      for (int32_t col = 1; col <= 5; ++col) {
        // Both start as nodata and are overwritten only for interior cells, columns 2 to 4 of rows
        // 2 and 3, so border cells are expected to hold -9999.
        float g = -9999.0f, p = -9999.0f;
        if (r > 1 && r < 4 && col > 1 && col < 5) {
          surfaceMetricsZTC(dem.elev, c.L, {.col = col, .row = r, .gradient = &g, .planCurvature = &p});
        }
        EXPECT_EQ(ExtractR4ValueColRow(slope, col, r), g) << col << "," << r;
        EXPECT_EQ(ExtractR4ValueColRow(plan, col, r), p) << col << "," << r;
      }
    }
  }
  // With only two rows every cell lies on the border, so nothing is computed.
  DEM_type narrow;
  narrow.SetGridHeader(5, 2, 0.0, 0.0, {.cellsize = 30.0});
  MakeSurface(narrow.elev, 5, 2, 30.0, Plane(0.1, 1.0));
  R4Grid_type none = GetSlope(narrow);
  for (int32_t col = 1; col <= 5; ++col) EXPECT_EQ(ExtractR4ValueColRow(none, col, 1), -9999.0f);
}

TEST_F(DemRasters, NamedSlopeIsCheckedAgainstTheDem) {
  R4Grid_type blank = GetSlope(dem_, "");
  EXPECT_EQ(blank.status, 0);
  EXPECT_FALSE(hasDataR4(blank));
  Write("s", {1, 2, 3, 4, 5, 6, 7, 8});
  R4Grid_type read = GetSlope(dem_, folder_ / "s");
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(ExtractR4ValueColRow(read, 2, 2), 6.0f);
  R4Grid_type other;
  // Origin and cell size agree with the DEM; only the column count, 3 against 4, can cause the
  // refusal.
  MakeSurface(other, 3, 2, 10.0, Plane(0.1, 1.0), 1000.0, 2000.0);
  WritefltR4(other, folder_ / "small");
  R4Grid_type mismatch;
  const std::string out = ScreenOutput([&] { mismatch = GetPlanCurvature(dem_, folder_ / "small"); });
  EXPECT_EQ(mismatch.status, -1);
  EXPECT_NE(out.find("PlanCurvature and DEM size do not match"), std::string::npos);
}

}  // namespace
}  // namespace stormreach
