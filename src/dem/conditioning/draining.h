// Draining a DEM to its outlets, the cells of elevation exactly 0.
//
// Flood raises one-cell pits to their lowest neighbour, gives every cell a
// provisional D8 code, paints upstream from the outlets everything that
// already drains to them (resolving the flats it meets), then carves
// passages out of the closed depressions left, lowest border first, and
// checks that every data cell reaches an outlet along its codes.
//
// On success (DEM status 0) every painted cell holds its elevation negated:
// the flow directions (Flow) read that mark and give the elevations back.
// Keeps the directions of `dem.aspect` where `kept` is given (a run hands
// its kept-direction state; by default as the run settings say). Reads the
// DEM module's debug switch; loads the plan curvature (ties between equal
// drops) when the DEM does not hold it yet.
#pragma once

#include <cstdint>

#include "dem/conditioning/kept_state.h"
#include "dem/dem_type.h"

namespace stormreach {

// status 0 when every data cell drains to an outlet; -1 (after a report)
// when the DEM has no outlet, a work grid or input cannot be had, or some
// cell still does not drain after carving.
void Flood(DEM_type& dem, const KeptDirections* kept = KeptDirectionsInSettings());

// The code (1 east .. 8 south-east) of the first neighbour holding exactly 0
// (either sign), looking east, north, west, south, then north-east,
// north-west, south-west, south-east; 0 when none does. Cells off the grid
// read as the elevation grid's nodata.
int32_t FlatNeighbour(DEM_type& dem, int32_t col, int32_t row);

// Passages carved by the last Flood.
int32_t PassagesCarved();

}  // namespace stormreach
