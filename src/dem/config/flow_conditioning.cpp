// The conditioning run of a flow-direction run: the fixed sequence of edits
// that prepares the elevations for the flow-direction driver, ending with the
// shift that puts the lowest data cell a margin above 0 and every cell
// without data at 0 (the grid's new nodata).
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "dem/conditioning/dem_hole_fill.h"
#include "dem/conditioning/kept_directions.h"
#include "dem/conditioning/run_settings.h"
#include "dem/conditioning/search_points.h"
#include "dem/config/flow_run.h"
#include "dem/editing/excavation.h"
#include "dem/editing/ocean_mask.h"
#include "dem/editing/road_crossings.h"
#include "dem/editing/water_flatten.h"
#include "dem/elevation_shift.h"
#include "dem/surface_metrics.h"
#include "foundation/arguments.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "grid/cell_access.h"
#include "grid/io/flt_write.h"
#include "grid/io/resampled_read.h"
#include "grid/ops/flood_fill.h"
#include "grid/ops/grid_extremes.h"
#include "grid/row_access.h"
#include "table/rasterize/rasterize.h"
#include "table/shapefile.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

// Takes one DEM from its raw elevations to a grid ready for flow routing, editing dem_.elev in
// place as the gathered options ask. InitFlowDirection is the outer entry: it reads the keywords,
// checks the options and then starts the run. The class holds only references to the DEM, this
// run's values and the shared settings, so whatever a step leaves in them is what the next step
// finds, and the order in Run is part of the result. A step that ends the run returns false, which
// RunFlowConditioning turns into status -1; a completed run ends with status 0.
class ConditioningRun {
 public:
  ConditioningRun(DEM_type& dem, FlowRunValues& values) : dem_(dem), v_(values), s_(FlowRunSettings()) {}

  // false when a step ended the run.
  bool Run() {
    if (!ReadElevations()) return false;
    if (s_.floodZeroToNodata) FloodZeroRegion();
    if (!Trim(s_.coastlineFile).empty() && !ImposeCoastline()) return false;
    if (v_.fillHoles && !FillDemHoles()) return false;
    // Gradient and plan curvature are taken after hole filling but before the zero check, masks,
    // lake flattening and carving, so neither grid shows those later edits. They must exist before
    // the lake step, which otherwise loads a gradient of its own.
    SurfaceGrids();
    WriteSurfaceRasters();
    if (v_.zeroRadius > 0.0f) {
      checkZeros(v_.zeroRadius, dem_.elev);
      if (dem_.elev.status != 0) return Fail("checkZeros failed");
    }
    if (s_.negativeToZero && !NegativeToZero()) return false;
    for (const NodataMaskType& mask : v_.nodataMasks) {
      if (!ApplyNodataMask(mask)) return false;
    }
    if (!v_.lakeFlattenList.empty() && !FlattenLakes()) return false;
    if (!Trim(s_.drainPointFile).empty() && !DrainPoints()) return false;
    if (!v_.initPointFiles.empty() && !InitiationPoints()) return false;
    if (s_.useRoadCrossings && !RoadCrossings()) return false;
    if (s_.useExcavateFile) Excavate(dem_, s_.excavateFile);
    // The shift has to come last among these steps: the masks, cutoffs and drain points before it
    // work with the DEM's own elevations and its own nodata value, and both change here.
    return ShiftAndFinish();
  }

 private:
  DEM_type& dem_;
  FlowRunValues& v_;
  // Bound to the shared settings object, not a copy, so the initiation mask and point counts
  // written during this run stay available after the run object is gone.
  FlowRunSettingsType& s_;
  // Replaced by the grid's own nodata value as soon as the elevations are read. The surface pass
  // uses it both to recognize empty cells and as the value it writes for them.
  float nodata_ = -9999.0f;

  bool Fail(std::string_view text) {
    Report(kFlowRunSource, text);
    return false;
  }
  bool FailWithoutSource(std::string_view text) {
    Report({.custom1 = std::string(text)});
    return false;
  }

