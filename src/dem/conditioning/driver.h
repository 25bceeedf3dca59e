// The flow-direction driver: a loaded DEM turned into a drained DEM with a
// flow direction for every cell, for a conditioning and flow-direction run
// whose settings (`FlowRunSettings()`) the run configuration has filled.
//
// It digs the run's channel masks into the elevations as swales, drains the
// DEM (Flood), computes the flow directions (Flow), optionally writes the
// conditioned DEM as a raster in the DEM's unshifted datum, and takes the
// swales out again (they stay under D8 routing). It leaves the conditioned
// elevations (rounded to the millimetre where positive), the directions in
// `dem.aspect` and the initiation marks in `initMask`.
#pragma once

#include <optional>
#include <string>

#include "dem/dem_type.h"
#include "grid/grid.h"

namespace stormreach {

// `dem.elev` must be loaded; with a water mask in force, `combinedWaterMask`
// lies on the DEM's grid. filledDemFile: the raster of the conditioned DEM
// (without extension); absent or blank, none is written. A name that names
// no file (a folder: "d/", ".", "d/."), one in a folder that does not exist,
// and one whose files
// are files the run reads or writes (the DEM, a mask, the keyword file, the
// gradient or accumulation raster, ...) is refused before any work, under any
// spelling. status 0 on success;
// after a failure -1 (or the status of the failed stage), reported, and the
// elevations exactly as they were on entry; a cell with data left without a
// direction (EveryDataCellDirected) is such a failure. A preferential-flow
// raster of another extent, or one that cannot be read or widened, stops the run.
void FlowDirection(DEM_type& dem, const std::optional<std::string>& filledDemFile = std::nullopt);

// Whether every cell of `dem.elev` with data (not nodata, not NaN) that is
// not an outlet (elevation 0) has a flow direction (0 or more) in
// `dem.aspect`, as a run must leave them: a cell without one holds back the
// flow of everything upstream of it. False
// after reporting how many have none and the first of them in row order.
bool EveryDataCellDirected(DEM_type& dem);

// The swales in and out of the elevations: every data cell with a depth in
// `chan` above 0 is lowered (dig_it) or raised (undig_it) by it. status of
// the DEM 0, or -1 when a grid cannot be switched to row access (reported,
// nothing changed).
void dig_it(DEM_type& dem, R4Grid_type& chan);
void undig_it(DEM_type& dem, R4Grid_type& chan);

}  // namespace stormreach
