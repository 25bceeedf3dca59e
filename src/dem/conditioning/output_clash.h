// The guard every run's output takes before it is written: no output raster
// replaces one of the rasters the run reads.
#pragma once

#include <string>
#include <vector>

#include "dem/dem_type.h"

namespace stormreach {

// Whether `output` (a raster name without extension) names one of the run's
// input rasters (the DEM's elevations or derived rasters, the rasters of the
// run settings, and `moreInputs`); a clash is reported under `source`. A
// write of the contour lengths to the DEM's own contour-length raster leaves
// that raster out; so does a write of the gradient and plan curvature (the
// conditioning run's outputs) leave out the DEM's remembered names of those.
struct OutputClashOptions {
  bool contourLengthsAreOutput = false;
  bool surfaceGridsAreOutput = false;
  const std::vector<std::string>* moreInputs = nullptr;  // names without extension
};
bool OutputClashesWithInput(const DEM_type& dem, const std::string& output, const char* source,
                            const OutputClashOptions& options = {});

}  // namespace stormreach
