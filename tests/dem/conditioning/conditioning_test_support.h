// Fixtures of the conditioning tests: DEMs written out row by row or made by
// a seeded generator, and the checks that a drained DEM and its flow
// directions must pass whatever the terrain.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dem/conditioning/fractal_dem.h"
#include "dem/dem_type.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/grid.h"
#include "grid/grid_test_support.h"

namespace stormreach::conditioning_test {

using grid_test::kNd;

// A DEM of unit cells with rows listed north to south, an aspect grid of
// -9999 (no direction yet, also its nodata value, as a run makes it) and a
// plan curvature of 0 (so none is read).
inline void MakeDem(DEM_type& dem, int32_t ncols, const std::vector<float>& rowsNorthToSouth,
                    bool onDisk = false, float nodata = kNd) {
  const auto nrows = static_cast<int32_t>(rowsNorthToSouth.size() / static_cast<size_t>(ncols));
  CreateGrid(dem.elev, {.ncols = ncols, .nrows = nrows, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                        .nodata = nodata, .onDisk = onDisk});
  ASSERT_EQ(dem.elev.status, 0);
  CreateGrid(dem.aspect, {.gridTemplate = &dem.elev, .nodata = kNd, .initialValue = kNd, .onDisk = onDisk});
  CreateGrid(dem.plan, {.gridTemplate = &dem.elev, .initialValue = 0.0f, .onDisk = onDisk});
  ASSERT_EQ(dem.aspect.status, 0);
  ASSERT_EQ(dem.plan.status, 0);
  for (int32_t row = 1; row <= nrows; ++row) {
    for (int32_t col = 1; col <= ncols; ++col) {
      SetR4CellColRow(dem.elev, col, row,
                      rowsNorthToSouth[static_cast<size_t>((row - 1) * ncols + col - 1)]);
    }
  }
}

// All cells of a grid, row by row from the top.
inline std::vector<float> Values(R4Grid_type& grid) {
  std::vector<float> v;
  v.reserve(static_cast<size_t>(grid.ncols) * static_cast<size_t>(grid.nrows));
  for (int32_t row = 1; row <= grid.nrows; ++row) {
    for (int32_t col = 1; col <= grid.ncols; ++col) v.push_back(ExtractR4ValueColRow(grid, col, row));
  }
  return v;
}
inline std::vector<float> Magnitudes(R4Grid_type& grid) {
  std::vector<float> v = Values(grid);
  for (float& x : v) x = x == kNd ? kNd : std::fabs(x);
  return v;
}

// After draining: every data cell's chain of work codes reaches an outlet
// without leaving the grid, entering nodata or looping, and never climbs
// (beyond the flat tolerance twice over); outlets and nodata cells are
// unchanged; a raised cell was a one-cell pit and holds at most its lowest
// neighbour (a passage may have lowered it again); every other changed cell
// was lowered. Returns the number of lowered cells. With `edgeDrains` (a
// DEM whose nodata value is 0) a chain may also end by leaving the grid.
inline int64_t ExpectDrained(const std::vector<float>& before, const std::vector<float>& after,
                             I4Grid_type& codes, int32_t ncols, int32_t nrows, bool edgeDrains = false) {
  auto idx = [ncols](int32_t c, int32_t r) { return static_cast<size_t>(r - 1) * static_cast<size_t>(ncols) + static_cast<size_t>(c - 1); };
  int64_t lowered = 0;
  std::vector<int8_t> reaches(after.size(), 0);  // 1 reaches an outlet, 2 on the current walk
  std::vector<size_t> walk;
  int64_t failures = 0;
  for (int32_t row = 1; row <= nrows && failures < 5; ++row) {
    for (int32_t col = 1; col <= ncols && failures < 5; ++col) {
      const size_t i = idx(col, row);
      const float b = before[i], a = after[i];
      if (b == kNd || b == 0.0f) {
        EXPECT_EQ(a, b) << "outlet or nodata changed at " << col << ", " << row;
        continue;
      }
      if (a > b) {
        bool interior = col > 1 && row > 1 && col < ncols && row < nrows;
        float lowest = 1e30f;
        for (Compass p : kAllCompass) {
          if (interior) lowest = std::min(lowest, before[idx(col + ColStep(p), row + RowStep(p))]);
        }
        EXPECT_TRUE(interior && b < lowest && a <= lowest) << "raised cell " << col << ", " << row << " was no one-cell pit: "
                                             << b << " -> " << a << " lowest neighbour " << lowest;
        if (!(interior && b < lowest && a <= lowest)) ++failures;
      } else if (a < b) {
        ++lowered;
      }
      // The chain to an outlet.
      int32_t c = col, r = row;
      walk.clear();
      bool ok = true;
      while (true) {
        const size_t j = idx(c, r);
        if (after[j] == 0.0f || reaches[j] == 1) break;
        if (reaches[j] == 2) {
          ok = false;
          break;
        }
        reaches[j] = 2;
        walk.push_back(j);
        const int32_t code = ExtractI4ValueColRow(codes, c, r);
        if (code < 1 || code > 8) {
          ok = false;
          break;
        }
        const Compass p = ToCompass(kD8Codes, code);
        const int32_t nc = c + ColStep(p), nr = r + RowStep(p);
        const bool off = nc < 1 || nr < 1 || nc > ncols || nr > nrows;
        if (off && edgeDrains) break;
        if (off || after[idx(nc, nr)] == kNd ||
            after[idx(nc, nr)] > after[j] + 2e-4f) {
          ok = false;
          break;
        }
        c = nc;
        r = nr;
      }
      for (size_t j : walk) reaches[j] = ok ? 1 : 0;
      EXPECT_TRUE(ok) << "cell " << col << ", " << row << " does not drain downhill to an outlet (stuck at "
                      << c << ", " << r << ")";
      if (!ok) ++failures;
    }
  }
  return lowered;
}

// After the flow directions: every data cell other than an outlet has its
// positive elevation back and an angle, and the flow never leaves a cell
// toward a neighbour higher than it (beyond the flat tolerance): an angle on
// a direction points at that neighbour, one between two directions at both.
inline void ExpectDirections(DEM_type& dem) {
  const float nd = GetNodataR4(dem.elev);
  int32_t failures = 0;
  for (int32_t row = 1; row <= dem.elev.nrows && failures < 5; ++row) {
    for (int32_t col = 1; col <= dem.elev.ncols && failures < 5; ++col) {
      const float z = ExtractR4ValueColRow(dem.elev, col, row);
      const float a = ExtractR4ValueColRow(dem.aspect, col, row);
      if (z == nd || z == 0.0f) continue;
      const bool directed = z > 0.0f && a >= 0.0f && a <= kTwoPiR4;
      EXPECT_TRUE(directed) << "cell " << col << ", " << row << " elevation " << z << " angle " << a;
      if (!directed) {
        ++failures;
        continue;
      }
      const float eighths = a / kQuarterPiR4;
      const auto lo = static_cast<int32_t>(std::floor(eighths + 1e-5f));
      const bool onDirection = std::fabs(eighths - std::round(eighths)) < 1e-5f;
      const int32_t first = onDirection ? static_cast<int32_t>(std::round(eighths)) : lo;
      const int32_t last = onDirection ? first : lo + 1;
      for (int32_t m = first; m <= last; ++m) {
        const Compass p = CompassFromNorth(m);
        const float w = ExtractR4ValueColRow(dem.elev, col + ColStep(p), row + RowStep(p));
        if (w == nd) continue;  // flow may leave the grid or enter a hole
        const bool downhill = std::fabs(w) <= z + 2e-4f;
        EXPECT_TRUE(downhill) << "cell " << col << ", " << row << " (" << z << ") flows at " << a
                              << " toward " << std::fabs(w);
        if (!downhill) ++failures;
      }
    }
  }
}

}  // namespace stormreach::conditioning_test
