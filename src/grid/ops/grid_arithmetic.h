// Grid-by-grid arithmetic into a new grid, and the normalized difference of
// two images.
//
// The combinations take two grids of equal ncols and nrows (nothing else of
// the headers is compared) and return a new grid on the first one's header
// with nodata -9999: a cell is the combination where both inputs have data
// (a value not exactly equal to the input's own nodata; NaN counts as data),
// and -9999 everywhere else. Inputs are only read; on disk they may be in
// either access view and are left in row access. The caller owns the result.
//
// A refused call (dimensions differ, an input without cells) returns a grid
// without a header (HeaderExists false) and status 0; a result that could not
// be created keeps the non-zero status CreateGrid left.
#pragma once

#include "grid/grid.h"

namespace stormreach {

R4Grid_type MultiplyR4Grids(R4Grid_type& a, R4Grid_type& b);  // a x b
R8Grid_type MultiplyR8Grids(R8Grid_type& a, R8Grid_type& b);
R4Grid_type SubtractR4Grids(R4Grid_type& a, R4Grid_type& b);  // a - b
R8Grid_type SubtractR8Grids(R8Grid_type& a, R8Grid_type& b);
// a / b where b is not 0 (nor -0.0); -9999 where it is.
R4Grid_type DivideR4Grids(R4Grid_type& a, R4Grid_type& b);

// (first - second) / (first + second), cell by cell, on two images of the
// same extent (dimensions equal, corner, far edges and cell sizes equal to a
// relative 1e-4). The result takes the first image's header, its nodata
// included; a cell is that nodata where either image has no data or the sum
// is 0, so the result holds no infinities from a zero denominator. Images
// whose extents differ: the one line "Function NDVI, image extents do not
// match" and a result without a header.
R4Grid_type NDVI(R4Grid_type& first, R4Grid_type& second);

}  // namespace stormreach
