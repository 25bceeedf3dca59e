// Deviation from the mean (DEV) in a circular window: for every data cell,
// (value - mean) / SD over the data cells within `radius` metres (i^2 + j^2 <=
// r^2, r = radius / cellsize rounded halves away from zero, the centre and the
// circle's rim included), SD being the sample standard deviation (n - 1).
// A restriction grid limits the work to its data cells: a cell where it holds
// its nodata stays nodata in the result and counts in no window.
//
// The result is a new grid on the input's header, nodata wherever the window
// holds fewer than two data cells or their values are all equal. A
// restriction grid whose rows and columns differ from the input's is refused:
// the result then holds no cells and has status -1. Single-threaded.
#pragma once

#include "grid/grid.h"

namespace stormreach {

R4Grid_type DeviationFromMean(R4Grid_type& input, double radius);
R4Grid_type DeviationFromMean(R4Grid_type& input, double radius, R4Grid_type& restriction);
R4Grid_type DeviationFromMean(R4Grid_type& input, double radius, I4Grid_type& restriction);

}  // namespace stormreach
