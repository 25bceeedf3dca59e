// The 3x3 block of a cell for the whole-grid passes of the water-mask stages:
// straight from the values for an interior cell of a grid held in memory, else
// through the grid's neighbourhood extraction (cells outside the grid hold its
// nodata). Positions row by row from the north-west corner.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "grid/grid.h"
#include "grid/window_access.h"

namespace stormreach {

template <class T>
inline std::array<T, 9> Block3x3(TypedGrid<T>& grid, int32_t col, int32_t row) {
  if (!grid.onDisk && col > 1 && row > 1 && col < grid.ncols && row < grid.nrows &&
      grid.isStoredCell(col + 1, row + 1)) [[likely]] {
    const T* above = grid.data() + grid.index(col - 1, row - 1);
    const T* middle = above + grid.rowStride();
    const T* below = middle + grid.rowStride();
    return {above[0], above[1], above[2], middle[0], middle[1], middle[2],
            below[0], below[1], below[2]};
  }
  if constexpr (std::is_same_v<T, float>) {
    return ExtractR4Neighborhood(grid, col, row);
  } else {
    return ExtractI4Neighborhood(grid, col, row);
  }
}

}  // namespace stormreach
