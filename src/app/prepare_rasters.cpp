#include "app/prepare_rasters.h"

#include <cmath>
#include <optional>

#include "app/run_input.h"
#include "dem/surface_metrics.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/run_log.h"
#include "foundation/text.h"
#include "grid/cell_access.h"
#include "grid/io/flt_write.h"
#include "grid/io/raster_read.h"

namespace stormreach {
namespace {

// Reads a named raster into `grid`; false when it cannot be read or its
// columns and rows are not the DEM's (the tracers walk all grids on the
// DEM's cell numbers, so another size would misplace every value).
bool ReadInputRaster(const DEM_type& dem, R4Grid_type& grid, const std::string& file,
                     const char* title) {
  WriteMessage(title);
  WriteMessage("  " + TrimRight(file));
  ReadGrid(grid, file);
  if (grid.status != 0) return false;
  if (grid.ncols != dem.ncols || grid.nrows != dem.nrows) {
    WriteMessage("  Columns and rows differ from the DEM's");
    return false;
  }
  return true;
}

// Writes a computed raster and, when it was written, a copy of the log so far.
void WriteComputedRaster(RunState& state, R4Grid_type& grid, const std::string& name,
                         const std::string& logCopy, const char* failure) {
  if (NamesInputRaster(state, name)) {
    ReportRunError(failure, name, "Name of an input raster: not overwritten");
    state.outputFailed = true;
    return;
  }
  WritefltR4(grid, name, state.provenance);
  if (grid.status != 0) {
    ReportRunError(failure);
    state.outputFailed = true;
    return;
  }
  if (CopyLogFile(state.runLogUnit, logCopy) != 0) state.outputFailed = true;
}

void ComputeGradientAndAspect(RunState& state) {
  RunSettings& s = state.settings;
  DEM_type& dem = state.dem;
  if (s.computeGradient && s.computeAspect) {
    WriteMessage("Creating gradient and aspect grids");
  } else if (s.computeGradient) {
    WriteMessage("Creating gradient grid");
  } else {
    WriteMessage("Creating aspect grid");
  }

  R4Grid_type& elev = dem.elev;
  // The metrics refuse every cell of a grid whose cells are not square,
  // which would leave a run without a single flow direction.
  if (elev.dx != elev.dy) StopRun("Gradient and aspect need square DEM cells", dem.demFile);
  dem.calcGradAspect(static_cast<float>(dem.len_scale),
                     {.gradient = s.computeGradient, .aspect = s.computeAspect});
  if (dem.status != 0) StopRun("Error creating gradient and aspect grids");

  if (s.computeGradient && s.writeGrad) {
    const std::string name = DerivedRasterName(dem, "grad_");
    WriteComputedRaster(state, dem.grad, name, name + ".log", "Error writing gradient raster");
  }
  if (s.computeAspect && s.writeAspect) {
    const std::string name = DerivedRasterName(dem, "aspect_");
    WriteComputedRaster(state, dem.aspect, name, name + ".log", "Error writing aspect raster");
  }
}

void PrepareBcon(RunState& state) {
  RunSettings& s = state.settings;
  DEM_type& dem = state.dem;
  if (!s.computeBcon) {
    if (!ReadInputRaster(dem, dem.bcon, s.bconFile, "Reading Bcon raster")) {
      StopRun("Error reading Bcon raster");
    }
    return;
  }
  WriteMessage("Creating bcon raster");
  // The radius serves only to derive flow angles; the aspect grid gives them.
  const double radius = 0.5 * dem.len_scale;
  dem.calcBcon(static_cast<float>(radius), &dem.aspect);
  if (dem.bcon.status != 0) StopRun("Error calculating bcon grid");
  if (s.writeBcon) {
    // The log copy beside the bcon raster takes the bare name, without ".log".
    const std::string name = DerivedRasterName(dem, "bcon_");
    WriteComputedRaster(state, dem.bcon, name, name, "Error writing bcon");
  }
}

}  // namespace

std::string ScaleTag(double lengthScale) {
  if (!std::isfinite(lengthScale)) return "**";
  const double whole = std::trunc(lengthScale);
  if (whole > 99.0 || whole < -9.0) return "**";
  return std::to_string(static_cast<int32_t>(whole));
}

std::string DerivedRasterName(const DEM_type& dem, std::string_view prefix) {
  std::string folder = TrimRight(dem.path);
  if (!folder.empty()) folder = AddBackslash(folder);
  return folder + std::string(prefix) + ScaleTag(dem.len_scale) + "_" + TrimRight(dem.dataID);
}

void PrepareRasters(RunState& state) {
  RunSettings& s = state.settings;
  DEM_type& dem = state.dem;
  bool failed = state.rasterStageFailed;

  // The elevations' nodata is the DEM header's, so that its empty cells are
  // recognised whatever value the DEM uses for them.
  dem.elev.nodata = dem.nodata;
  dem.GetElev();
  if (dem.status != 0) {
    ReportRunError("Error reading DEM");
    failed = true;
  }
  if (s.ByTime && !TrimRight(s.gradFile).empty()) {
    if (!ReadInputRaster(dem, dem.grad, s.gradFile, "Reading Gradient raster")) {
      ReportRunError("Error reading Gradient raster", s.gradFile);
      failed = true;
    }
    s.computeGradient = false;
  }
  if (!TrimRight(s.aspectFile).empty()) {
    if (!ReadInputRaster(dem, dem.aspect, s.aspectFile, "Reading Aspect raster")) {
      ReportRunError("Error reading Aspect raster", s.aspectFile);
      failed = true;
    }
    s.computeAspect = false;
  }
  if (failed) StopRun("Error reading input rasters");

  // Computed rasters need a length scale: without a positive one every
  // derivative would be taken at -9999 metres. A scale beyond the DEM is
  // valid: the surface metrics shrink the circle to what the DEM holds.
  const bool computes = s.computeGradient || s.computeAspect || (s.specific && s.computeBcon);
  if (computes && !(dem.len_scale > 0.0)) {
    StopRun(kLengthScaleError);
  }

  if (s.computeGradient || s.computeAspect) ComputeGradientAndAspect(state);
  if (s.specific) PrepareBcon(state);

  DestroyGrid(dem.elev);
}

}  // namespace stormreach
