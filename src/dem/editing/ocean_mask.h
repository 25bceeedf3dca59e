// Ocean masking: the sea removed from a coastal DEM. Land is every cell that
// can be reached, moving between edge-adjacent cells that have an elevation,
// from a cell higher than `minElev` without crossing a coastline cell (a
// coastline cell higher than `minElev` is itself a start, so land spreads to
// both sides of it). Every other cell with an elevation, coastline cells
// included, becomes nodata. A coastline that stops short of the DEM's border
// lets the land around its end.
//
// dem.status is set to -1 (and no elevation changes) when the coastline
// cannot be rasterized, and is left as it was otherwise.
#pragma once

#include "dem/dem_type.h"
#include "table/vectors.h"

namespace stormreach {

void MaskOcean(DEM_type& dem, LineVectorType& coastLines, float minElev);

}  // namespace stormreach
