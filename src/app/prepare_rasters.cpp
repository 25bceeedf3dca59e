#include "app/prepare_rasters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <vector>

#include "app/run_files.h"
#include "app/run_input.h"
#include "dem/surface_metrics.h"
#include "foundation/files.h"
#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/run_log.h"
#include "foundation/text.h"
#include "grid/cell_access.h"
#include "grid/row_access.h"
#include "grid/io/flt_write.h"
#include "grid/io/raster_header.h"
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

// Writes a computed raster and, when it was written, a copy of the log so
// far. Its files were checked before the run began (run_files.h).
void WriteComputedRaster(RunState& state, R4Grid_type& grid, const std::string& name,
                         const std::string& logCopy, const char* failure) {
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
    WriteComputedRaster(state, dem.grad, name, name + ".log", kGradientWriteError);
  }
  if (s.computeAspect && s.writeAspect) {
    const std::string name = DerivedRasterName(dem, "aspect_");
    WriteComputedRaster(state, dem.aspect, name, name + ".log", kAspectWriteError);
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
    WriteComputedRaster(state, dem.bcon, name, name, kBconWriteError);
  }
}

// Cells of `grid` holding exactly `value`, in whatever storage it lives.
int64_t CellsHolding(R4Grid_type& grid, float value) {
  std::vector<float> row(static_cast<size_t>(std::max(grid.ncols, 0)));
  int64_t count = 0;
  for (int32_t r = 1; r <= grid.nrows; ++r) {
    if (ExtractRowInto<float>(grid, r, row, GetNodataR4(grid)) != 0) break;
    count += std::count(row.begin(), row.end(), value);
  }
  return count;
}

std::string NumberText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

constexpr const char* kNoLengthScale =
    "LENGTH SCALE not given: the run computes its gradient, aspect or contour length at the "
    "length scale, in metres";
// Follows the keyword and its value.
constexpr const char* kLengthScaleNotPositive =
    " is not above 0: the run computes its gradient, aspect or contour length at the length "
    "scale, in metres";

constexpr const char* kAspectInRadians =
    "Aspects are radians clockwise from north: see \"Aspect from gdaldem\" in the README "
    "for a gdaldem aspect, which is in degrees";

constexpr const char* kDemRecipe = "  See \"Bringing in a DEM\" in the README";

// Aspects are radians clockwise from north, so none lies above a full turn
// but by rounding. An aspect in degrees (as gdaldem writes one) would still
// run, every direction wrong and only a loop count to tell: it is refused
// with how many cells are above a full turn and the first of them. Cells
// without a flow direction (negative, nodata, NaN) are not looked at.
bool AspectInRadians(R4Grid_type& aspect, const std::string& file) {
  // A few units in the last place of a 4-byte full turn.
  constexpr float kFullTurn = static_cast<float>(2.0 * std::numbers::pi) * (1.0f + 1.0e-6f);
  const float nodata = GetNodataR4(aspect);
  std::vector<float> row(static_cast<size_t>(std::max(aspect.ncols, 0)));
  int64_t above = 0;
  int32_t firstCol = 0, firstRow = 0;
  float firstValue = 0.0f;
  for (int32_t r = 1; r <= aspect.nrows; ++r) {
    if (ExtractRowInto<float>(aspect, r, row, nodata) != 0) return false;
    for (size_t c = 0; c < row.size(); ++c) {
      if (!(row[c] > kFullTurn) || row[c] == nodata) continue;
      if (above++ == 0) {
        firstCol = static_cast<int32_t>(c) + 1;
        firstRow = r;
        firstValue = row[c];
      }
    }
  }
  if (above == 0) return true;
  ReportRunError("Aspect raster values above 2 pi at " + std::to_string(above) + " of " +
                     std::to_string(static_cast<int64_t>(aspect.ncols) * aspect.nrows) +
                     " cells, the first at column " + std::to_string(firstCol) + ", row " +
                     std::to_string(firstRow) + ": " + NumberText(firstValue),
                 TrimRight(file), kAspectInRadians);
  return false;
}

