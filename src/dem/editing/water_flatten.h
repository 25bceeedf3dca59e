// Flattening a DEM under a water mask, so that lakes and rivers drawn as
// polygons (or given as a raster) stop being noisy surfaces before flow
// directions are computed.
//
// FlattenWaterMask3 reads one water mask onto the DEM's grid (the raster's
// cells of 1 or more, or the inside of the polygons), ignores it over DEM
// nodata, classifies it into ordinary water cells and centre-line cells
// (water_mask_classes.h), records the water body's channel-initiation rule
// in the run's `initMask`, and flattens every 8-connected region: every cell
// set to the region's lowest elevation or lowered by 2, optionally incised
// toward the middle, the centre line 2 deeper than the rest. The water cells
// of every call are gathered in the run's `combinedWaterMask` (when the run
// uses water masks) for the flow directions. Nodata cells never get a height,
// and cells off the mask are never changed.
#pragma once

#include <cstdint>
#include <string>

#include "dem/dem_type.h"
#include "grid/grid.h"

namespace stormreach {

// self.status is -1 from entry and 0 once the whole operation has run; a
// failure is reported and leaves the run's `waterMask` as it was when the
// failure struck. The mask in the run settings (`waterMask`) is the call's
// working mask and is released on success.
// May stop the process (exit status 1): as BuildMask may (water_mask_classes.h).
//   noInitiation: centre-line cells get the initiation code -1 (no channel);
//   forceInitiation: they get 3 (channel forced), unless noInitiation;
//   setToMinimum: regions are set to their lowest elevation, else lowered;
//   minPatchCells: centre-line pieces of fewer cells are dropped;
//   incise: cuts grow toward the middle of the water body;
//   maxGrad, radius, minWidth: the classification's seed gradient, reach of
//   the distances (map units) and smallest distance to the edge a centre-line
//   cell may keep (map units, used when > 0).
void FlattenWaterMask3(DEM_type& self, const std::string& waterMaskFile, bool noInitiation,
                       bool forceInitiation, bool setToMinimum, int32_t minPatchCells,
                       bool incise, float maxGrad, float radius, float minWidth);

// The grids one region's flattening works on.
struct MaskRegionGrids {
  R4Grid_type& elev;
  I4Grid_type& mask;        // 1 water, 2 centre line, -5 done, else off the water
  R4Grid_type& distToEdge;  // read only when incising
};

// Flattens the 8-connected region of mask values 1 and 2 that holds (col, row)
// and marks its cells -5. Every cell goes to the region minimum (water) or the
// minimum less `lowerAmount` (centre line) with `setToMinimum`, else it is
// lowered by `lowerAmount` (water) or twice that (centre line). With `incise`
// the cut is t = distance to the edge x `incisionScale` (1 for a cell beyond
// the distances' reach), plus `lowerAmount` on the centre line, below the
// minimum or below the cell's own elevation.
void FlattenMaskRegion(MaskRegionGrids& grids, int32_t col, int32_t row, float lowerAmount,
                       bool setToMinimum, bool incise, float incisionScale);

}  // namespace stormreach
