// Fixtures of the conditioning-driver tests: small DEMs written out row by
// row, and every cell of a grid read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "dem/dem_type.h"
#include "grid/cell_access.h"
#include "grid/grid.h"
#include "grid/grid_test_support.h"
#include "grid/row_access.h"

namespace stormreach::driver_test {

using grid_test::kNd;

// A grid of ncols x values.size()/ncols cells, lower-left corner (0, 0),
// `cellsize` map units, filled row by row from the north.
template <class T>
void MakeGrid(TypedGrid<T>& grid, int32_t ncols, const std::vector<T>& values,
              double cellsize = 10.0, bool onDisk = false) {
  const auto nrows = static_cast<int32_t>(values.size()) / ncols;
  CreateGrid(grid, {.ncols = ncols, .nrows = nrows, .x0 = 0.0, .y0 = 0.0, .cellsize = cellsize,
                    .nodata = kNd, .onDisk = onDisk});
  ASSERT_EQ(grid.status, 0);
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c)
      grid_cells::SetCell<T>(grid, c, r, values[static_cast<size_t>((r - 1) * ncols + c - 1)],
                             nullptr, nullptr);
}

// A DEM whose header and elevation grid share the geometry of MakeGrid.
inline void MakeElevationDem(DEM_type& dem, int32_t ncols, const std::vector<float>& elevations,
                    double cellsize = 10.0, bool onDisk = false) {
  MakeGrid(dem.elev, ncols, elevations, cellsize, onDisk);
  static_cast<Grid_header&>(dem) = static_cast<const Grid_header&>(dem.elev);
  dem.onDisk = onDisk;
}

// Every cell, row 1 first (in memory or on disk).
template <class T>
std::vector<T> Cells(TypedGrid<T>& grid) {
  std::vector<T> all;
  std::vector<T> row(static_cast<size_t>(grid.ncols));
  for (int32_t r = 1; r <= grid.nrows; ++r) {
    ExtractRowInto(grid, r, std::span<T>(row), T{});
    all.insert(all.end(), row.begin(), row.end());
  }
  return all;
}

}  // namespace stormreach::driver_test
