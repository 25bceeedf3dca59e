// Pieces shared by the grid operation tests: every cell of a grid read back
// row by row, and a scratch file taken from under an on-disk grid.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <vector>

#include "grid/grid.h"
#include "grid/grid_test_support.h"
#include "grid/row_access.h"

namespace stormreach::grid_test {

// Nodata as written in the tests' tables of cells, and a quiet NaN.
inline constexpr float N = kNd;
inline const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every cell, row 1 first, through the row getter (in memory or on disk).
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

// Empties an on-disk grid's scratch file behind its back, so that every later
// read of its cells fails (a short record).
inline void EmptyScratchFile(const Grid_header& grid) {
  std::filesystem::resize_file(grid.scratchFile(), 0);
}

}  // namespace stormreach::grid_test