  // ---- step 1
  bool ReadElevations() {
    WriteMessage("Reading DEM");
    dem_.GetElev();
    if (dem_.status != 0) return Fail("ReadElev failed");
    nodata_ = GetNodataR4(dem_.elev);
    // Gradient and curvature are taken on square cells only; refusing here
    // says so once instead of leaving the surface grids without values.
    if (dem_.elev.dx != dem_.elev.dy) return Fail("The DEM's cells are not square; the run needs square cells");
    return true;
  }

  // ---- step 2
  void FloodZeroRegion() {
    // The keyword reader already refuses a flood line without both coordinates. This test keeps
    // the two dereferences below defined for values filled in another way, and skips the step
    // instead of ending the run.
    if (!v_.floodZeroX || !v_.floodZeroY) {
      WriteMessage("FLOOD ZERO TO NODATA has no X and Y in this run; no zero region flooded");
      return;
    }
    WriteMessage("Flooding zero to nodata");
    int32_t col = 0, row = 0;
    dem_.GetColRow(*v_.floodZeroX, *v_.floodZeroY, col, row);
    // The seed is given in map coordinates and may miss the grid. Such a point is noted and
    // ignored, and the elevations go on unchanged.
    if (!IsInGrid(dem_.elev, col, row)) {
      WriteMessage("FLOOD ZERO TO NODATA point lies outside the DEM; no zero region flooded");
      return;
    }
    FloodZeroToNodataR4(dem_.elev, col, row);
  }

  // ---- step 3
  bool ImposeCoastline() {
    WriteMessage("Imposing coastline");
    WriteMessage("  File: " + TrimRight(s_.coastlineFile));
    LineVectorType coastline;
    ReadPolylineShapefile(coastline, TrimRight(s_.coastlineFile));
    if (coastline.status != 0) {
      dem_.status = -1;
      return FailWithoutSource("Error reading coastline shapefile");
    }
    // Cleared first, so that a nonzero status after the masking can only come from the masking
    // itself.
    dem_.status = 0;
    // Without a MIN ELEV argument the minimum coast elevation is taken as 0. The segments are
    // released before the status is tested, so both outcomes free them.
    MaskOcean(dem_, coastline, v_.coastMinElev.value_or(0.0f));
    coastline.DestroySegments();
    // A coastline that could not be rasterized leaves the sea in the DEM.
    if (dem_.status != 0) return Fail("Ocean masking failed for " + TrimRight(s_.coastlineFile));
    WriteMessage("");
    return true;
  }

  // ---- step 4
  bool FillDemHoles() {
    FillHoles(dem_, {.max_size = v_.fillMaxSize, .nodata = v_.fillNodata, .min_elev = v_.fillMinElev});
    if (dem_.status != 0) return Fail("FillHoles failed");
    return true;
  }

