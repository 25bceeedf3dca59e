// Flow forced along mapped lines: the DEM's flow directions are overwritten
// on the cells of each line so that water follows the line from its higher
// end to its lower end.
#pragma once

#include <string>
#include <vector>

#include "dem/dem_type.h"
#include "table/line_walk.h"

namespace stormreach {

// Reads the polyline shapefile `fileName` (without extension) against the
// DEM and, for every line lying wholly inside the box of the DEM's reference
// points with an extent in both x and y, takes its cells in order along the
// line (all parts as one sequence), oriented from the end of higher elevation
// to the lower (equal ends: from the west). Each cell but the last gets in
// `dem.aspect` the azimuth of the D8 step to the next cell; the lower end
// keeps its direction. Lines with an end cell at elevation 0 are passed over.
// Both `dem.elev` and `dem.aspect` must be loaded. A shapefile that cannot be
// read stops the run ("PROGRAM ABORTED", exit status 1). status -1 during the
// call, 0 on return.
void ForceFlowAlongLines(DEM_type& dem, const std::string& fileName);

// Appends to `cells` the cells the segment (x1, y1) -> (x2, y2) crosses on
// the DEM's grid, from its start to its end, with the system's line walk
// (clipped to the grid). Nothing is appended for a segment off the grid.
void SegmentCells(const DEM_type& dem, double x1, double y1, double x2, double y2,
                  std::vector<LineCell>& cells);

}  // namespace stormreach
