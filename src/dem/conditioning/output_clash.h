// The guard every run's output takes before it is written: no output
// replaces one of the files the run reads, raster, shapefile or table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dem/dem_type.h"

namespace stormreach {

// One file a run reads, named in a refusal by what it is ("the channel mask
// shapefile"). A raster or shapefile is named without extension; a file read
// under its own name (a table, the keyword file) is named whole.
struct RunInput {
  std::string what;
  std::string name;
  bool wholeName = false;
};

// A mask or area that may be given as a shapefile or as a raster, named by
// how it is read: the shapefile wins when both exist.
RunInput RasterOrShapefileInput(std::string_view what, const std::string& name);

// The files a run reads that the DEM and the run settings name: the DEM's
// elevations and remembered derived rasters, the existing flow directions,
// the channel masks, the criteria IDs and table, the initiation areas and
// lakes, the relief, NDVI, preferential-flow and no-channel accumulation
// rasters, and the coastline, drain-point, road-crossing and excavation files.
// The gradient and plan curvature (and the contour lengths) are left out when
// they are outputs of the write at hand.
struct OutputClashOptions {
  bool contourLengthsAreOutput = false;
  bool surfaceGridsAreOutput = false;
  const std::vector<RunInput>* moreInputs = nullptr;
  std::string_view output = "Output";  // how the refusal names the output
  bool outputIsShapefile = false;      // a point shapefile, not a raster
};
std::vector<RunInput> RunInputs(const DEM_type& dem, const OutputClashOptions& options = {});

// Whether `output` (a name without extension) would replace one of the run's
// inputs (those of `RunInputs` and `moreInputs`): it shares its name with a
// raster or shapefile the run reads, or one of the files it writes is a file
// the run reads. A clash is reported under `source`, naming what the input is.
bool OutputClashesWithInput(const DEM_type& dem, const std::string& output, const char* source,
                            const OutputClashOptions& options = {});

// The raster the flow accumulation writes its contributing areas to: the
// DEM's remembered accumulation raster, else "accum_" + demID in its folder.
std::string AccumulationOutputName(const DEM_type& dem);

}  // namespace stormreach
