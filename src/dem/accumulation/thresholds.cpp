/*
 * Fills the check grid with the area, in cells, at which a channel may start in each cell, 0 where
 * none may. CandidateStep first prepares access to the grids, then works row by row: ThresholdRow
 * loads the inputs into reused buffers and CellThreshold combines the area-slope, local relief and
 * plan tests. The exclusion areas come last, because they set finished thresholds back to 0. A
 * step that returns false ends the run with -1, which leaves the check grid as far as it had come.
 */
#include "dem/accumulation/thresholds.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "dem/accumulation/accumulation_state.h"
#include "dem/conditioning/run_settings.h"
#include "foundation/arguments.h"
#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/io/flt_write.h"
#include "grid/io/resampled_read.h"
#include "grid/row_access.h"
#include "table/rasterize/rasterize.h"
#include "table/shapefile.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

constexpr const char* kSource = "AccumulateFlow in DEM_Modul";

// The area (square metres, or metres per unit contour width) above which a
// channel may start at gradient g by the area-slope relation of `c`.
float AreaSlopeArea(const InitiationCriteriaType& c, float g) {
  // The area falls as the gradient rises, given a positive exponent. A gradient of 0 would then
  // divide by 0, so CellThreshold guards small gradients with gmin_ and lowGradient.
  const float power = std::pow(g, c.slopeExponent);
  if (g >= c.highGradient) return c.slopeAreaHigh / power;
  if (g <= c.lowGradient) return c.slopeAreaLow / power;
  // Linear between the two coefficients: for gradients 0.2 and 0.4 with areas 1000 and 2000, g =
  // 0.3 gives (400 + 300 - 400) / 0.2 = 1500. Equal gradients cannot cause a division by 0, since
  // the tests above have then already returned.
  const float coefficient = (c.highGradient * c.slopeAreaLow + (c.slopeAreaHigh - c.slopeAreaLow) * g -
                             c.lowGradient * c.slopeAreaHigh) /
                            (c.highGradient - c.lowGradient);
  return coefficient / power;
}

// The rows of one pass, allocated once (the contour lengths with specific
// area only, the local relief with the local-relief test only).
struct RowInputs {
  // relief and bcon stay empty unless their option is on, so they may be indexed only under the
  // same option.
  std::vector<float> grad, plan, relief, bcon, thresholds;
};

// Room for one row in each buffer; false after a report (code 200).
bool AllocateRows(RowInputs& in, size_t ncols, bool relief, bool specific) {
  try {
    in.grad.resize(ncols);
    in.plan.resize(ncols);
    in.thresholds.resize(ncols);
    if (relief) in.relief.resize(ncols);
  } catch (const std::bad_alloc&) {
    Report({.code = 200, .calledFrom = kSource, .objectName = "slope, plan, and check line arrays"});
    return false;
  }
  if (!specific) return true;
  try {
    in.bcon.resize(ncols);
  } catch (const std::bad_alloc&) {
    Report({.code = 200, .calledFrom = kSource, .objectName = "bcon array"});
    return false;
  }
  return true;
}

class CandidateStep {
 public:
  CandidateStep(DEM_type& dem, R4Grid_type& check)
      : dem_(dem), check_(check), s_(FlowRunSettings()) {
    cellsize_ = static_cast<float>(dem.cellsize);
    cellArea_ = static_cast<float>(dem.cellsize * dem.cellsize);
    // The gradient at which slopeAreaHigh divided by the power reaches the largest float; below it
    // the area would overflow. Without a positive exponent a small gradient does not enlarge the
    // area, so no bound is needed.
    gmin_ = s_.slopeExponent > 0.0f
                ? std::pow(s_.slopeAreaHigh / 3.4028235e38f, 1.0f / s_.slopeExponent)
                : 0.0f;
  }

