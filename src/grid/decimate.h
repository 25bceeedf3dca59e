// Building a single-precision grid at another resolution. A cell's value is
// taken to stand at the cell's lower-left corner.
#pragma once

#include <array>
#include <cstdint>

#include "grid/grid.h"

namespace stormreach {

// Coarsens by the integer factor, taking the first cell of each factor x
// factor block (blocks centred, the smaller remainder first). No averaging.
// The new grid keeps the source's nodata. A factor below 1 or above the
// grid's columns or rows gives a grid without header and status -1.
R4Grid_type DecimateR4(R4Grid_type& grid, int32_t factor);

// Spreads the coarse grid over the fine template (factor fine cells per coarse
// cell in each direction), interpolating along each coarse cell's edges with
// the template's values as the guide and blending the four edge values by
// position. The result has the template's geometry and nodata; cells no
// coarse square reaches keep that nodata. A factor below 1 gives a grid without
// header and status -1; fine cells beyond a coarse cell's factor x factor
// block (mismatched grids) are left at nodata.
R4Grid_type RefineR4(R4Grid_type& coarse, R4Grid_type& fineTemplate, int32_t factor);

// The weights RefineR4 gives the left, top, right and bottom edge values of a
// coarse cell at block column w and block row m (from 1, m from the top);
// they sum to 1 and grow as the fine cell nears the edge.
std::array<float, 4> RefineEdgeWeights(int32_t factor, int32_t w, int32_t m);

}  // namespace stormreach
