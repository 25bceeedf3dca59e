// The whole-grid gradient and aspect pass gives every cell exactly what the
// single-cell metrics give it, whether the grids live in memory or on disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "dem/dem_type.h"
#include "dem/surface_metrics.h"
#include "grid/cell_access.h"
#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

using grid_test::InMemoryAndOnDiskTest;

constexpr float kScale = 20.0f;

// Rough random terrain with a few nodata cells, in memory or on disk.
void RandomElevations(R4Grid_type& elev, bool onDisk) {
  CreateGrid(elev, {.ncols = 17, .nrows = 12, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0,
                    .nodata = -9999.0f, .onDisk = onDisk});
  ASSERT_EQ(elev.status, 0);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> height(100.0f, 160.0f);
  std::uniform_int_distribution<int32_t> gap(0, 14);
  for (int32_t row = 1; row <= elev.nrows; ++row) {
    for (int32_t col = 1; col <= elev.ncols; ++col) {
      SetR4CellColRow(elev, col, row, gap(random) == 0 ? -9999.0f : height(random));
    }
  }
}

class SurfaceRasters : public InMemoryAndOnDiskTest {};

TEST_P(SurfaceRasters, EveryCellAsTheSingleCellMetricsGiveIt) {
  DEM_type dem;
  RandomElevations(dem.elev, onDisk());
  CreateGridHeader(dem, dem.elev.ncols, dem.elev.nrows, 0.0, 0.0, {.cellsize = 10.0});
  R4Grid_type reference;
  RandomElevations(reference, false);

  dem.calcGradAspect(kScale, {.gradient = true, .aspect = true});
  ASSERT_EQ(dem.status, 0);
  int32_t gaps = 0;
  for (int32_t row = 1; row <= dem.nrows; ++row) {
    for (int32_t col = 1; col <= dem.ncols; ++col) {
      SCOPED_TRACE(testing::Message() << "cell " << col << "," << row);
      float gradient = -1.0f, aspect = -1.0f;
      surfaceMetricsZTC(reference, kScale,
                        {.col = col, .row = row, .gradient = &gradient, .aspect = &aspect});
      if (reference.status != 0) {  // a nodata cell keeps nodata in both rasters
        ++gaps;
        gradient = aspect = GetNodataR4(dem.grad);
      }
      EXPECT_EQ(ExtractR4ValueColRow(dem.grad, col, row), gradient);
      EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, col, row), aspect);
    }
  }
  EXPECT_GT(gaps, 0);

  // Asked for the aspect alone, the gradient grid is left as it was.
  DestroyGrid(dem.grad);
  dem.calcGradAspect(kScale, {.aspect = true});
  EXPECT_EQ(dem.status, 0);
  EXPECT_FALSE(hasDataR4(dem.grad));
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 5, 5), [&] {
    float aspect = 0.0f;
    surfaceMetricsZTC(reference, kScale, {.col = 5, .row = 5, .aspect = &aspect});
    return aspect;
  }());
}

INSTANTIATE_TEST_SUITE_P(Storage, SurfaceRasters, ::testing::Bool(), grid_test::StorageName);

// Cells that are not square are refused once, and every cell keeps nodata.
TEST(SurfaceRastersShape, UnequalCellSidesFillNothing) {
  DEM_type dem;
  CreateGrid(dem.elev, {.ncols = 6, .nrows = 5, .x0 = 0.0, .y0 = 0.0, .dx = 10.0, .dy = 20.0,
                        .initialValue = 50.0f});
  ASSERT_EQ(dem.elev.status, 0);
  SetR4CellColRow(dem.elev, 3, 3, 40.0f);
  const std::string screen = grid_test::ScreenOutput(
      [&] { dem.calcGradAspect(kScale, {.gradient = true, .aspect = true}); });
  EXPECT_EQ(dem.status, 0);
  for (int32_t row = 1; row <= 5; ++row) {
    for (int32_t col = 1; col <= 6; ++col) {
      EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, col, row), GetNodataR4(dem.aspect));
    }
  }
  size_t lines = 0;
  for (size_t at = screen.find("unequal cell"); at != std::string::npos;
       at = screen.find("unequal cell", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u);
}

}  // namespace
}  // namespace stormreach
