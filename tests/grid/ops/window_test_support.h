// Shared pieces of the moving-window tests: grids filled from a function of
// (col, row), and a scoped thread count.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "foundation/thread_scope.h"
#include "grid/grid.h"
#include "grid/row_access.h"

namespace stormreach::window_test {

// ncols x nrows cells of `cellsize` with the corner at (0, 0), cell (col, row)
// holding value(col, row).
inline void FillGrid(R4Grid_type& grid, int32_t ncols, int32_t nrows,
                     const std::function<float(int32_t, int32_t)>& value, bool onDisk = false,
                     double cellsize = 10.0) {
  CreateGrid(grid, {.ncols = ncols, .nrows = nrows, .x0 = 0.0, .y0 = 0.0, .cellsize = cellsize,
                    .onDisk = onDisk});
  ASSERT_EQ(grid.status, 0);
  std::vector<float> row(static_cast<size_t>(ncols));
  for (int32_t r = 1; r <= nrows; ++r) {
    for (int32_t c = 1; c <= ncols; ++c) row[static_cast<size_t>(c - 1)] = value(c, r);
    ASSERT_EQ(SetRowFrom(grid, r, std::span<const float>(row)), 0);
  }
}

// Runs the enclosed code on `threads` OpenMP threads.
using ThreadCount = test_support::Threads;

// Several threads, whatever the machine has, so the rows are really shared.
constexpr int kManyThreads = 4;

}  // namespace stormreach::window_test