  // ---- step 5: every cell through the cell getter and setter, so grids in
  // scratch files work alike; nodata cells keep nodata in both grids.
  void SurfaceGrids() {
    CreateGrid(dem_.plan, {.gridTemplate = &dem_});
    CreateGrid(dem_.grad, {.gridTemplate = &dem_});
    // Equal radii let one pass deliver both values from a single call per cell. With radii of 7.5
    // and 7.5 the grid is walked once; with 7.5 and 15 it is walked twice, each time filling only
    // its own grid.
    if (s_.gradientHalfLength == s_.curvatureHalfLength) {
      WriteMessage("Filling gradient and plan curvature grids");
      WriteMessage("  Length scale (m) = ", {.r4Value = s_.gradientLength});
      WriteMessage("        Radius (m) = ", {.r4Value = s_.gradientHalfLength});
      SurfacePass(s_.gradientHalfLength, true, true);
      return;
    }
    WriteMessage("Filling gradient raster");
    WriteMessage("  Length scale (m) = ", {.r4Value = s_.gradientLength});
    WriteMessage("        Radius (m) = ", {.r4Value = s_.gradientHalfLength});
    SurfacePass(s_.gradientHalfLength, true, false);
    WriteMessage("Filling plan curvature raster");
    WriteMessage("  Length scale (m) = ", {.r4Value = s_.curvatureLength});
    WriteMessage("        Radius (m) = ", {.r4Value = s_.curvatureHalfLength});
    SurfacePass(s_.curvatureHalfLength, false, true);
  }
  void SurfacePass(float radius, bool gradient, bool plan) {
    for (int32_t r = 1; r <= dem_.nrows; ++r) {
      for (int32_t c = 1; c <= dem_.ncols; ++c) {
        // Both values start as nodata, so a cell without elevation is written as nodata without
        // calling the metric. A null pointer in the request marks the value this pass does not
        // want.
        float g = nodata_, p = nodata_;
        if (ExtractR4ValueColRow(dem_.elev, c, r) != nodata_) {
          surfaceMetricsZTC(dem_.elev, radius, {.col = c, .row = r, .gradient = gradient ? &g : nullptr,
                                                .planCurvature = plan ? &p : nullptr});
        }
        // Writing only the requested grid matters when there are two passes: the curvature pass
        // would otherwise overwrite the finished gradient with nodata.
        if (gradient) SetR4CellColRow(dem_.grad, c, r, g);
        if (plan) SetR4CellColRow(dem_.plan, c, r, p);
      }
    }
  }

  // ---- step 6: a failed write is reported and the run goes on
  void WriteSurfaceRasters() {
    const auto write = [](R4Grid_type& grid, const std::string& name, std::string_view failed, std::string_view made) {
      // A blank output name means the raster was not asked for, so the grid stays in memory only
      // and nothing is reported.
      if (Trim(name).empty()) return;
      WritefltR4(grid, TrimRight(name));
      if (grid.status != 0) {
        Report({.custom1 = std::string(failed)});
        return;
      }
      WriteMessage(made);
      WriteMessage("  " + TrimRight(name));
    };
    write(dem_.grad, dem_.gradFile, "Error writing gradient raster", "Created gradient raster");
    write(dem_.plan, dem_.planFile, "Error writing plan curvature raster", "Created plan curvature raster");
  }

  // ---- step 8
  bool NegativeToZero() {
    const bool existing = s_.useExistingFlowDirections;
    if (existing && TakeInKeptDirections(dem_, kFlowRunSource, "getAspect failed") != 0)
      return false;
    // Nodata is excluded explicitly because a value such as -9999 is also below zero and would
    // otherwise turn into data at elevation 0. With existing directions, a cell at -3 keeps its
    // value when its aspect is 1.57 and becomes 0 when its aspect is -1.
    const float nodata = GetNodataR4(dem_.elev);
    for (int32_t r = 1; r <= dem_.nrows; ++r) {
      std::vector<float> elev = ExtractR4row(dem_.elev, r);
      std::vector<float> aspect;
      if (existing) aspect = ExtractR4row(dem_.aspect, r);
      for (size_t c = 0; c < elev.size(); ++c) {
        // With existing directions only cells without a direction are raised.
        if (elev[c] < 0.0f && elev[c] != nodata && (!existing || aspect[c] < 0.0f)) elev[c] = 0.0f;
      }
      SetR4row(dem_.elev, r, elev);
    }
    // The directions served only to choose cells here, so the aspect grid is released once the
    // last row is written.
    if (existing) DestroyGrid(dem_.aspect);
    return true;
  }

