// Weighted D8 paths from the channel heads, and the DEM's flow directions
// made to follow them.
//
// In: the DEM (elevations and gradient, read when absent; its aspect), the
// channel heads in the run's `initPointGrid` (1 on a head), the run's water
// mask, channel masks and plan-curvature thresholds, and the grids that score
// a step: plan curvature, a scoring aspect (radians clockwise from north),
// the accumulation without channels and NDVI, each weighted by its D8
// coefficient (slope, plan, aspect, accumulation, NDVI; a term is used when
// its coefficient is above 0 and its grid holds data; slope needs no grid).
// From every head a path takes one D8 step at a time: a channel-mask code,
// the cell's own aspect in water, a lower neighbour already on a path (the
// path ends there), a preferential-flow cell, else the best-scored lower
// neighbour with a drift correction that keeps a run of steps in one
// direction close to the aspect between two D8 directions; with no lower
// neighbour, the cell's aspect. Out: each cell a path leaves gets the step's
// azimuth in `dem.aspect`; each cell it enters holds 2 in `initPointGrid`;
// channel-mask cells a path enters by channel weighting are lowered to the
// cell it came from. A path ends at a head, at a cell entered before, at the
// edge of the data, or where a needed aspect has no D8 direction.
#pragma once

#include <array>

#include "dem/dem_type.h"
#include "grid/grid.h"

namespace stormreach {

// The five weights: slope, plan curvature, aspect, accumulation, NDVI.
using D8Coefficients = std::array<float, 5>;

// `accum` (contributing area, cells) orders the heads for the buffer passes
// of the run settings; `prefFlow` > 0 marks preferred cells. Grids that hold
// no data leave their rule or term out.
void ConditionAlongLines(DEM_type& dem, const D8Coefficients& coefficients, R8Grid_type& accum,
                         I4Grid_type& prefFlow, R4Grid_type& plan, R4Grid_type& aspect,
                         R4Grid_type& flowAccum, R4Grid_type& ndvi);

}  // namespace stormreach
