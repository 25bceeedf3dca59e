// Road-crossing smoothing: road fills dam the valleys they cross, so around
// every crossing point the DEM is lowered toward a plane fitted through the
// nearby cells that lie below the local trend of the terrain (the ditch
// cells): fully within the inner radius, with a weight fading linearly to 0
// at the outer radius. No cell is raised, no nodata cell is touched, and none
// drops below the lowest data cell of the edited disc.
//
// Reads the run settings: the crossing-point shapefile and the outer, inner
// and ditch radii (metres). Leaves the distance-weighted mean filter set up
// for the outer radius. With `debug`, the edited elevations are written as
// the check raster "crossingChk".
// May stop the process (exit status 1): when the shapefile cannot be read or
// holds no points, the filter cannot be set up, or the inner radius is not
// smaller than the outer one (in whole cells).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dem/dem_type.h"

namespace stormreach {

void SmoothRoadCrossings(DEM_type& dem, bool debug);

// The share of a crossing's lowering that reaches offset (i, j), for offsets
// -n..n (i fastest): 1 within ni cells, fading as the distance in metres goes
// from `inner` to `outer`, 0 beyond n cells; it may be 0 or less inside n
// cells where n rounds up past the outer radius (such cells are not edited).
std::vector<float> CrossingTransition(int32_t n, int32_t ni, double cellsize, float inner,
                                      float outer);

// Ditch cells among the candidates (residual r with -9999 < r < 0; residuals
// at or above the plane already clamped to 0): those with no cell at or above
// the plane within the ditch disc of nd cells around them (cut at the
// window's edge). Returns 1 for a ditch cell, 0 elsewhere, over offsets -n..n.
std::vector<float> SelectDitchCells(std::span<const float> residuals, int32_t n, int32_t nd);

}  // namespace stormreach