  // ---- step 9
  bool ApplyNodataMask(const NodataMaskType& mask) {
    const std::string file = TrimRight(mask.file);
    I4Grid_type grid;
    // Both kinds of mask end up as one integer grid on the DEM's geometry: polygons are burned in
    // as 1, a raster is read against the DEM as reference. The row loop below therefore needs no
    // second version.
    if (mask.isShapefile) {
      PolyVectorType polygons;
      ReadPolygonShapefile(polygons, file);
      if (polygons.status != 0) return Fail("ReadPolygonShapefile failed for " + file);
      RasterizePoly(polygons, grid, {.ival = 1, .gridTemplate = &dem_.elev});
      const bool burned = polygons.status == 0;
      polygons.DestroyPolygons();
      if (!burned) return Fail("rasterize failed for nodataPoly");
    } else {
      ReadI4GridFile(grid, file, {.refGrid = &dem_});
      if (grid.status != 0) return Fail("readGridFile failed for " + file);
    }
    const float nodata = GetNodataR4(dem_.elev);
    // Cells marked 1 are cleared for an inside mask, cells marked 0 for an outside mask; other
    // marks leave the elevation alone. A cutoff counts only when it lies above nodata. With an
    // inside mask and a cutoff of 5, a marked cell at 4 becomes nodata and one at 6 stays.
    const int32_t target = mask.inside ? 1 : 0;
    const bool cutoff = mask.elevationCutoff > nodata;
    for (int32_t r = 1; r <= dem_.nrows; ++r) {
      const std::vector<int32_t> marks = ExtractI4row(grid, r);
      std::vector<float> elev = ExtractR4row(dem_.elev, r);
      for (size_t c = 0; c < elev.size(); ++c) {
        if (marks[c] == target && (!cutoff || elev[c] < mask.elevationCutoff)) elev[c] = nodata;
      }
      SetR4row(dem_.elev, r, elev);
    }
    DestroyGrid(grid);
    if (DebugDEM()) WriteMessage("DestroyGrid for nodataGrid");
    WriteMessage("Using nodataMask " + file);
    return true;
  }

  // ---- step 10
  bool FlattenLakes() {
    // The gradient is loaded only when the DEM holds none, and released only when it was loaded
    // here, so a grid made by SurfaceGrids survives the step. A failing lake leaves the loop by
    // break, not return, so that this release still happens.
    const bool readGradient = !hasDataR4(dem_.grad);
    if (readGradient) dem_.GetGrad();
    bool ok = true;
    for (const LakeFlattenType& lake : v_.lakeFlattenList) {
      if (!(ok = FlattenLake(lake))) break;
    }
    if (readGradient) DestroyGrid(dem_.grad);
    return ok;
  }
  bool FlattenLake(const LakeFlattenType& lake) {
    const std::string file = TrimRight(lake.file);
    WriteMessage("Hydroflatting " + file);
    PolyVectorType polygons;
    ReadPolygonShapefile(polygons, file);
    if (polygons.status != 0) return Fail("readPolygonshapefile failed for " + file);
    I4Grid_type lakeMask;
    RasterizePoly(polygons, lakeMask, {.ival = 1, .gridTemplate = &dem_});
    const bool burned = polygons.status == 0;
    polygons.DestroyPolygons();
    if (!burned) return Fail("Rasterize failed for " + file);
    // The mask is read cell by cell rather than a row at a time, so any change FloodEdgeRegion
    // makes to it is seen by the cells that follow.
    for (int32_t r = 1; r <= dem_.nrows; ++r) {
      for (int32_t c = 1; c <= dem_.ncols; ++c) {
        if (ExtractI4ValueColRow(lakeMask, c, r) == 1) FloodEdgeRegion(dem_, lakeMask, lake.maxSlope, c, r);
      }
    }
    return true;
  }

  // ---- step 11
  bool DrainPoints() {
    const std::string file = TrimRight(s_.drainPointFile);
    PointVectorType points;
    ReadPointShapefile(points, file);
    if (points.status != 0) return Fail("readPointShapefile failed for " + file);
    // Each drain point turns its cell into nodata, which the final shift then writes as 0. Point
    // records are numbered from 1, so the loop includes NumRecords itself.
    const float nodata = GetNodataR4(dem_.elev);
    for (int64_t i = 1; i <= points.NumRecords(); ++i) {
      double x = 0.0, y = 0.0;
      points.GetPointXY(i, x, y);
      SetR4CellXY(dem_.elev, x, y, nodata);
    }
    points.DestroyPoints();
    WriteMessage("Using closed depression drain points from " + file);
    return true;
  }

