// Read-modify-write of one cell, by column and row.
//
// The add and subtract operations read the old value as the cell getter gives
// it (a NaN R4 cell reads as nodata; a nodata cell is not skipped, so adding 1
// to a -9999 cell stores -9998) and store the result through the cell setter.
// A cell outside the grid is refused silently with status -1; success leaves
// status 0. Integer sums wrap in the element's width (127 + 1 gives -128 in a
// 1-byte grid).
// May stop the process (exit status 1): when a scratch transfer of an on-disk cell fails.
#pragma once

#include <cstdint>

#include "grid/cell_access.h"

namespace stormreach {

namespace grid_cells {
// The on-disk (or otherwise unusual) path of the add operations.
template <class T>
void AddCellSlow(TypedGrid<T>& grid, int32_t col, int32_t row, T value, bool subtract,
                 const char* source);

// Sum in the element's width: reals in their own precision, integers wrapping.
template <class T>
inline T WrappingSum(T a, T b) noexcept {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
  } else {
    return a + b;
  }
}
template <class T>
inline T WrappingDifference(T a, T b) noexcept {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
  } else {
    return a - b;
  }
}

// The in-memory core of AddR4 and SubtractR4 (both report as AddR4).
template <bool kSubtract>
inline void AddToR4Cell(R4Grid_type& grid, int32_t col, int32_t row, float value) {
  if (!grid.onDisk && InMemoryCell(grid, col, row)) [[likely]] {
    float& cell = grid.cell(col, row);
    const float old = cell != cell ? GetNodataR4(grid) : cell;
    cell = kSubtract ? old - value : old + value;
    grid.status = 0;
    return;
  }
  AddCellSlow(grid, col, row, value, kSubtract, "AddR4 in Grid_Module");
}
}  // namespace grid_cells

inline void AddR4(R4Grid_type& grid, int32_t col, int32_t row, float value) {
  grid_cells::AddToR4Cell<false>(grid, col, row, value);
}
inline void SubtractR4(R4Grid_type& grid, int32_t col, int32_t row, float value) {
  grid_cells::AddToR4Cell<true>(grid, col, row, value);
}
void AddR8(R8Grid_type& grid, int32_t col, int32_t row, double value);
void AddColRowI1(I1Grid_type& grid, int32_t col, int32_t row, int8_t value);
void AddColRowI4(I4Grid_type& grid, int32_t col, int32_t row, int32_t value);
void AddColRowI8(I8Grid_type& grid, int32_t col, int32_t row, int64_t value);

// cell := -|cell|. A cell outside the grid is reported ("Cell outside grid
// extent") and left alone; status is not set.
void SetI8Negative(I8Grid_type& grid, int32_t col, int32_t row);
// cell := -|cell|; a cell outside the grid is ignored.
void SetI4Negative(I4Grid_type& grid, int32_t col, int32_t row);

}  // namespace stormreach
