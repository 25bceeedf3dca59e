// The guard every run's output takes before it is written: no output
// replaces one of the files the run reads, raster, shapefile or table, nor
// a file of another output. Names are compared file by file (a raster's
// body, header and projection, a shapefile's four files) in their normal
// form (foundation/file_identity.h), so no spelling of a name slips past.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dem/conditioning/run_settings.h"
#include "dem/dem_type.h"

namespace stormreach {

// A mask or area that may be given as a shapefile or as a raster, named by
// how it is read: the shapefile wins when both exist.
RunInput RasterOrShapefileInput(std::string_view what, const std::string& name);

// The files a run reads that the DEM and the run settings name: the DEM's
// elevations and remembered derived rasters, the existing flow directions,
// the channel masks, the criteria IDs and table, the initiation areas and
// lakes, the relief, NDVI, preferential-flow and no-channel accumulation
// rasters, the coastline, drain-point, road-crossing and excavation files,
// and the keyword run's own inputs (`keywordInputs`).
// The gradient and plan curvature (and the contour lengths) are left out when
// they are outputs of the write at hand.
struct OutputClashOptions {
  bool contourLengthsAreOutput = false;
  bool surfaceGridsAreOutput = false;
  std::string_view output = "Output";  // how the refusal names the output
  bool outputIsShapefile = false;      // a point shapefile, not a raster
};
std::vector<RunInput> RunInputs(const DEM_type& dem, const OutputClashOptions& options = {});

// The files an output named without extension writes: a raster's
// (RasterFiles) or a point shapefile's (ShapefileFiles).
std::vector<std::string> OutputFiles(const std::string& output, bool shapefile);

// Whether `output` (a name without extension) would replace one of the run's
// inputs (those of `RunInputs`): one of the files it writes
// is one of the files an input stands for (a raster or shapefile input, all
// of both kinds: a new shapefile beside a raster input would be read in its
// place). A clash is reported under `source`, naming what the input is.
bool OutputClashesWithInput(const DEM_type& dem, const std::string& output, const char* source,
                            const OutputClashOptions& options = {});

// One output of a conditioning and flow-direction run, named by the keyword
// that names it.
struct RunOutput {
  std::string what;
  std::string name;  // without extension
  bool shapefile = false;
};
// The outputs the run settings and the DEM name: the gradient and plan
// curvature rasters, the contour lengths (with the specific area), the flow
// accumulation raster and the top-point shapefiles of the channel masks.
std::vector<RunOutput> RunOutputs(const DEM_type& dem);

// Whether two outputs write one file (a raster and a point shapefile share
// the projection file of one name).
bool OutputsShareAFile(const RunOutput& a, const RunOutput& b);

// Whether one more output, the raster `output`, would replace a file the run
// reads (OutputClashesWithInput, the surface grids and contour lengths
// counted as inputs) or a file of one of its outputs (RunOutputs); reported
// under `source`, the output named `outputWhat`.
bool RasterClashesWithRun(const DEM_type& dem, const std::string& output, const char* source,
                          std::string_view outputWhat);

// The raster the flow accumulation writes its contributing areas to: the
// DEM's remembered accumulation raster, else "accum_" + demID in its folder.
std::string AccumulationOutputName(const DEM_type& dem);

}  // namespace stormreach