  // ---- step 12
  bool InitiationPoints() {
    // The total covers all files of this run, while the count is set back to 0 before each search.
    // Two files with 12 and 5 points leave a total of 17 and a count of 5.
    s_.initPointTotal = 0;
    for (const InitiationPointFileType& record : v_.initPointFiles) {
      const std::string file = TrimRight(record.fileName);
      if (!ShapefileExists(file)) {
        Report({.custom1 = "Input file: cannot find CHANNEL INITIATION POINT FILE", .custom2 = "File name: " + file});
        return false;
      }
      WriteMessage("Processing initiaton point shapefile " + file);
      if (record.lookAbove) WriteMessage("  Looking at or above each point");
      PointVectorType points;
      ReadPointShapefile(points, file);
      if (points.status != 0) {
        Report({.custom1 = "Error reading CHANNEL INITATION POINT FILE", .custom2 = "File name: " + file});
        return false;
      }
      s_.initPointCount = 0;
      const int32_t status =
          SearchAroundPoints(points, record.radius, dem_, s_.initMask, s_.initPointCount, record.lookAbove);
      points.DestroyPoints();
      // The search reads the plan curvature when it has none; without it no
      // point is marked, and a run that asked for initiation points must not
      // go on as if they were.
      if (status != 0) return Fail("SearchAroundPoints failed for " + file);
      WriteMessage("  Number of points: ", {.i4Value = s_.initPointCount});
      s_.initPointTotal += s_.initPointCount;
    }
    return true;
  }

  // ---- step 13
  bool RoadCrossings() {
    SmoothRoadCrossings(dem_, s_.roadCrossingDebug);  // its failures stop the program
    return true;
  }

  // ---- steps 15 to 20
  bool ShiftAndFinish() {
    // When zeros stand for nodata they must not become the minimum, so only values above 0 are
    // considered. The margin grows with dig depth and mask slope: depth 1.5, cell size 10 and
    // slope 0.5 give 5 * 2 + 1 + 10 * 0.5 = 16. With a lowest cell of 120 the amount subtracted is
    // 120 - 16 = 104, which puts that cell at 16.
    float minElev = v_.zeroIsNodata ? MinR4(dem_.elev, {.greaterThanZero = true}) : MinR4(dem_.elev);
    const float maxElev = MaxR4(dem_.elev);
    const float shift = 5.0f * std::max(s_.maxDigDepth, 2.0f) + 1.0f +
                        static_cast<float>(dem_.cellsize) * std::min(s_.maxMaskSlope, 3.0f);
    // Neither the carving nor the zero lowering leaves the range found here.
    if (!ElevationShiftFor(minElev, maxElev, shift, kFlowRunSource)) return false;
    // Carving and zero lowering both need the lowest elevation on the original scale, so they must
    // run before minElev is reduced by the margin below.
    if (!ExcavateLines(minElev)) return false;
    if (s_.lowerZeros) LowerZeros(minElev);
    WriteMessage(" Minimum elevation = ", {.r4Value = minElev});
    WriteMessage(" Maximum elevation = ", {.r4Value = maxElev});
    std::cout << '\n' << std::flush;  // console only
    dem_.shiftedMin = shift;
    minElev -= shift;
    WriteMessage(" Elevation shift = ", {.r4Value = minElev});
    if (!ShiftElevations(minElev)) return false;
    // Water masks are flattened on the shifted grid, where nodata is already 0 and data begins at
    // the margin. A failure in this step stops the program instead of returning.
    if (s_.useWaterMask) {
      for (const WaterMaskType& mask : v_.waterMasks) FlattenWaterMask(mask);
    }
    dem_.status = 0;
    return true;
  }

