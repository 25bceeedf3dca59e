// Fixtures of the DEM tests: small surfaces made from formulas, and rasters
// written with the system's own .flt writer into a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <type_traits>
#include <vector>
#include <string>

#include "dem/dem_type.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/grid.h"
#include "grid/io/flt_write.h"

namespace stormreach::dem_test {

using stormreach::kPi;

// The cell size of the tests' small DEMs, and the aspect of a cell draining east.
inline constexpr double kCell = 10.0;
inline constexpr float kEast = kHalfPiR4;

// A DEM whose header is ncols x nrows cells of `cellsize` at the origin.
inline void SetDemHeader(DEM_type& dem, int32_t ncols, int32_t nrows, double cellsize = 10.0) {
  dem.SetGridHeader(ncols, nrows, 0.0, 0.0, {.cellsize = cellsize});
}

// An in-memory grid with its lower-left corner at (x0, y0) whose cells hold
// f(x, y) at their reference points (lower-left corners).
inline void MakeSurface(R4Grid_type& grid, int32_t ncols, int32_t nrows, double cellsize,
                        const std::function<double(double, double)>& f, double x0 = 0.0,
                        double y0 = 0.0) {
  CreateGridOptions options;
  options.ncols = ncols;
  options.nrows = nrows;
  options.x0 = x0;
  options.y0 = y0;
  options.cellsize = cellsize;
  CreateGrid(grid, options);
  ASSERT_EQ(grid.status, 0);
  for (int32_t row = 1; row <= nrows; ++row) {
    for (int32_t col = 1; col <= ncols; ++col) {
      double x = 0.0, y = 0.0;
      grid.GetXY(col, row, x, y);
      SetR4CellColRow(grid, col, row, static_cast<float>(f(x, y)));
    }
  }
}

// A plane falling at `gradient` toward the azimuth `downslope` (radians
// clockwise from north), 100 at the origin.
inline std::function<double(double, double)> Plane(double gradient, double downslope) {
  const double east = -gradient * std::sin(downslope);
  const double north = -gradient * std::cos(downslope);
  return [=](double x, double y) { return 100.0 + east * x + north * y; };
}

// Difference of two azimuths, folded into -pi..pi.
inline double AngleGap(double a, double b) {
  double d = std::fmod(a - b, 2.0 * kPi);
  if (d > kPi) d -= 2.0 * kPi;
  if (d < -kPi) d += 2.0 * kPi;
  return d;
}

// Elevations of an n x n realistic surface, row 1 first: a cone falling
// 0.9 per cell from the centre, long waves of 6 and seeded noise of 0.8, so
// that the steepest neighbour is almost everywhere unique and pits occur.
inline std::vector<float> NoisyCone(int32_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 0.8);
  std::vector<float> z(static_cast<size_t>(n) * static_cast<size_t>(n));
  for (int32_t r = 1; r <= n; ++r) {
    for (int32_t c = 1; c <= n; ++c) {
      const double x = c - n / 2.0, y = r - n / 2.0;
      z[static_cast<size_t>((r - 1) * n + c - 1)] = static_cast<float>(
          500.0 - 0.9 * std::hypot(x, y) + 6.0 * std::sin(x / 7.0) * std::cos(y / 9.0) +
          noise(random));
    }
  }
  return z;
}

// Cell values, row 1 first.
template <class T>
std::vector<T> Values(TypedGrid<T>& grid) {
  std::vector<T> values;
  for (int32_t r = 1; r <= grid.nrows; ++r) {
    for (int32_t c = 1; c <= grid.ncols; ++c) {
      if constexpr (std::is_same_v<T, float>) values.push_back(ExtractR4ValueColRow(grid, c, r));
      else if constexpr (std::is_same_v<T, double>) values.push_back(extractR8ValueColRow(grid, c, r));
      else values.push_back(ExtractI4ValueColRow(grid, c, r));
    }
  }
  return values;
}

}  // namespace stormreach::dem_test
