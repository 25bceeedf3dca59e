// 3 x 3 filters of the interior cells (rows 2..nrows-1, columns 2..ncols-1;
// the outer frame never changes). Each pass is one three-row window pass over
// the grid in place: every block is read as the grid was before the pass
// (rows are read before they are overwritten), so a cell changed in the pass
// does not count for its neighbours in the same pass. Status -1 while a pass
// runs, 0 after it; a grid on disk is read and written one row record at a
// time.
#pragma once

#include <cstdint>
#include <optional>

#include "grid/grid.h"

namespace stormreach {

// Smooths with the 3 x 3 Gaussian kernel of standard deviation one cell
// (weights 0.195346 centre, 0.123317 edge, 0.077847 corner, divided by their
// sum), `passes` times. A cell whose block holds a value at or below the
// nodata keeps its value in that pass.
void SmoothR4(R4Grid_type& grid, int32_t passes);

// A guide's nodata cells (of the same geometry) are never changed.
struct I4NeighbourFilterOptions {
  std::optional<int32_t> countThreshold{};  // default 5
  R4Grid_type* guide = nullptr;
  std::optional<int32_t> value{};  // default 1
};
// Gap closing: a cell holding 0 with at least countThreshold positive
// neighbours takes the value.
void I4NeighbourFilter(I4Grid_type& grid, const I4NeighbourFilterOptions& options = {});

struct I4NeighbourFilter2Options {
  std::optional<int32_t> countLimit{};  // default 0
  R4Grid_type* guide = nullptr;
};
// Trimming: a positive cell with at most countLimit positive cells in its
// block (itself included), or whose only three positive neighbours form one
// whole side of the block, becomes 0.
void I4NeighbourFilter2(I4Grid_type& grid, const I4NeighbourFilter2Options& options = {});

}  // namespace stormreach