  // ---- step 16: each line file carved in keyword order, never below the
  // lowest elevation taken before the first.
  bool ExcavateLines(float minElev) {
    for (size_t i = 0; i < v_.lineExcavateFiles.size(); ++i) {
      const std::string file = TrimRight(v_.lineExcavateFiles[i]);
      // Files and radii are matched by position; a file without an entry in the radius list is
      // carved with radius 0.
      const float radius = i < v_.lineExcavateRadii.size() ? v_.lineExcavateRadii[i] : 0.0f;
      WriteMessage("Excavating based on " + file);
      if (radius > 0.0f) WriteMessage("  Buffer: ", {.r4Value = radius});
      ExcavateLine(dem_, file, radius, minElev, v_.lineExcavateDebug);
      if (dem_.status != 0) return Fail("excavateLine failed");
    }
    return true;
  }

  void FlattenWaterMask(const WaterMaskType& mask) {
    const std::string file = TrimRight(mask.file);
    WriteMessage("Watermask file: " + file);
    FlattenWaterMask3(dem_, file, mask.precludeInitiation, mask.forceInitiation, mask.setToMinimum,
                      mask.minPatchSize, mask.inciseToCenter, mask.minGradient, mask.bufferRadius, mask.minWidth);
    if (dem_.status != 0) StopWithReport({.custom1 = "flattenWatermask failed", .abort = true});
  }

  void LowerZeros(float minElev) {
    WriteMessage("Lowering zeros");
    for (int32_t r = 1; r <= dem_.nrows; ++r) {
      for (int32_t c = 1; c <= dem_.ncols; ++c) {
        // Cells at exactly 0 get the lowest elevation found before the shift, so after the shift
        // they lie at the margin like the lowest data cell.
        if (ExtractR4ValueColRow(dem_.elev, c, r) == 0.0f) SetR4CellColRow(dem_.elev, c, r, minElev);
      }
    }
  }

  bool ShiftElevations(float amount) {
    // Everything at or below the threshold becomes 0. When zero means nodata, that includes
    // negative elevations as well as zeros; otherwise only values at or below the grid's nodata
    // are cleared.
    const float threshold = v_.zeroIsNodata ? 0.0f : GetNodataR4(dem_.elev);
    std::vector<float> row;
    try {
      row.resize(static_cast<size_t>(dem_.ncols));
    } catch (const std::bad_alloc&) {
      Report({.code = 200, .calledFrom = std::string(kFlowRunSource), .objectName = "r4Array"});
      return false;
    }
    for (int32_t r = 1; r <= dem_.nrows; ++r) {
      row = ExtractR4row(dem_.elev, r);
      for (float& v : row) v = v <= threshold ? 0.0f : v - amount;
      SetR4row(dem_.elev, r, row);
    }
    // The nodata value changes only after all rows are rewritten, since the old one set the
    // threshold. The stored amount allows the way back: shifted value plus elevShift is the
    // earlier elevation, as in 16 + 104 = 120.
    dem_.elev.SetNodata(0.0f);
    dem_.elevShift = amount;
    return true;
  }
};

}  // namespace

// The run object lives only for this call; its results stay in the DEM and the shared settings. On
// success the status is left as the last step set it, which is 0.
void RunFlowConditioning(DEM_type& dem, FlowRunValues& values) {
  if (!ConditioningRun(dem, values).Run()) dem.status = -1;
}

void InitFlowDirection(DEM_type& dem, std::string_view inputFileName, int32_t callerValue,
                       const ProvenanceRecord* provenance) {
  FlowRunValues values;
  // A failed read needs no status here because the reader sets -1 before it does anything else and
  // leaves it so. The option check makes no such promise in this function, so its failure is
  // marked explicitly.
  if (!ReadFlowRunKeywords(dem, inputFileName, callerValue, values)) return;
  if (!CheckFlowRunOptions(dem, values, provenance)) {
    dem.status = -1;
    return;
  }
  RunFlowConditioning(dem, values);
}

}  // namespace stormreach
