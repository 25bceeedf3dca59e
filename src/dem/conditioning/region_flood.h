// Depths below spill level, measured by growing a region over a DEM's land
// from the outlets.
//
// Land is every cell above 0; a cell of exactly 0 is an outlet. The region
// starts from the land beside outlets and takes in everything it can reach
// without stepping down. Then, always at its lowest border cell, it steps
// down into unreached land: the unreached cells below that border cell's
// elevation and connected to the step are flooded, each receiving in the
// depth grid the spill level less its own elevation; from them the region
// again takes in what it reaches without stepping down, until no border cell
// is left. Cells reached without descending keep depth 0.
//
// Reached cells hold their elevation negated in `dem.elev` on return (the
// magnitudes are intact; the caller restores the signs as it needs).
// Nodata and cells at or below 0 are never reached or flooded.
#pragma once

#include <cstdint>

#include "dem/dem_type.h"

namespace stormreach {

// `depthGrid` has the DEM's columns and rows and holds 0 on entry; only
// flooded cells are written. A border cell whose depth is not 0 when its turn
// comes does not spill. No message and no status.
void HeapFloodRegions(DEM_type& dem, R4Grid_type& depthGrid);

// True when one of the eight neighbours of (col, row) in `dem.elev` is above
// 0; a neighbour off the grid reads as the grid's nodata.
bool HasPositiveNeighbour(DEM_type& dem, int32_t col, int32_t row);

}  // namespace stormreach
