// The raster stage of a run: read the elevations, read or compute the
// aspect (always), the gradient (time mode) and the contour length "bcon"
// (specific area) at the run's length scale, write the computed rasters that
// the input file asks for with a copy of the log beside each, and free the
// elevations. Afterwards the DEM holds exactly the grids the tracers need.
#pragma once

#include <string>
#include <string_view>

#include "app/run_state.h"
#include "dem/dem_type.h"

namespace stormreach {

// The length scale's whole part (truncated toward zero), every digit of it:
// "7" for 7.9, "10" for 10, "250" for 250.5; "**" for a scale that is not a
// finite number.
std::string ScaleTag(double lengthScale);

// Name (without extension) under which a computed raster is written: the
// DEM's data folder, the prefix ("grad_", "aspect_", "bcon_"), the scale tag,
// "_" and the DEM's data identifier.
std::string DerivedRasterName(const DEM_type& dem, std::string_view prefix);

// The raster stage (see above). Fatal refusals stop the process.
void PrepareRasters(RunState& state);

}  // namespace stormreach