  int32_t Run() {
    if (!PrepareAccess()) return -1;
    if (DebugDEM() && hasDataI1(s_.initMask)) WriteCheckRaster(s_.initMask, "initmask_");
    if (s_.useLocalRelief && !ReadLocalRelief()) return -1;
    RowInputs in;
    if (!AllocateRows(in, static_cast<size_t>(dem_.ncols), s_.useLocalRelief, s_.useSpecificArea)) {
      return -1;
    }
    for (int32_t row = 1; row <= dem_.nrows; ++row) {
      if (!ThresholdRow(row, in)) return -1;
    }
    // Any other override value leaves the relief grid in the run settings after this step.
    if (s_.localReliefOverride == -9999.0f) DestroyGrid(s_.localRelief);
    // Must follow the row loop, which would otherwise write thresholds over the excluded cells.
    if (!ApplyExclusions()) return -1;
    if (DebugDEM()) WriteCheckRaster(check_, "check0_");
    return 0;
  }

  // Debug rasters never end the accumulation; they only say how they went.
  template <class T>
  void WriteCheckRaster(TypedGrid<T>& grid, const std::string& prefix) {
    // The prefix goes before the DEM's identifier and after its path: path "out/", prefix
    // "check0_" and identifier "a" give "out/check0_a".
    const std::string name = dem_.path + prefix + dem_.demID;
    Writeflt(grid, name);
    WriteMessage(grid.status == 0 ? "Created flt raster " + name : "WriteFlt failed for " + name);
  }

 private:
  bool PrepareAccess() {
    auto rowAccess = [](Grid_header& grid, const char* failure) {
      // Grids held in memory need no preparation.
      if (!grid.onDisk) return true;
      grid.SetRowAccess();
      if (grid.status == 0) return true;
      Report(kSource, failure);
      return false;
    };
    if (!rowAccess(dem_.plan, "DEM%plan%rowAccess failed")) return false;
    if (!rowAccess(dem_.grad, "DEM%grad%rowAccess failed")) return false;
    if (s_.useSpecificArea && !rowAccess(dem_.bcon, "DEM%bcon%setRowAccess failed")) return false;
    // The mask is read one cell at a time in CellThreshold, so it needs cell access where the
    // other grids need row access.
    if (hasDataI1(s_.initMask) && s_.initMask.onDisk) {
      s_.initMask.SetCellAccess();
      if (s_.initMask.status != 0) {
        Report(kSource, "initMask%setCellAccess failed");
        return false;
      }
    }
    return true;
  }

  // The local relief is read onto the DEM's cells, so that rows line up
  // whatever the raster's own geometry.
  bool ReadLocalRelief() {
    ReadR4GridFile(s_.localRelief, s_.localReliefFile, {.refGrid = &dem_});
    if (s_.localRelief.status != 0) StopWithReport({.custom1 = "Error reading local relief raster", .abort = true});
    reliefNodata_ = GetNodataR4(s_.localRelief);
    return true;
  }

  float ToCells(float area, const RowInputs& in, size_t i) const {
    // With 10 m cells, 5000 square metres is 50 cells. With specific area, 500 per unit contour
    // width and a contour length of 1 also give 500 * 1 / 10 = 50.
    if (!s_.useSpecificArea) return area / cellArea_;
    return area * in.bcon[i] / cellsize_;
  }

  bool ThresholdRow(int32_t row, RowInputs& in) {
    constexpr float kFill = -9999.0f;
    ExtractRowInto(dem_.grad, row, std::span<float>(in.grad), kFill);
    ExtractRowInto(dem_.plan, row, std::span<float>(in.plan), kFill);
    if (s_.useLocalRelief) ExtractRowInto(s_.localRelief, row, std::span<float>(in.relief), kFill);
    if (s_.useSpecificArea) {
      ExtractRowInto(dem_.bcon, row, std::span<float>(in.bcon), kFill);
      // Fill values and zero lengths become 1, so that multiplying by them cannot give a negative
      // or zero area.
      for (float& b : in.bcon)
        if (b <= 0.0f) b = 1.0f;
    }
    for (int32_t col = 1; col <= dem_.ncols; ++col) {
      in.thresholds[static_cast<size_t>(col - 1)] = CellThreshold(col, row, in);
    }
    return SetR4row(check_, row, in.thresholds) == 0;
  }

