// Moving one whole row (ncols values, columns 1..ncols) between a caller's
// array and a typed grid. In memory a row is one block copy; on disk it is one
// record of the scratch file in the row view (switched to when needed).
//
// Set-row: a row outside 1..nrows or an array whose length is not ncols is
// refused: nothing is written, status -1 (and the result -1). Success: status 0.
// Extract-row: a row outside the grid gives ncols copies of the member's fill
// value (-9999 for the 4- and 8-byte members, -9 for 2-byte, -1 for 1-byte)
// and status -1. A failed scratch read is reported (error code 3 with the
// scratch file) and also gives the fill value with status -1.
// May stop the process (exit status 1): when the scratch write of a set-row
// fails (SetI1Row reports it instead, status -1).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "grid/grid.h"

namespace stormreach {

int32_t SetR4row(R4Grid_type& grid, int32_t row, std::span<const float> values);
int32_t SetR8Row(R8Grid_type& grid, int32_t row, std::span<const double> values);
int32_t SetI4row(I4Grid_type& grid, int32_t row, std::span<const int32_t> values);
int32_t SetI8row(I8Grid_type& grid, int32_t row, std::span<const int64_t> values);
int32_t SetI2Row(I2Grid_type& grid, int32_t row, std::span<const int16_t> values);
int32_t SetI1Row(I1Grid_type& grid, int32_t row, std::span<const int8_t> values);

std::vector<float> ExtractR4row(R4Grid_type& grid, int32_t row);
std::vector<double> ExtractR8row(R8Grid_type& grid, int32_t row);
std::vector<int32_t> ExtractI4row(I4Grid_type& grid, int32_t row);
std::vector<int64_t> ExtractI8row(I8Grid_type& grid, int32_t row);
std::vector<int16_t> ExtractI2Row(I2Grid_type& grid, int32_t row);
std::vector<int8_t> ExtractI1Row(I1Grid_type& grid, int32_t row);

// For whole-grid passes that reuse one buffer: the extract-row of any class
// into `out` (exactly ncols values), without a new array per row. Returns
// status as the grid is left: 0, or -1 with `out` filled with `fill`.
template <class T>
int32_t ExtractRowInto(TypedGrid<T>& grid, int32_t row, std::span<T> out, T fill);
// The set-row of any class, without the per-member report texts.
template <class T>
int32_t SetRowFrom(TypedGrid<T>& grid, int32_t row, std::span<const T> values);

}  // namespace stormreach
