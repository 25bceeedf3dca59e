// D8 paths from the channel heads steered by a guide grid, and the DEM's
// flow directions made to follow them.
//
// In: the DEM (elevations and aspect, both loaded), a guide grid on the DEM's
// columns and rows (a positive value marks a cell paths may be steered into,
// larger values preferred), the heads in the run's `initPointGrid` (1 on a
// head) and the run's water mask. From every head a path steps to a lower
// neighbour that a path has already left (and ends there), else to the
// lower guide cell of the largest value (then the lowest elevation, then the
// first in E, NE, N, ... order), else, and always in water, along the cell's
// own aspect. Out: each cell a path leaves gets the step's azimuth in
// `dem.aspect`; each cell it enters holds 2 in `initPointGrid`. A path ends
// at a head, at a cell entered before, at the edge of the data, or where the
// aspect it must follow has no direction (negative, NaN or beyond 2 pi).
#pragma once

#include "dem/dem_type.h"
#include "grid/grid.h"

namespace stormreach {

void TraceInitiationPaths(DEM_type& dem, I4Grid_type& guide);

}  // namespace stormreach