  float CellThreshold(int32_t col, int32_t row, const RowInputs& in) {
    const size_t i = static_cast<size_t>(col - 1);
    float g = in.grad[i];
    // Catches the -9999 fill as well as other negative gradients. The 0 returned means no
    // initiation.
    if (g < 0.0f) return 0.0f;
    const InitiationCriteriaType* found = CriteriaAt(col, row);
    if (found == nullptr) return 0.0f;
    const InitiationCriteriaType& c = *found;
    LoadCriteria(c);
    // Without a mask every cell gets code 0 and so has to pass the plan test below. Code 3 forces
    // a head, and other positive codes skip the plan test.
    const int32_t code = hasDataI1(s_.initMask) ? ExtractI1ValueColRow(s_.initMask, col, row) : 0;
    const bool forced = code == 3;
    float t = 0.0f;
    if (forced) {
      t = 1.0f;
    } else if (code > 0) {
      // Masked cells keep a threshold even when flat: raising the gradient to gmin_ keeps the
      // division finite.
      const float eased = g <= c.lowGradient && g < gmin_ ? gmin_ : g;
      float a = AreaSlopeArea(c, eased);
      if (a > 0.0f) {
        a = ToCells(a, in, i);
        if (t > 0.0f) a = std::min(a, t);
        // Held between 1.1 and 100 cells: 250 becomes 100 and 0.4 becomes 1.1. The lower bound
        // keeps the value clear of 1.0, which marks a forced head in the check grid.
        t = std::max(std::min(a, 100.0f), 1.1f);
      }
    }
    // A forced cell keeps exactly 1.0, so neither this test nor the plan test may touch it.
    if (s_.useLocalRelief && !forced && in.relief[i] != reliefNodata_) {
      const float a2 = ReliefArea(c, g, in.relief[i]);
      if (a2 > 0.0f) {
        // The criteria rows hold these areas in cells already (cell widths
        // with specific area): only the contour length is applied here.
        const float cells = s_.useSpecificArea ? a2 * in.bcon[i] : a2;
        // The lower threshold wins, but 0 means that none is set yet and must not win the minimum.
        // With t = 80 and cells = 60 the result is 60; with t = 0 it is also 60.
        t = t <= 0.0f ? cells : std::min(t, cells);
      }
    }
    if (code == 0) {
      const float p = in.plan[i];
      float planMinimum;
      if (g <= c.lowGradient) planMinimum = c.planLow;
      else if (g >= c.highGradient) planMinimum = c.planHigh;
      else planMinimum = c.planLow + (g - c.lowGradient) * c.planRate;
      // Too small a plan value rules out the area-slope test, since a gradient of 0 fails the
      // condition below when lowGradient is not negative. A threshold already found from local
      // relief stays.
      if (p < planMinimum) g = 0.0f;
      float a = 0.0f;
      if (g > c.lowGradient || g > gmin_) a = AreaSlopeArea(c, g);
      if (a > 0.0f) {
        a = ToCells(a, in, i);
        t = t <= 0.0f ? a : std::min(t, a);
      }
    }
    return t;
  }

  static float ReliefArea(const InitiationCriteriaType& c, float g, float r) {
    // Relief qualifies when it is at or below the limit; 0 tells the caller that this test sets no
    // threshold.
    if (g <= c.lowGradient) return r <= c.localReliefLow ? c.accumLow : 0.0f;
    if (g >= c.highGradient) return r <= c.localReliefHigh ? c.accumHigh : 0.0f;
    if (r <= c.localReliefLow + (g - c.lowGradient) * c.localReliefRate) {
      // With lowGradient 0.2, accumLow 50 and accumRate 100, a gradient of 0.3 gives 60.
      return c.accumLow + (g - c.lowGradient) * c.accumRate;
    }
    return 0.0f;
  }

  // An exclusion file on the DEM's cells: a polygon shapefile burned in
  // (inside > 0) or a raster read onto the DEM's geometry.
  bool ReadArea(const std::string& name, bool asShapefile, I4Grid_type& area,
                const std::string& shapefileFailure, const std::string& rasterFailure,
                const std::string& burnFailure) {
    // One grid is reused for file after file, so the previous area is released first.
    DestroyGrid(area);
    if (asShapefile) {
      PolyVectorType polygons;
      ReadPolygonShapefile(polygons, name);
      if (polygons.status != 0) {
        // An empty text stands for a report that carries only the file name, as the initiation
        // files use it.
        if (shapefileFailure.empty()) Report({.calledFrom = kSource, .fileName = name});
        else Report({.calledFrom = kSource, .fileName = name, .custom1 = shapefileFailure});
        return false;
      }
      if (!BurnPolygons(polygons, area)) {
        Report(kSource, burnFailure);
        return false;
      }
      return true;
    }
    ReadI4GridFile(area, name, {.refGrid = &dem_});
    if (area.status != 0) {
      Report({.custom1 = rasterFailure + name});
      return false;
    }
    return true;
  }

