// The whole-grid gradient and aspect pass gives every cell exactly what the
// single-cell metrics give it, whether the grids live in memory or on disk.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dem/dem_type.h"
#include "dem/surface_metrics.h"
#include "foundation/thread_scope.h"
#include "grid/cell_access.h"
#include "grid/grid_test_support.h"
#include "grid/point_interpolation.h"

namespace stormreach {
namespace {

using grid_test::InMemoryAndOnDiskTest;

constexpr float kScale = 20.0f;

// Rough random terrain with a few empty cells, in memory or on disk: cells
// holding the nodata, a value below it, or NaN.
void RandomElevations(R4Grid_type& elev, bool onDisk) {
  CreateGrid(elev, {.ncols = 17, .nrows = 12, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0,
                    .nodata = -9999.0f, .onDisk = onDisk});
  ASSERT_EQ(elev.status, 0);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> height(100.0f, 160.0f);
  std::uniform_int_distribution<int32_t> gap(0, 14);
  const float empty[] = {-9999.0f, -32768.0f, std::nanf("")};
  for (int32_t row = 1; row <= elev.nrows; ++row) {
    for (int32_t col = 1; col <= elev.ncols; ++col) {
      const int32_t g = gap(random);
      SetR4CellColRow(elev, col, row, g < 3 ? empty[g] : height(random));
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

// The bits of every cell of a grid, row by row.
std::vector<uint32_t> Bits(R4Grid_type& grid) {
  std::vector<uint32_t> bits;
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    for (int32_t col = 1; col <= grid.ncols; ++col) {
      bits.push_back(std::bit_cast<uint32_t>(ExtractR4ValueColRow(grid, col, row)));
    }
  }
  return bits;
}

// Rough terrain of 23 x 19 cells of 10 with negative heights, a block of
// nodata, scattered nodata and NaN cells: circles that shrink around the
// holes and at the edges.
void HoledElevations(R4Grid_type& elev) {
  CreateGrid(elev, {.ncols = 23, .nrows = 19, .x0 = 500.0, .y0 = 200.0, .cellsize = 10.0,
                    .nodata = -9999.0f});
  ASSERT_EQ(elev.status, 0);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> height(-30.0f, 40.0f);
  std::uniform_int_distribution<int32_t> gap(0, 24);
  for (int32_t row = 1; row <= elev.nrows; ++row) {
    for (int32_t col = 1; col <= elev.ncols; ++col) {
      float z = height(random) + 2.0f * static_cast<float>(col);
      const int32_t g = gap(random);
      if (g == 0 || (col >= 8 && col <= 11 && row >= 6 && row <= 9)) z = -9999.0f;
      if (g == 1) z = std::nanf("");
      SetR4CellColRow(elev, col, row, z);
    }
  }
}

using test_support::Threads;

// In memory the gradient, aspect and contour-length passes share their rows
// among threads. On one thread and on several they give every cell the bits
// the single-cell metrics give it and the bits the one-cell-at-a-time passes
// into scratch files give, and leave the elevations' status and the point
// getter's remembered setting as those do.
TEST(SurfaceRastersThreads, EveryThreadCountGivesTheOneCellBits) {
  grid_test::ScratchFolder folder;
  for (const float scale : {4.0f, 20.0f, 35.0f, 5000.0f}) {
    SCOPED_TRACE(testing::Message() << "length scale " << scale);
    // Expected: one call per data cell, row by row, on a grid in memory.
    R4Grid_type reference;
    HoledElevations(reference);
    std::vector<uint32_t> gradient, aspect;
    int32_t lastStatus = 99;
    for (int32_t row = 1; row <= reference.nrows; ++row) {
      for (int32_t col = 1; col <= reference.ncols; ++col) {
        float g = -9999.0f, a = -9999.0f;
        const float z = ExtractR4ValueColRow(reference, col, row);
        if (z != -9999.0f) {
          surfaceMetricsZTC(reference, scale, {.col = col, .row = row, .gradient = &g, .aspect = &a});
          lastStatus = reference.status;
          if (reference.status != 0) g = a = -9999.0f;
        }
        gradient.push_back(std::bit_cast<uint32_t>(g));
        aspect.push_back(std::bit_cast<uint32_t>(a));
      }
    }

    std::vector<uint32_t> bconGiven, bconDerived;
    for (const int threads : {0, 1, 3, 8}) {  // 0: the results in scratch files
      SCOPED_TRACE(testing::Message() << "threads " << threads);
      const Threads scope(std::max(threads, 1));
      DEM_type dem;
      HoledElevations(dem.elev);
      dem.grad.onDisk = dem.aspect.onDisk = dem.bcon.onDisk = threads == 0;
      CreateGridHeader(dem, dem.elev.ncols, dem.elev.nrows, 500.0, 200.0, {.cellsize = 10.0});
      ExtractR4ValueXY(dem.elev, 600.0, 300.0, {.absoluteValues = true});
      dem.elev.status = 99;
      dem.calcGradAspect(scale, {.gradient = true, .aspect = true});
      ASSERT_EQ(dem.status, 0);
      EXPECT_EQ(dem.elev.status, lastStatus);
      EXPECT_FALSE(ExtractR4AbsoluteSetting());
      EXPECT_EQ(dem.grad.status, 0);
      EXPECT_EQ(dem.aspect.status, 0);
      EXPECT_EQ(Bits(dem.grad), gradient);
      EXPECT_EQ(Bits(dem.aspect), aspect);

      dem.calcBcon(scale / 2.0f, &dem.aspect);
      EXPECT_EQ(dem.bcon.status, 0);
      if (threads == 0) bconGiven = Bits(dem.bcon);
      EXPECT_EQ(Bits(dem.bcon), bconGiven);
      DestroyGrid(dem.bcon);
      dem.calcBcon(scale / 2.0f);
      if (threads == 0) bconDerived = Bits(dem.bcon);
      EXPECT_EQ(Bits(dem.bcon), bconDerived);
    }
  }
  ResetExtractR4AbsoluteSetting();
}

}  // namespace
}  // namespace stormreach
