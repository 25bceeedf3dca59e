/*
 * Carries a water mask from file to altered elevations, with one mask grid whose values change
 * meaning on the way. CleanMask zeroes cells without data, BuildMask turns the rest into classes 1
 * and 2 and fills distToEdge, and FlattenMaskRegion shifts each class by 2 while gathering a
 * region, then writes kDone. Elevations change only in that last step, after the classes are
 * complete. The order is fixed: each stage reads the values the one before it left, and the
 * combined mask is updated while the finished mask still exists.
 */
#include "dem/editing/water_flatten.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "dem/conditioning/run_settings.h"
#include "dem/editing/water_mask_classes.h"
#include "grid/io/resampled_read.h"
#include "table/rasterize/rasterize.h"
#include "table/shapefile.h"
#include "table/vectors.h"
#include "foundation/arguments.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "grid/cell_access.h"
#include "grid/cell_update.h"
#include "grid/directions.h"
#include "grid/ops/grid_extremes.h"
#include "grid/row_access.h"

namespace stormreach {

namespace {

constexpr const char* kFlattenSource = "FlattenWatermask in DEM_Module";
constexpr float kLowerAmount = 2.0f;  // elevation units
// Not positive, so the scan in FlattenWaterMask3 passes over a flattened cell, yet nonzero, so
// AddToCombinedMask still counts it as water.
constexpr int32_t kDone = -5;         // mask value of a flattened cell
constexpr auto kColStep = ColSteps(kD8Codes);
constexpr auto kRowStep = RowSteps(kD8Codes);

void LogOptions(bool noInitiation, bool forceInitiation, bool setToMinimum, bool incise,
                float maxGrad, float minWidth) {
  // Tested first because noInitiation overrides forceInitiation, as it does when the codes are
  // written.
  if (noInitiation) {
    WriteMessage("  No channel initiation within water mask");
  } else if (forceInitiation) {
    WriteMessage("  Channel initiation forced along water mask centerlines");
  } else {
    WriteMessage("  Channel initiation allowed along water mask centerlines");
  }
  if (setToMinimum) {
    WriteMessage("  Elevations within mask set to minimum elevation along polygon edges");
  } else {
    WriteMessage("  Elevations within mask lowered by amount ", {.r4Value = kLowerAmount});
  }
  if (incise) WriteMessage("  Water mask incised toward center");
  WriteMessage("  Maxgrad = ", {.r4Value = maxGrad});
  WriteMessage("  Minimun width for centerline (m): ", {.r4Value = minWidth});
}

// Sets the mask to 0 over DEM nodata and over the mask's own nodata; returns
// the number of water cells left. Row by row, so an on-disk mask is read in
// its row view.
int64_t CleanMask(I4Grid_type& mask, R4Grid_type& elev) {
  const int32_t maskNodata = GetNodataI4(mask);
  const float elevNodata = GetNodataR4(elev);
  int64_t water = 0;
  for (int32_t row = 1; row <= mask.nrows; ++row) {
    std::vector<int32_t> m = ExtractI4row(mask, row);
    const std::vector<float> z = ExtractR4row(elev, row);
    const size_t n = std::min(m.size(), z.size());
    for (size_t i = 0; i < n; ++i) {
      // The comparison of z with itself is true only for NaN. Removing these cells here keeps a
      // nodata value from becoming a region's minimum later.
      if (z[i] == elevNodata || z[i] != z[i] || m[i] == maskNodata) {
        m[i] = 0;
      } else if (m[i] > 0) {
        // Negative mask values are neither counted nor cleared here; BuildMask turns them into 0
        // when it binarizes the mask.
        ++water;
      }
    }
    SetI4row(mask, row, m);
  }
  return water;
}

// Every cell of this call's water ends nonzero in the run's combined mask;
// other cells keep what earlier calls left.
void AddToCombinedMask(I4Grid_type& combined, I4Grid_type& mask, const Grid_header& geometry) {
  // The grid is created by the first call that needs it and then kept, which lets water from
  // several masks accumulate.
  if (!hasDataI4(combined)) CreateGrid(combined, {.gridTemplate = &geometry, .initialValue = 0});
  for (int32_t row = 1; row <= combined.nrows; ++row) {
    std::vector<int32_t> all = ExtractI4row(combined, row);
    const std::vector<int32_t> m = ExtractI4row(mask, row);
    const size_t n = std::min(all.size(), m.size());
    for (size_t i = 0; i < n; ++i) {
      // A flattened cell arrives as -5, hence the test for nonzero. The max lifts 0 or a negative
      // value to 1 and keeps a larger one, so 3 stays 3.
      if (m[i] != 0) all[i] = std::max(all[i], 1);
    }
    SetI4row(combined, row, all);
  }
}

// Always returns false, so a caller can report and give up in a single return expression.
bool Fail(const std::string& text, const std::string& text2 = "") {
  if (text2.empty()) {
    Report(kFlattenSource, text);
  } else {
    Report({.calledFrom = kFlattenSource, .custom1 = text, .custom2 = text2});
  }
  return false;
}

bool ReadWaterMaskRaster(I4Grid_type& mask, const std::string& name, const Grid_header& geometry) {
  DestroyGrid(mask);
  ReadI4GridFile(mask, name, {.refGrid = &geometry});
  if (mask.status != 0) return Fail("ReadGrid failed for " + name);
  if (DebugDEM()) WriteMessage("ReadGridFile for watermask");
  // CleanMask reads whole rows next, so a mask on disk is opened in its row view first;
  // FlattenWaterMask3 changes to cell access afterwards.
  if (mask.onDisk) {
    mask.SetRowAccess();
    if (mask.status != 0) return Fail("mask%setRowAccess failed");
  }
  return true;
}

bool ReadWaterMaskPolygons(I4Grid_type& mask, const std::string& name, const Grid_header& geometry) {
  PolyVectorType polygons;
  ReadPolygonShapefile(polygons, name);
  if (polygons.status != 0) return Fail("ReadPolylineShapefile failed for " + name);
  WriteMessage("Rasterizing polygons");
  RasterizePoly(polygons, mask, {.ival = 1, .gridTemplate = &geometry});
  // Both outcomes are saved before the polygons are released, so the release happens on success
  // and failure alike.
  const bool burned = polygons.status == 0 && mask.status == 0;
  polygons.DestroyPolygons();
  return burned || Fail("waterMask%rasterize failed");
}

// Reads the water mask onto the DEM's geometry: the raster's values, or 1
// inside the polygons and 0 outside.
bool ReadWaterMask(I4Grid_type& mask, const std::string& name, const Grid_header& geometry) {
  // A raster takes precedence when the name matches both a raster and a shapefile.
  if (FltExists(name)) {
    WriteMessage("Reading water mask raster: " + name);
    return ReadWaterMaskRaster(mask, name, geometry);
  }
  if (ShapefileExists(name)) {
    WriteMessage("Reading water mask shapefile: " + name);
    return ReadWaterMaskPolygons(mask, name, geometry);
  }
  return Fail("Water mask not found: " + name);
}

bool SwitchToCellAccess(Grid_header& grid, const char* failure) {
  // A grid in memory needs no switch and passes without its status being looked at.
  if (!grid.onDisk) return true;
  grid.SetCellAccess();
  return grid.status == 0 || Fail(failure);
}

}  // namespace

void FlattenMaskRegion(MaskRegionGrids& grids, int32_t col, int32_t row, float lowerAmount,
                       bool setToMinimum, bool incise, float incisionScale) {
  I4Grid_type& mask = grids.mask;
  R4Grid_type& elev = grids.elev;
  std::vector<std::pair<int32_t, int32_t>> region, front, nextFront;
  // Only a starting capacity; larger regions make the vectors grow.
  region.reserve(10000);
  front.reserve(10000);
  nextFront.reserve(10000);

  // Breadth first, level by level; adding 2 to a cell's mask value as it is
  // found keeps it from being found again.
  SetI4Cell(mask, col, row, ExtractI4ValueColRow(mask, col, row) + 2);
  front.emplace_back(col, row);
  // The minimum is gathered over the whole region before any elevation is written, so the result
  // does not depend on which cell the scan met first.
  float regionMin = ExtractR4ValueColRow(elev, col, row);
  while (!front.empty()) {
    nextFront.clear();
    for (const auto& [c, r] : front) {
      region.emplace_back(c, r);
      for (size_t k = 0; k < 8; ++k) {
        const int32_t nc = c + kColStep[k], nr = r + kRowStep[k];
        if (!IsInGrid(mask, nc, nr)) continue;
        const int32_t v = ExtractI4ValueColRow(mask, nc, nr);
        // Leaves out dry cells (0), cells already found (3 or 4) and finished cells (-5).
        if (v != 1 && v != 2) continue;
        SetI4Cell(mask, nc, nr, v + 2);
        nextFront.emplace_back(nc, nr);
        regionMin = std::min(regionMin, ExtractR4ValueColRow(elev, nc, nr));
      }
    }
    std::swap(front, nextFront);
  }

  for (const auto& [c, r] : region) {
    // Adding 2 kept the classes apart: water went from 1 to 3 and the centre line from 2 to 4. The
    // class must be read before kDone overwrites it.
    const bool onLine = ExtractI4ValueColRow(mask, c, r) == 4;
    float cut = 0.0f;
    if (incise) {
      // A water cell beyond the distances' reach lies deeper in the water
      // body than any measured cell: it gets the full cut, never a rise.
      const float d = ExtractR4ValueColRow(grids.distToEdge, c, r);
      // The scale is one over the largest distance, so the cut runs from 0 at the edge to 1. With
      // a largest distance of 40, a cell at 10 is cut by 0.25, or by 2.25 on the centre line when
      // lowerAmount is 2.
      cut = d >= 0.0f ? d * incisionScale : 1.0f;
      if (onLine) cut += lowerAmount;
    } else if (setToMinimum) {
      cut = onLine ? lowerAmount : 0.0f;
    } else {
      cut = onLine ? 2.0f * lowerAmount : lowerAmount;
    }
    if (setToMinimum) {
      // Without incision, a region minimum of 100 and lowerAmount 2 put water at 100 and the
      // centre line at 98. In the other branch, cells at 105 go to 103 and 101.
      SetR4CellColRow(elev, c, r, regionMin - cut);
    } else {
      AddR4(elev, c, r, -cut);
    }
    SetI4Cell(mask, c, r, kDone);
  }
}

void FlattenWaterMask3(DEM_type& self, const std::string& waterMaskFile, bool noInitiation,
                       bool forceInitiation, bool setToMinimum, int32_t minPatchCells,
                       bool incise, float maxGrad, float radius, float minWidth) {
  // Set before any work so that each early return below already reports failure.
  self.status = -1;
  LogOptions(noInitiation, forceInitiation, setToMinimum, incise, maxGrad, minWidth);
  FlowRunSettingsType& settings = FlowRunSettings();
  I4Grid_type& mask = settings.waterMask;
  // The mask is read before the elevations may be loaded, so the DEM's own header supplies the
  // geometry when it has columns.
  const Grid_header& geometry = self.ncols > 0 ? static_cast<const Grid_header&>(self) : self.elev;
  if (!ReadWaterMask(mask, waterMaskFile, geometry)) return;

  if (!hasDataR4(self.elev)) {
    self.GetElev();
    if (self.elev.status != 0) {
      Fail("GetElev failed", "file: " + TrimRight(self.demFile));
      return;
    }
  }
  // An empty mask only warns; the remaining steps run without finding water and the status still
  // ends at 0.
  if (CleanMask(mask, self.elev) == 0) {
    WriteMessage("");
    WriteMessage("****** WARNING: Watermask did not mask any portion of the DEM ******");
    WriteMessage("");
  }
  // From here cells are visited by neighbourhood instead of row by row, so grids on disk need cell
  // access.
  if (!SwitchToCellAccess(mask, "mask%setCellAccess failed")) return;
  if (!SwitchToCellAccess(self.elev, "elev%setCellAccess failed")) return;

  // Created only when a code will be written; an existing grid is kept with the codes of earlier
  // calls.
  if ((noInitiation || forceInitiation) && !hasDataI1(settings.initMask)) {
    CreateGrid(settings.initMask, {.gridTemplate = &geometry, .initialValue = 0.0f});
    if (settings.initMask.status != 0) {
      Report({.custom1 = "Unable to create initMask grid"});
      return;
    }
  }

  R4Grid_type distToEdge;
  // The huge starting value lets the first measured distance replace it, since DistancesToEdge
  // only ever lowers values before marking the unreached cells.
  CreateGrid(distToEdge, {.gridTemplate = &mask, .nodata = -9999.0f, .initialValue = 1.0e20f});
  if (distToEdge.status != 0) {
    Report({.code = 200, .calledFrom = kFlattenSource, .objectName = "distToEdge"});
    return;
  }
  {
    WaterMaskWork work(mask, distToEdge);
    work.initMask = &settings.initMask;
    work.minPatchCells = minPatchCells;
    if (settings.outputWaterMaskRasters) work.rasterDem = &self;
    work.maskFile = waterMaskFile;
    BuildMask(work, radius, maxGrad, noInitiation, forceInitiation, minWidth);
  }

  WriteMessage("Masking elevation values");
  const float incisionScale = incise ? InverseOrZero(MaxR4(distToEdge)) : 0.0f;
  MaskRegionGrids grids{self.elev, mask, distToEdge};
  for (int32_t row = 1; row <= mask.nrows; ++row) {
    for (int32_t col = 1; col <= mask.ncols; ++col) {
      // Flattening turns a whole region to -5, so each region is processed once, from the first of
      // its cells in scan order.
      if (ExtractI4ValueColRow(mask, col, row) > 0) {
        FlattenMaskRegion(grids, col, row, kLowerAmount, setToMinimum, incise, incisionScale);
      }
    }
  }
  DestroyGrid(distToEdge);

  // Must come before the mask is destroyed, as the flattened cells are what marks this call's
  // water.
  if (settings.useWaterMask) AddToCombinedMask(settings.combinedWaterMask, mask, geometry);
  DestroyGrid(mask);
  WriteMessage("FlattenWaterMask3 all done");
  self.status = 0;
}

}  // namespace stormreach