  bool BurnPolygons(PolyVectorType& polygons, I4Grid_type& area);

  // Sets to 0 every threshold where keep(area value, threshold) is false.
  template <class Keep>
  void Exclude(I4Grid_type& area, Keep keep) {
    for (int32_t row = 1; row <= dem_.nrows; ++row) {
      std::vector<float> t = ExtractR4row(check_, row);
      const std::vector<int32_t> a = ExtractI4row(area, row);
      bool changed = false;
      for (size_t i = 0; i < t.size(); ++i) {
        if (!keep(a[i], t[i])) {
          // Only a threshold that was not already 0 counts as a change, which spares rewriting
          // rows the area does not affect.
          changed = changed || t[i] != 0.0f;
          t[i] = 0.0f;
        }
      }
      if (changed) SetR4row(check_, row, t);
    }
  }

  bool ApplyExclusions() {
    I4Grid_type area;
    // Keeps cells outside the area, and inside it those whose threshold is exactly 1.0, so forced
    // heads survive no-initiation areas and lakes.
    auto outsideOrForced = [](int32_t value, float t) { return value <= 0 || t == 1.0f; };
    if (!s_.noInitFiles.empty()) {
      WriteMessage("Excluding initiation within no-initiation polygons");
      for (const std::string& name : s_.noInitFiles) {
        const bool shapefile = ShapefileExists(name);
        if (shapefile) WriteMessage("  Shapefile: " + name);
        if (!ReadArea(name, shapefile, area, "Error reading noinit shapefile " + name,
                      "Error reading noinit grid ", "Error rasterizing noinit poly")) {
          return false;
        }
        Exclude(area, outsideOrForced);
      }
      DestroyGrid(area);
      if (DebugDEM()) WriteMessage("DestroyGrid for noInitGrid");
    }
    if (!s_.initFiles.empty()) {
      WriteMessage("Excluding initiation outside of initiation polygons");
      for (const std::string& name : s_.initFiles) {
        if (!ReadArea(name, ShapefileExists(name), area, "", "Error reading init grid ",
                      "Error rasterizing init poly")) {
          return false;
        }
        // Here the test is on the area alone, so a forced head outside is removed too.
        Exclude(area, [](int32_t value, float) { return value > 0; });
      }
      DestroyGrid(area);
      if (DebugDEM()) WriteMessage("DestroyGrid for InitGrid");
    }
    for (size_t k = 0; k < s_.lakeFiles.size(); ++k) {
      // Only an explicit false spares a lake. When lakePreclude is shorter than lakeFiles, the
      // lakes beyond its end are excluded.
      if (k < s_.lakePreclude.size() && !s_.lakePreclude[k]) continue;
      const std::string& name = s_.lakeFiles[k];
      // A lake counts as a shapefile unless FltExists finds a raster of that name, whereas the
      // other lists ask for the shapefile first.
      if (!ReadArea(name, !FltExists(name), area, "Error reading lake shapefile " + name,
                    "Error reading lake grid ", "Error rasterizing lake poly")) {
        return false;
      }
      Exclude(area, outsideOrForced);
      DestroyGrid(area);
    }
    return true;
  }

  DEM_type& dem_;
  R4Grid_type& check_;
  FlowRunSettingsType& s_;
  float cellsize_ = 0.0f, cellArea_ = 0.0f, gmin_ = 0.0f;
  float reliefNodata_ = -9999.0f;
};

bool CandidateStep::BurnPolygons(PolyVectorType& polygons, I4Grid_type& area) {
  // The DEM serves as template, so the burned rows line up with the threshold rows that Exclude
  // compares them with.
  RasterizePoly(polygons, area, {.gridTemplate = &dem_});
  return polygons.status == 0 && area.status == 0;
}

}  // namespace

int32_t IdentifyCandidateSites(DEM_type& dem, R4Grid_type& checkGrid) {
  CandidateStep step(dem, checkGrid);
  return step.Run();
}

}  // namespace stormreach
