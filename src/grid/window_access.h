// Rectangular blocks (windows) of cells, 3 x 3 neighbourhoods and cell lists.
//
// A block is columns c1..c2 and rows r1..r2, inclusive; its array holds
// (c2 - c1 + 1) x (r2 - r1 + 1) values, one block row after another (element
// (c - c1) + (r - r1) * width is cell (c, r)). An empty range is an empty block.
// Cells of a block outside the grid are never touched: block reads give the
// cell getter's outside value there (the grid's nodata; -9999 for 8-byte
// integers) and block writes skip them; either way status ends -1. An array of the wrong length is refused
// whole (status -1). On disk every cell goes through the single-cell
// accessors, in the cell view.
// May stop the process (exit status 1): when a scratch transfer of an on-disk cell fails.
//
// A neighbourhood array is 3 x 3, element (i + 1) + 3 * (j + 1) being cell
// (col + i, row + j) for i, j in -1..1 (j = -1 is the row above); cells outside
// the grid hold the grid's nodata.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "grid/grid.h"

namespace stormreach {

struct GridCell {
  int32_t col = 0;
  int32_t row = 0;
};

// ---- block reads ----
std::vector<float> ExtractR4Window(R4Grid_type& grid, int32_t c1, int32_t c2, int32_t r1, int32_t r2);
std::vector<double> ExtractR8Window(R8Grid_type& grid, int32_t c1, int32_t c2, int32_t r1, int32_t r2);
std::vector<int32_t> ExtractI4Window(I4Grid_type& grid, int32_t c1, int32_t c2, int32_t r1, int32_t r2);
std::vector<int64_t> ExtractI8Window(I8Grid_type& grid, int32_t c1, int32_t c2, int32_t r1, int32_t r2);

// ---- block writes ----
void setWindowR4(R4Grid_type& grid, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                 std::span<const float> values);
void setWindowR8(R8Grid_type& grid, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                 std::span<const double> values);
void setWindowI4(I4Grid_type& grid, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                 std::span<const int32_t> values);
void setWindowI8(I8Grid_type& grid, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                 std::span<const int64_t> values);
void setWindowI1(I1Grid_type& grid, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                 std::span<const int8_t> values);

// ---- block updates ----
// cell := cell * array value (nodata cells too).
void MultiplyWindowR8(R8Grid_type& grid, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                      std::span<const double> values);
// cell := max(cell, array value); on disk only larger values are written.
void setWindowMaxI4(I4Grid_type& grid, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                    std::span<const int32_t> values);
// Every cell of the block := value.
void SetI8WindowValue(I8Grid_type& grid, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                      int64_t value);
// cell := array value where that is greater than 0; other cells unchanged.
void SetI4WindowPositive(I4Grid_type& grid, int32_t c1, int32_t c2, int32_t r1, int32_t r2,
                         std::span<const int32_t> values);
// Each listed cell := value, in list order; listed cells outside the grid are skipped.
void SetR4CellList(R4Grid_type& grid, std::span<const GridCell> cells, float value);

// ---- neighbourhoods ----
std::array<float, 9> ExtractR4Neighborhood(R4Grid_type& grid, int32_t col, int32_t row);
std::array<int32_t, 9> ExtractI4Neighborhood(I4Grid_type& grid, int32_t col, int32_t row);
std::array<int64_t, 9> ExtractI8Neighborhood(I8Grid_type& grid, int32_t col, int32_t row);

}  // namespace stormreach
