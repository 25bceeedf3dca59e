// The kept flow directions of a run that keeps existing directions, taken in
// once, under one rule, whether the grid lives in memory or in a scratch file.
//
// In: a DEM whose `aspect` grid holds the kept angles (radians clockwise from
// north; a negative value keeps none, -1 by custom) or holds nothing yet, in
// which case its raster (`aspectFile`, else the DEM's "ang_" raster) is read,
// clipped to the DEM. Out: the same grid, on the DEM's rows, columns and cell
// size, every value either an angle from 0 up to a full turn or negative:
// - a finite angle of more than a full turn (as 4-byte reals) is taken modulo
//   a turn, so 7.0 and 4 pi + pi/2 point where 7.0 - 2 pi and pi/2 do;
// - NaN and the infinities keep no direction: they become -1 (computed);
// - a negative angle keeps none and stays as it is.
// Every later stage (the draining's codes, the facet check, the flats)
// reads only such values, so they agree on where a kept direction sends its
// flow.
#pragma once

#include <cstdint>
#include <string_view>

#include "dem/dem_type.h"

namespace stormreach {

// The rule for one value of a kept grid (see above).
float KeptAngleAsTaken(float angle);

// Reads the kept directions when `dem.aspect` holds none, then refuses a
// grid whose column count, row count, cell size or corner differs from the
// elevations' (naming both; a grid read here is released again), before any
// stage reads a cell past its end, and applies the rule to every cell,
// saying how many cells it changed. 0 on success; -1 after a report under `source`: `unreadText`
// when the raster cannot be read, the mismatch otherwise. Nothing of the
// DEM but its aspect grid is touched.
int32_t TakeInKeptDirections(DEM_type& dem, std::string_view source, std::string_view unreadText);

}  // namespace stormreach
