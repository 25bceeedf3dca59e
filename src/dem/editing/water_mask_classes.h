// Classifying a water mask before the DEM is flattened under it.
//
// In: `mask` on the DEM's geometry, 1 or more on every water cell; the
// call's `distToEdge` grid on the same geometry, every cell 1.0e20.
// Out: `mask` 0 off the water, 1 on ordinary water cells and 2 on centre-line
// cells (chains of cells along the middle of each water body); `distToEdge`
// 0 on edge cells (water cells with a dry 8-neighbour), the distance in map
// units to the nearest edge cell on water cells within reach, -9999
// elsewhere; the initiation code of the water body (-1 precluded, 3 forced)
// in `initMask` on the centre-line cells.
//
// The stages share one working set owned by the call (`WaterMaskWork`):
// distances here, centre-line seeding and tracing in center_lines.cpp, their
// repair and connection in center_line_repair.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dem/dem_type.h"
#include "grid/grid.h"

namespace stormreach {

// The working set of one classification. The referenced grids belong to the
// caller; the owned ones live as long as the record.
struct WaterMaskWork {
  WaterMaskWork(I4Grid_type& maskGrid, R4Grid_type& distGrid)
      : mask(maskGrid), distToEdge(distGrid) {}

  I4Grid_type& mask;
  R4Grid_type& distToEdge;
  I1Grid_type* initMask = nullptr;  // receives the codes; may be null when no code is asked
  int32_t minPatchCells = 0;
  // With a DEM, the intermediate rasters go to its check-raster folder
  // (check_raster.h), never over the DEM or the mask file being read.
  const DEM_type* rasterDem = nullptr;
  std::string maskFile;

  float maxDist = -9999.0f;     // largest distance to the edge
  float inverseMaxDist = 0.0f;  // 1 / maxDist, 0 when no cell lies off the edge
  R4Grid_type maskSlope;        // gradient of the distance surface, >= 0 or nodata
  I4Grid_type descentDir;       // D8 code of steepest descent away from the edge
  I4Grid_type centerLine;       // 1 on centre-line cells, negative trace marks
};

// Classifies `work.mask` as described above. `radius` is the reach of the
// distance computation in map units, `maxGrad` the largest gradient of the
// distance surface at which a cell seeds a centre line, `minWidth` (> 0) the
// smallest distance to the edge a centre-line cell may keep.
// May stop the process (exit status 1): when the distance matrix of `radius`
// cannot be allocated.
void BuildMask(WaterMaskWork& work, float radius, float maxGrad, bool noInitiation,
               bool forceInitiation, float minWidth);

// Distances between cell centres i columns and k rows apart, for i and k in
// -(R+1)..R+1, row k + R + 1 of (2R + 3) elements, times `cellsize`. The rows
// are shared among OpenMP threads with a static schedule; every thread count
// gives the same matrix.
std::vector<float> DistanceMatrix(int32_t R, double cellsize);

// Marks the edge cells of a binarized mask (-1 water, 0 dry) with 1 and
// lowers `distToEdge` within R + 1 cells of each edge cell to the distance from
// it; afterwards every cell still at the largest matrix distance or beyond is
// -9999. Writes "Flagging edges".
void DistancesToEdge(WaterMaskWork& work, int32_t R);

// The window half-size in cells for a reach of `radius` map units: the whole
// cells of radius / cellsize, never more than the grid's larger side (a wider
// window reaches no further cell).
int32_t ReachInCells(float radius, double cellsize, int32_t ncols, int32_t nrows);

// 1 / value, or 0 when value is not positive (a water body with no cell off
// its edge): a scale of 0 leaves a surface flat instead of turning it into NaN.
float InverseOrZero(float value);

// Writes `grid` as the intermediate raster `base` when the work writes them;
// the outcome is not examined (the rasters only help to inspect a run).
void WriteIntermediateRaster(const WaterMaskWork& work, R4Grid_type& grid, const std::string& base);
void WriteIntermediateRaster(const WaterMaskWork& work, I4Grid_type& grid, const std::string& base);

}  // namespace stormreach
