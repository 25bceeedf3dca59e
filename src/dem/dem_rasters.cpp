// Whole rasters made for a DEM: GEP (pin x gradient / contour length), and
// slope and plan curvature, each read from a named raster or computed.

#include <algorithm>
#include <span>
#include <string>

#include "dem/dem_type.h"
#include "dem/surface_metrics.h"
#include "foundation/messages.h"
#include "foundation/nearly_equal.h"
#include "foundation/text.h"
#include "grid/cell_access.h"
#include "grid/io/raster_read.h"
#include "grid/io/resampled_read.h"
#include "grid/ops/grid_arithmetic.h"
#include "grid/ops/scalar_ops.h"
#include "grid/row_pass.h"

namespace stormreach {
namespace {

// The radius calcBcon gets from GetGEP; a flow-direction run sets it.
float contourRadius = 0.0f;

void Debug(const char* line) {
  if (DebugDEM()) WriteMessage(line);
}

// A named raster: present and not blank.
std::optional<std::string> Named(const std::optional<std::string>& name) {
  // An absent name and a blank one are treated alike here, so GetGEP falls back to its own source
  // for both. MakeSurfaceRaster keeps the two cases apart.
  if (!name || TrimRight(*name).empty()) return std::nullopt;
  return TrimRight(*name);
}

}  // namespace

// The radius is shared by all DEMs in the process and stays 0 until set. It must be set before
// GetGEP has to compute contour lengths itself.
void SetContourRadius(float radius) { contourRadius = radius; }

// Each of the three inputs is first read from its named raster; a missing name or a failed read
// leads to the fallback, and only a failed fallback gives up. Contour length and gradient are held
// in the DEM's own `bcon` and `grad`, which are released at the end, so a caller that had them
// loaded must read them again.
void DEM_type::GetGEP(R4Grid_type& gep, const GetGEPOptions& options) {
  static constexpr const char* kSource = "GetGEP in DEM_Module";
  DestroyGrid(gep);
  // Only the header part of the grid is replaced, after its data are gone, so no size or position
  // from an earlier use survives a failure.
  static_cast<Grid_header&>(gep) = Grid_header{};
  gep.status = -1;
  R4Grid_type pin;

  bool haveBcon = false;
  if (const auto name = Named(options.bconFile)) {
    WriteMessage("  Reading Bcontour file");
    ReadGrid(bcon, *name);
    haveBcon = bcon.status == 0;
    if (haveBcon) Debug("ReadGrid for bcon");
    else Report(kSource, "ReadGrid failed for " + *name);
  }
  if (!haveBcon) {
    calcBcon(contourRadius);
    // The fallbacks for contour length and gradient report through the DEM's status, while the
    // direct reads report through the status of the grid itself. Testing the wrong one would miss
    // a failure.
    if (status != 0) {
      Report(kSource, "Cannot find Bcon file");
      return;
    }
  }

  bool havePin = false;
  if (const auto name = Named(options.pinFile)) {
    WriteMessage("  Reading PIN file");
    // The DEM is passed as the reference grid, as GetPin does when it takes a raster from the
    // reference location.
    ReadR4GridFile(pin, *name, {.refGrid = this});
    havePin = pin.status == 0;
    if (havePin) Debug("ReadGridFile for Pin");
    else Report(kSource, "ReadGrid failed for " + *name);
  }
  if (!havePin) {
    GetPin(pin);
    if (pin.status != 0) {
      Report(kSource, "GetPin failed");
      return;
    }
  }

  bool haveGrad = false;
  if (const auto name = Named(options.slopeFile)) {
    WriteMessage("  Reading slope file");
    ReadGrid(grad, *name);
    haveGrad = grad.status == 0;
    if (haveGrad) Debug("ReadGrid for grad");
    else Report(kSource, "ReadGrid failed for " + *name);
  }
  if (!haveGrad) {
    // This reads a stored gradient raster rather than computing one from elevations, and returns
    // at once if `grad` already holds data.
    GetGrad();
    if (status != 0) {
      Report(kSource, "GetGrad failed");
      return;
    }
  }

  WriteMessage("  Calculating GEP");
  {
    // The block ends the life of the intermediate product as soon as the quotient exists. A cell
    // with pin 0.5, gradient 0.2 and contour length 10 gives 0.1 and then 0.01.
    R4Grid_type product = MultiplyR4Grids(pin, grad);
    gep = DivideR4Grids(product, bcon);
  }
  DestroyGrid(pin);
  Debug("DestroyGrid for Pin");
  DestroyGrid(bcon);
  Debug("DestroyGrid for DEM%Bcon");
  // A failed combination (its own report) leaves no grid: not a success.
  const bool combined = hasDataR4(gep);
  // A maximum that is absent, zero or negative means no upper limit. The limit comes before the
  // low-gradient step, which can only write zeros and so cannot exceed it.
  if (combined && options.maximum && *options.maximum > 0.0f) SetToMinR4(gep, *options.maximum);
  if (combined && options.minGradient && *options.minGradient > 0.0f) {
    const float minimum = *options.minGradient;
    const float nodata = GetNodataR4(gep);
    // Cells without a value keep nodata; only a measured low gradient gives 0.
    ChangeRowsInPlace(
        gep, {.source = kSource},
        [&](std::span<float> values, std::span<const float> gradient) {
          for (size_t i = 0; i < values.size(); ++i) {
            // With a minimum gradient of 0.05, a cell with gradient 0.03 becomes 0 and one with
            // exactly 0.05 keeps its value. Testing for nodata first matters because zero is a
            // valid result.
            if (values[i] != nodata && gradient[i] < minimum) values[i] = 0.0f;
          }
        },
        static_cast<const R4Grid_type&>(grad));
  }
  // The gradient has to outlive the row pass above, which reads it alongside the result.
  DestroyGrid(grad);
  Debug("DestroyGrid for DEM%grad");
  gep.status = combined ? 0 : -1;
}

namespace {

// How the slope and plan-curvature rasters differ.
struct SurfaceRaster {
  const char* source;
  const char* reading;
  const char* readLine;
  const char* sizeText;
  const char* cornerText;
  const char* cellsizeText;
  const char* calculating;
  const char* createFailed;
  const char* createLine;
  // A pointer to member selects which output of the surface metrics is requested, so one loop can
  // serve both rasters.
  float* SurfaceMetricsOptions::*result;
};

// The values are matched to the fields by position, so a new field must be added at the same place
// in both tables.
constexpr SurfaceRaster kSlope{"GetSlope in DEM_Modul",
                               "Reading slope file",
                               "ReadGrid for slope",
                               "Slope and DEM size do not match",
                               "Slope and DEM lower left corner do not match",
                               "Slope and DEM cellsize does not match",
                               "  Calculating slope",
                               "CreateGrid failed for slope",
                               "CreateGrid for slope",
                               &SurfaceMetricsOptions::gradient};
constexpr SurfaceRaster kPlanCurvature{"GetPlanCurvature in DEM_Module",
                                       "Reading plan curvature file",
                                       "ReadGrid for planCurvature",
                                       "PlanCurvature and DEM size do not match",
                                       "PlanCurvature and DEM lower left corner do not match",
                                       "PlanCurvature and DEM cellsize does not match",
                                       "  Calculating Plan Curvature",
                                       "CreateGrid failed for PlanCurvature",
                                       "CreateGrid for planCurvature",
                                       &SurfaceMetricsOptions::planCurvature};

// The name decides the route: absent computes the raster from elevations, blank returns an empty
// grid as a success, and text reads that raster and checks it against the DEM.
R4Grid_type MakeSurfaceRaster(DEM_type& dem, const std::optional<std::string>& fileName,
                              const SurfaceRaster& kind) {
  R4Grid_type result;
  result.status = -1;
  // Status 0 does not imply data in this case; callers that pass a blank name must expect a grid
  // without cells.
  if (fileName && TrimRight(*fileName).empty()) {
    result.status = 0;
    return result;
  }
  if (fileName) {
    const std::string name = TrimRight(*fileName);
    WriteMessage(kind.reading);
    ReadGrid(result, name);
    if (result.status != 0) {
      Report(kind.source, "ReadGrid failed for " + name);
      return result;
    }
    Debug(kind.readLine);
    // Only the first difference found is reported, in the order size, corner, cell size. Corners
    // and cell sizes are compared with a tolerance because they are floating-point values.
    const char* mismatch = nullptr;
    if (result.ncols != dem.ncols || result.nrows != dem.nrows) mismatch = kind.sizeText;
    else if (!NearlyEqualR8(result.x0, dem.x0) || !NearlyEqualR8(result.y0, dem.y0))
      mismatch = kind.cornerText;
    else if (!NearlyEqualR8(result.cellsize, dem.cellsize)) mismatch = kind.cellsizeText;
    if (mismatch != nullptr) {
      Report(kind.source, mismatch);
      result.status = -1;
    }
    return result;
  }
  WriteMessage(kind.calculating);
  // The radius never falls below half a cell: a length scale of 30 on 10 m cells gives 15, and an
  // unset scale of 0 gives 5.
  const float L = 0.5f * static_cast<float>(std::max(dem.len_scale, dem.cellsize));
  // The fill value is what the outermost cells keep, since the loops below do not visit them.
  CreateGrid(result, {.gridTemplate = &dem, .initialValue = -9999.0f});
  if (result.status != 0) {
    Report(kind.source, kind.createFailed);
    return result;
  }
  Debug(kind.createLine);
  // Rows and columns count from 1, and the outer ring is left out. A DEM with fewer than three
  // rows or columns therefore gives a raster of nodata alone. The heights come from `dem.elev`,
  // which must already be loaded.
  for (int32_t row = 2; row <= dem.nrows - 1; ++row) {
    for (int32_t col = 2; col <= dem.ncols - 1; ++col) {
      // The cell starts as nodata, so a position for which no metric is delivered does not inherit
      // its neighbour's value.
      float value = kMetricsNodata;
      SurfaceMetricsOptions metrics{.col = col, .row = row};
      metrics.*kind.result = &value;
      surfaceMetricsZTC(dem.elev, L, metrics);
      SetR4CellColRow(result, col, row, value);
    }
  }
  result.status = 0;
  return result;
}

}  // namespace

R4Grid_type GetSlope(DEM_type& dem, std::optional<std::string> fileName) {
  return MakeSurfaceRaster(dem, fileName, kSlope);
}

R4Grid_type GetPlanCurvature(DEM_type& dem, std::optional<std::string> fileName) {
  return MakeSurfaceRaster(dem, fileName, kPlanCurvature);
}

}  // namespace stormreach