// A nodata value the DEM's header declares under a key the header reader
// does not take (GDAL writes "NODATA_value"): its cells would be routed as
// terrain without a word, so the run says how many there are.
void WarnAboutUnreadNodata(DEM_type& dem) {
  const std::optional<HeaderEntry> declared = DeclaredNodata(dem.demFile);
  float value = 0.0f;
  if (!declared || !ParseFreeItem(declared->value, value) || value == dem.elev.nodata) return;
  WriteMessage("Warning: the DEM's header line " + declared->key + " " + declared->value +
               " is not read: only -9999 (or a NODATA_VALUE, NODATA or nodata line) marks cells"
               " without data");
  WriteMessage("  Cells holding " + NumberText(value) + ", taken as elevations: " +
               std::to_string(CellsHolding(dem.elev, value)));
  WriteMessage(kDemRecipe);
}

// What a projection file says of its coordinates: whether they are
// geographic (degrees), and how to name it in a message. Recognises WKT
// (GEOGCS, GEOGCRS, PROJCS, PROJCRS, with the name that follows) and the
// keyword form "Projection GEOGRAPHIC".
struct ProjectionKind {
  bool geographic = false;
  std::string name;
};

ProjectionKind DescribeProjection(const InputFileType& prj) {
  if (prj.NumLines() == 0) return {false, "no .prj file"};
  std::string text;
  for (const std::string& line : prj.lines) text += line + " ";
  const std::string upper = UpperCase(text);
  // The WKT object that comes first is the outermost: a projected system
  // holds its geographic one inside.
  size_t first = std::string::npos;
  std::string tag;
  for (const char* t : {"PROJCS[", "PROJCRS[", "GEOGCS[", "GEOGCRS[", "GEODCRS["}) {
    const size_t at = upper.find(t);
    if (at < first) {
      first = at;
      tag = t;
    }
  }
  if (first != std::string::npos) {
    // The name is the object's first item, in quotes.
    const size_t open = text.find('"', first + tag.size());
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    std::string name = tag.substr(0, tag.size() - 1);
    if (close != std::string::npos) name.append(" ").append(text, open, close + 1 - open);
    return {tag.rfind("GEO", 0) == 0, name};
  }
  for (const std::string& line : prj.lines) {
    const std::vector<std::string> words = SplitFreeItems(line);
    if (words.size() < 2) continue;
    if (UpperCase(words[0]) != "PROJECTION") continue;
    return {UpperCase(words[1]) == "GEOGRAPHIC", "Projection " + words[1]};
  }
  return {false, "not recognised in the .prj file"};
}

// Cells in degrees taken as metres: a length scale of 20 would then span
// thousands of cells and a flow distance cross the whole grid.
void WarnAboutDegrees(const DEM_type& dem) {
  constexpr double kSmallestMetreCell = 0.01;
  const ProjectionKind projection = DescribeProjection(dem.prj);
  if (!projection.geographic && !(dem.cellsize < kSmallestMetreCell)) return;
  WriteMessage("Warning: the DEM's cells look like degrees: cell size " + NumberText(dem.cellsize) +
               ", projection " + projection.name + (projection.geographic ? " (geographic)" : ""));
  WriteMessage("  The cell size, LENGTH SCALE and MAX DISTANCE are taken as metres");
  WriteMessage(kDemRecipe);
}

}  // namespace

std::string ScaleTag(double lengthScale) {
  if (!std::isfinite(lengthScale)) return "**";
  // Every digit: a tag cut to a field would give different scales one name.
  const double whole = std::trunc(lengthScale) + 0.0;  // -0 becomes 0
  char text[400];
  std::snprintf(text, sizeof text, "%.0f", whole);
  return text;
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
  } else {
    WarnAboutUnreadNodata(dem);
    WarnAboutDegrees(dem);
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
    } else if (!AspectInRadians(dem.aspect, s.aspectFile)) {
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
    if (!s.lengthScaleGiven) StopRun(kNoLengthScale);
    StopRun("LENGTH SCALE " + NumberText(dem.len_scale) + kLengthScaleNotPositive);
  }

  if (s.computeGradient || s.computeAspect) ComputeGradientAndAspect(state);
  if (s.specific) PrepareBcon(state);

  DestroyGrid(dem.elev);
}

}  // namespace stormreach
