// Flood fills: give the region of zero cells that is 4-connected (by edge
// neighbours) to a seed cell a new value, the seed included whatever it held.
// A cell counts as zero when the grid's own getter reads it as 0 (for real
// grids 0.0 and -0.0; a NaN cell reads as the grid's nodata). Neighbours are
// looked at east, north, west, south; cells off the grid are never touched.
//
// The queue fills go front by front; FloodI4 goes depth first in the order of
// a recursive fill. Both keep their pending cells on the heap, so any region
// that fits in memory can be filled. A fill value that would read back as
// zero could never end and is refused with a report. The fills work on a
// grid in memory in its flat array and on a grid on disk cell by cell; they
// set no status of their own (a store leaves 0, a refused seed -1).
#pragma once

#include <cstdint>

#include "grid/grid.h"

namespace stormreach {

void Flood_I4queue(I4Grid_type& grid, int32_t col, int32_t row, int32_t value);
// `count`, when given, receives the number of cells set (the seed included).
void Flood_I8queue(I8Grid_type& grid, int32_t col, int32_t row, int64_t value,
                   int64_t* count = nullptr);
// Refuses 0.0 and -0.0, and NaN on a grid whose nodata is 0.
void Flood_R4queue(R4Grid_type& grid, int32_t col, int32_t row, float value);
// Depth first; refuses 0.
void FloodI4(I4Grid_type& grid, int32_t col, int32_t row, int32_t value);
// Fills with the grid's nodata; a grid whose nodata is 0 is refused.
void FloodZeroToNodataR4(R4Grid_type& grid, int32_t col, int32_t row);

}  // namespace stormreach
