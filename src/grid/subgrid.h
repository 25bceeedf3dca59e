// Cutting a rectangular part out of a grid into a new grid of the same type:
// the part another grid covers, or an explicit block of columns and rows. The
// new grid is filled row by row, so either grid may live in memory or on disk.
#pragma once

#include <cstdint>
#include <optional>

#include "grid/grid.h"

namespace stormreach {

struct ClipGridOptions {
  // The new grid takes this grid's ncols, nrows, x0, y0; the source block is
  // found from its corners (x0, y0) and (xmax, ymax). When given, the bounds
  // below are not used.
  const Grid_header* clipGrid = nullptr;
  std::optional<int32_t> c1{}, c2{}, r1{}, r2{};  // inclusive, numbered as in the source
};

// The new grid keeps the source's cell sizes and nodata. Rows of the block
// above or below the source hold -9999, as do columns beyond its sides. When
// the new grid cannot be created (or neither a clip grid nor all four bounds
// are given) the result has no header and status -1.
I4Grid_type ClipI4Grid(I4Grid_type& source, const ClipGridOptions& options);
R4Grid_type ClipR4Grid(R4Grid_type& source, const ClipGridOptions& options);

}  // namespace stormreach
