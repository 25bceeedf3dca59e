// Weighted flow accumulation over a DEM whose flow directions already exist.
//
// In: the DEM's D8 codes (`useD8`) or its D-infinity flow angles (radians
// clockwise from north, negative: no direction), and optionally a grid of
// per-cell amounts (`ingrid`, e.g. precipitation). Out: a contributing-area
// count per cell (`DA` in 4 bytes, else `DAR8` in 8 bytes: each cell counts
// itself, or the weight a given count grid already holds, plus what drains
// into it) and/or the accumulated amounts (`accum`). A D8 cell passes all of
// its total to the neighbour its code names; a D-infinity cell passes to the
// two neighbours bracketing its angle the shares DinfShare gives. Cells
// without a direction receive nothing and hold 0 in a new count grid.
//
// Library entry point; no status argument: the statuses of the given
// `accum`, `DA` and `DAR8` are -1 until the call succeeds, then 0. An input
// that is zero everywhere sets the DEM's status to -1.
#pragma once

#include <optional>

#include "dem/dem_type.h"
#include "grid/grid.h"

namespace stormreach {

struct AccumulatorOptions {
  R4Grid_type* ingrid = nullptr;  // in/out: scaled and infilled in place
  R4Grid_type* accum = nullptr;   // required with ingrid: the resampled input, accumulated
  std::optional<float> factor{};  // present and not 0: ingrid is multiplied by it first
  std::optional<bool> infill{};   // zero cells of ingrid filled from their neighbours
  R4Grid_type* DA = nullptr;      // count in 4 bytes
  R8Grid_type* DAR8 = nullptr;    // count in 8 bytes; used only without DA
  std::optional<bool> useD8{};    // route by D8 codes instead of flow angles
  std::optional<bool> positiveOnly{};  // negative resampled input stored as 0
};

void accumulator(DEM_type& dem, const AccumulatorOptions& options = {});

}  // namespace stormreach
