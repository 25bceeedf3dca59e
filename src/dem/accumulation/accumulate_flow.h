// Flow accumulation with channel initiation over a conditioned DEM.
//
// In: the DEM (header and elevations loaded, `demFile` naming the elevation
// raster) with its D-infinity flow angles, gradient and plan curvature (read
// from the DEM's rasters when not loaded), the run settings of a flow-direction
// run and its initiation mask. Out, in the DEM's folder:
//   - the contributing-area raster (the DEM's remembered `accumFile`, else
//     "accum_" + demID), in cells, nodata where the aspect is nodata;
//   - the node file "basenode_" + dataID + ".dat": fixed 28-byte records,
//     little-endian. Record 1: int64 record length (28); 2: int64 node count n;
//     3: zeros; 4: float64 x0, float64 xmax, int32 ncols, float64 0; 5: the
//     same for y0, ymax, nrows; 6..n+5: one channel cell each, row by row:
//     float64 x, float64 y (the cell's reference point), int32 D8 code of its
//     aspect (AspectSectorD8), float32 elevation from the elevation file,
//     float32 contributing area in cells;
//   - with the DEM module's debug switch, check rasters ("check0_", "check1_",
//     "check_", "chkDEM_", "initmask_").
// Outside the D8-tracing mode, channel cells' aspects are turned onto the
// single receiver their flow was routed to. The initiation mask is destroyed,
// and the plan curvature released. Status in dem.status: 0 or -1.
// No output replaces a file the run reads (output_clash.h): such a clash is
// refused, before the write.
// May stop the process (exit status 1): when the criteria's local-relief
// raster cannot be read, or (tracing D8 paths with a flow-accumulation
// coefficient) the no-channel flow-accumulation raster cannot be read or
// differs from the DEM in extent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dem/conditioning/output_clash.h"
#include "dem/dem_type.h"

namespace stormreach {

// Shares that steer the routing of channel cells; each one given stays in
// force for later calls.
struct AccumulateFlowOptions {
  std::optional<double> minShare{};
  std::optional<double> maxShare{};
  std::optional<float> planThreshold{};
};

void AccumulateFlow(DEM_type& dem, const AccumulateFlowOptions& options = {});

}  // namespace stormreach
