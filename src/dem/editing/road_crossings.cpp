/*
 * Fits two surfaces at each crossing point and lowers the terrain toward the second. The first
 * filter pass gives every window cell's residual from the local trend; the cells well below it
 * become weights for a second pass, whose plane is the target for LowerToward. Residuals, ditch
 * weights, fitted surface and transition weights share one layout over offsets -n..n, so the same
 * index means the same cell in each. Edits go straight into dem.elev, so a point whose window
 * overlaps an earlier one works on already lowered cells and the order of points matters. The
 * filter must be set up before the first point, because it supplies n.
 */
#include "dem/editing/road_crossings.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "dem/conditioning/run_settings.h"
#include "dem/editing/check_raster.h"
#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "grid/cell_access.h"
#include "grid/ops/wd_mean_filter.h"
#include "grid/window_access.h"
#include "grid/io/flt_write.h"
#include "table/shapefile.h"
#include "table/vectors.h"

namespace stormreach {

namespace {

constexpr float kNoResult = -9999.0f;  // the filter's "nothing computed here"

// Half-width in cells: nearest whole number (halves away from zero), at
// least 1 (a value below 2 gives 1).
int32_t HalfWidth(float radius, double cellsize) {
  const double r = std::round(static_cast<double>(radius) / cellsize);
  // Written as a negated comparison so that a NaN ratio also gives 1. A radius of 7 on 2-unit
  // cells gives 3.5, which rounds to 4.
  if (!(r >= 2.0)) return 1;
  // The cap comes before the cast, since converting a double outside the int32_t range is
  // undefined.
  return r >= 1e6 ? 1000000 : static_cast<int32_t>(r);
}

// Index arithmetic for a window of half-width n stored row by row with i fastest. For n = 2 the
// side is 5, offset (-2, -2) is element 0 and the centre is 2 * 5 + 2 = 12.
struct Square {
  int32_t n;
  int32_t side() const { return 2 * n + 1; }
  size_t size() const { return static_cast<size_t>(side()) * static_cast<size_t>(side()); }
  size_t at(int32_t i, int32_t j) const {
    return static_cast<size_t>(j + n) * static_cast<size_t>(side()) + static_cast<size_t>(i + n);
  }
};

// Points exactly on a border count as inside; a NaN coordinate fails the comparisons and counts as
// outside.
bool WithinExtent(const Grid_header& g, double x, double y) {
  return x >= g.x0 && x <= g.xmax && y >= g.y0 && y <= g.ymax;
}

// The fitted ditch surface as elevations over offsets -n..n, from the second
// fit. False when the crossing is to be left alone: the ditch cells fix no
// plane (the solver found the system singular).
bool DitchSurface(double x, double y, R4Grid_type& elev, std::span<float> ditchWeights,
                  std::span<float> z) {
  float mean = 0.0f;
  WDMeanAtPoint(x, y, elev, {.fittedOut = z, .meanOut = &mean, .cellFactor = ditchWeights});
  if (z[0] == kNoResult) {
    // No plane: either every ditch cell has one elevation (the surface is
    // then that level) or the cells fix none; only the first is usable.
    const FilterWindowArrays& a = *FilterArrays();
    // The half-width and fit weights are read back from the filter's own arrays, so this must
    // follow the filter call above.
    const int32_t n = a.halfWidth;
    int32_t col = 0, row = 0;
    elev.GetColRow(x, y, col, row);
    bool level = true;
    for (int32_t j = -n; j <= n && level; ++j) {
      for (int32_t i = -n; i <= n && level; ++i) {
        if (ditchWeights[a.at(i, j)] > 0.0f && a.fitWeight[a.at(i, j)] > 0.0) {
          const float v = ExtractR4ValueColRow(elev, col + i, row + j);
          if (v > 0.0f && v != mean) level = false;
        }
      }
    }
    // Ditch cells at differing heights with no solvable plane leave the terrain untouched. If they
    // all stand at 12.5, the zero fill plus the mean below gives a flat target of 12.5.
    if (!level) return false;
    std::fill(z.begin(), z.end(), 0.0f);
  }
  // The fit is relative to the mean, so adding the mean turns it into elevations that can be
  // compared with the DEM.
  for (float& v : z) v += mean;
  return true;
}

// Lowers the window around (col, row) toward the surface z with weights T;
// cells without data and cells with T <= 0 keep their elevation.
void LowerToward(R4Grid_type& elev, int32_t col, int32_t row, const Square& sq,
                 std::span<const float> transition, std::span<const float> z) {
  const int32_t n = sq.n;
  // Clipping to the 1-based grid moves only the window's ends; offsets are still taken from (col,
  // row). With col = 2 and n = 5, c1 is 1 and the first offset is -1, not -5.
  const int32_t c1 = std::max(col - n, 1), c2 = std::min(elev.ncols, col + n);
  const int32_t r1 = std::max(row - n, 1), r2 = std::min(elev.nrows, row + n);
  std::vector<float> window = ExtractR4Window(elev, c1, c2, r1, r2);
  const float nodata = GetNodataR4(elev);
  const int64_t width = static_cast<int64_t>(c2) - c1 + 1;
  auto cell = [&](int32_t c, int32_t r) -> float& {
    return window[static_cast<size_t>((r - r1) * width + (c - c1))];
  };
  // The floor is the lowest data cell of the disc: a nodata cell must not
  // let every other cell of the disc fall to the floor of the data range.
  float floor = 0.0f;
  // Tells whether floor holds a real elevation yet; its starting 0 must not take part in the
  // minimum.
  bool anyData = false;
  for (int32_t r = r1; r <= r2; ++r) {
    for (int32_t c = c1; c <= c2; ++c) {
      const float e = cell(c, r);
      if (transition[sq.at(c - col, r - row)] > 0.0f && e != nodata) {
        floor = anyData ? std::min(floor, e) : e;
        anyData = true;
      }
    }
  }
  if (!anyData) return;
  for (int32_t r = r1; r <= r2; ++r) {
    for (int32_t c = c1; c <= c2; ++c) {
      const size_t k = sq.at(c - col, r - row);
      float& e = cell(c, r);
      if (!(transition[k] > 0.0f) || e == nodata) continue;
      // With e = 105, z = 100 and weight 0.5 the cell goes to 102.5; with z = 110 the outer min
      // keeps 105. The floor was taken over these same cells before any edit, so it is at most e
      // and the max below cannot raise a cell.
      const float test = std::min(e + (z[k] - e) * transition[k], e);
      e = std::max(test, floor);
    }
  }
  setWindowR4(elev, c1, c2, r1, r2, window);
}

void WriteCheckRaster(DEM_type& dem) {
  const std::string name = CheckRasterName(dem, "crossingChk");
  if (name.empty()) return;
  WritefltR4(dem.elev, name);
  if (dem.elev.status == 0) {
    WriteFreeLine(kScreenUnit, "Created " + name + " .flt file");
  } else {
    Report("SmoothRoadCrossings", "DEM%elev%writeFlt failed");
  }
}

}  // namespace

std::vector<float> CrossingTransition(int32_t n, int32_t ni, double cellsize, float inner,
                                      float outer) {
  const Square sq{n};
  std::vector<float> t(sq.size(), 0.0f);
  for (int32_t j = -n; j <= n; ++j) {
    for (int32_t i = -n; i <= n; ++i) {
      // Squared whole-cell distances decide the zones, so a cell exactly ni or n cells away
      // belongs to the inner zone or the fading ring without rounding doubt.
      const int32_t d2 = i * i + j * j;
      if (d2 <= ni * ni) {
        t[sq.at(i, j)] = 1.0f;
      } else if (d2 <= n * n) {
        const float d = static_cast<float>(static_cast<double>(std::sqrt(static_cast<float>(d2))) * cellsize);
        // With 2 m cells, inner 4 and outer 10, offset (3, 0) lies 6 m away and gets 1 - 2/6 =
        // 0.67; offset (3, 4) lies 10 m away and gets 0.
        t[sq.at(i, j)] = 1.0f - (d - inner) / (outer - inner);
      }
    }
  }
  return t;
}

std::vector<float> SelectDitchCells(std::span<const float> residuals, int32_t n, int32_t nd) {
  const Square sq{n};
  std::vector<float> ditch(sq.size(), 0.0f);
  for (int32_t j = -n; j <= n; ++j) {
    for (int32_t i = -n; i <= n; ++i) {
      const float r = residuals[sq.at(i, j)];
      // Cells the filter could not compute are no candidates, and they do not disqualify a
      // neighbour either, because only a residual of exactly 0 does that below.
      if (!(r > kNoResult && r < 0.0f)) continue;
      bool touchesPlane = false;
      for (int32_t jj = std::max(-n, j - nd); jj <= std::min(n, j + nd) && !touchesPlane; ++jj) {
        for (int32_t ii = std::max(-n, i - nd); ii <= std::min(n, i + nd); ++ii) {
          const int32_t di = ii - i, dj = jj - j;
          // The exact test against 0 relies on the caller's clamp. With nd = 1 the disc is the
          // cell and its four edge neighbours.
          if (di * di + dj * dj <= nd * nd && residuals[sq.at(ii, jj)] == 0.0f) {
            touchesPlane = true;
            break;
          }
        }
      }
      if (!touchesPlane) ditch[sq.at(i, j)] = 1.0f;
    }
  }
  return ditch;
}

void SmoothRoadCrossings(DEM_type& dem, bool debug) {
  const FlowRunSettingsType& s = FlowRunSettings();
  const std::string file = TrimRight(s.roadCrossingFile);
  WriteMessage("Smoothing road crossings");
  WriteMessage("Reading crossing-point shapefile " + file);
  PointVectorType points;
  ReadPointShapefile(points, file);
  if (points.status != 0 || points.NumRecords() == 0) {
    StopWithReport({.custom1 = "ReadPointShapefile failed for " + file, .abort = true});
  }

  WriteFreeLine(kScreenUnit, "Initiating smoothing grids");
  const double cellsize = dem.elev.cellsize;
  // Arrays left by an earlier use of the filter would keep their own radius.
  ReleaseFilterArrays();
  int32_t n = 0;
  Init_WD_mean(cellsize, {.radius = s.roadCrossingOuterRadius, .halfWidthOut = &n, .alphaFit = 2,
                          .alphaMean = 0});
  if (FilterArrays() == nullptr) StopWithReport({.custom1 = "init_WD_mean failed", .abort = true});
  const int32_t ni = HalfWidth(s.roadCrossingInnerRadius, cellsize);
  // Compared in cells because radii that differ in metres can round to the same count, which would
  // leave no ring to fade over.
  if (ni >= n) {
    StopWithReport({.custom1 = "Inner radius must be less than outer radius", .abort = true});
  }
  const int32_t nd = HalfWidth(s.roadCrossingDitchRadius, cellsize);
  const Square sq{n};
  const std::vector<float> transition =
      CrossingTransition(n, ni, cellsize, s.roadCrossingInnerRadius, s.roadCrossingOuterRadius);
  std::vector<float> dif(sq.size()), z(sq.size());

  int32_t within = 0, processed = 0;
  for (int64_t k = 1; k <= points.NumRecords(); ++k) {
    const double x = points.Point(k).x, y = points.Point(k).y;
    if (!WithinExtent(dem.elev, x, y)) continue;
    ++within;
    WDMeanAtPoint(x, y, dem.elev, {.residualOut = dif});
    // A window whose largest residual is still the no-result value has no trend to compare with.
    if (!(*std::max_element(dif.begin(), dif.end()) > kNoResult)) continue;
    // Everything at or above the trend becomes exactly 0, the mark SelectDitchCells looks for;
    // no-result cells are negative and stay as they are.
    for (float& r : dif) r = r >= 0.0f ? 0.0f : r;
    std::vector<float> ditch = SelectDitchCells(dif, n, nd);
    float count = 0.0f;
    for (float w : ditch) count += w;
    // A plane has three unknowns, so at least four ditch cells leave one more than it needs.
    if (std::trunc(count) < 4.0f) continue;
    if (!DitchSurface(x, y, dem.elev, ditch, z)) continue;
    int32_t col = 0, row = 0;
    dem.elev.GetColRow(x, y, col, row);
    LowerToward(dem.elev, col, row, sq, transition, z);
    ++processed;
  }

  WriteMessage("Number of points        : " + std::to_string(points.NumRecords()));
  WriteMessage("Points within DEM extent: " + std::to_string(within));
  WriteMessage("Points processed        : " + std::to_string(processed));
  if (debug) WriteCheckRaster(dem);
}

}  // namespace stormreach
