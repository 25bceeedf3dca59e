// Line excavation: the lines of a polyline shapefile cut into the DEM so that
// flow follows them. Each line is walked from its higher end down to the
// lowest 3 x 3-neighbourhood elevation it reaches; a bed falling in straight
// runs between anchor cells (each 0.1 below its neighbourhood minimum) is laid
// under it, and the line cells are lowered to the bed, the cut fading
// linearly to nothing at `radius` metres around each. Elevations only go
// down, never below the line's lowest neighbourhood elevation, and cells at
// or below max(floorElev, nodata) count as having no elevation and are never
// touched.
//
// Lines are passed over (nothing cut, nothing reported) when they run exactly
// east-west or north-south, start below 0, reach fewer than 3 cells down to
// their low point, or come next to the grid's edge, a nodata cell or a cell
// at the floor anywhere after their first cell. Segments whose ends have no
// cell on the grid are left out of a line's walk.
//
// dem.status is -1 during the call and 0 when it returns. With `debug` the
// edited elevations are written as the check raster "lineExcavateChk".
// May stop the process (exit status 1): when the shapefile cannot be read or
// the transition matrix of `radius` cannot be allocated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dem/dem_type.h"

namespace stormreach {

void ExcavateLine(DEM_type& dem, const std::string& lineFile, float radius, float floorElev,
                  bool debug);

// The share of a line cell's cut that reaches offset (i, j), i, j in
// -radiusCells..radiusCells (i fastest): 1 - cellsize * sqrt(i^2 + j^2) /
// radius within the circle of radiusCells, never below 0; 0 outside it.
std::vector<float> ExcavationTransition(int32_t radiusCells, double cellsize, float radius);

// The bed under a line from its first cell down to its low point, given the
// distance of every cell along the line (cell widths), its elevation and its
// 3 x 3-neighbourhood minimum (positions 1..lowCell held from index 0, the
// last being the low point, whose minimum is `lowestElev`). Anchors are cells
// from which the fall to the low point is steeper than from every anchor above
// and from the next cell; the bed runs straight between anchors, each pinned
// 0.1 below its neighbourhood minimum (never below lowestElev), and keeps
// cells already lower. Cells between anchors at one distance keep their
// elevation.
std::vector<float> ExcavationBed(const std::vector<float>& dist, const std::vector<float>& elev,
                                 const std::vector<float>& neighbourhoodMin, float lowestElev);

}  // namespace stormreach
