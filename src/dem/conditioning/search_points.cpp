#include "dem/conditioning/search_points.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/ops/cell_walk.h"
#include "grid/point_interpolation.h"
#include "grid/window_access.h"

namespace stormreach {
namespace {

constexpr float kExcluded = -9999.0f;

bool InsideReferenceBox(const Grid_header& grid, double x, double y) {
  return x >= grid.x0 && x <= grid.xmax && y >= grid.y0 && y <= grid.ymax;
}

// Marks a cell; true only when the mark was written.
bool Mark(I1Grid_type& marks, int32_t col, int32_t row) {
  if (!IsInGrid(marks, col, row)) return false;
  SetI1CellColRow(marks, col, row, kInitiationForced);
  return marks.status == 0;
}

// The plan curvature and elevation grids the window search reads, loaded
// when missing; false after a failed read (the reader has reported it).
bool LoadWindowGrids(DEM_type& dem) {
  if (!hasDataR4(dem.elev)) {
    dem.GetElev();
    if (dem.status != 0 || !hasDataR4(dem.elev)) return false;
  }
  if (!hasDataR4(dem.plan)) {
    dem.GetPlan();
    if (dem.status != 0 || !hasDataR4(dem.plan)) return false;
  }
  return true;
}

}  // namespace

int32_t SearchAroundPoints(const PointVectorType& points, float radius, DEM_type& dem,
                           I1Grid_type& marks, int32_t& count, std::optional<bool> lookAbove) {
  const bool above = lookAbove.value_or(false);
  // A window wider than the grid's diagonal reaches no further cell, so the
  // half-width is capped there: a radius of any size (1e30 m included) then
  // searches the whole grid, and the offsets below stay in range.
  const double diagonal = std::ceil(std::hypot(static_cast<double>(marks.ncols), static_cast<double>(marks.nrows)));
  const int32_t n = std::min(cell_walk::RoundToWhole(radius / static_cast<float>(marks.cellsize)),
                             static_cast<int32_t>(std::max(1.0, diagonal)));
  const int64_t records = points.numRecords;

  if (n <= 0) {
    for (int64_t r = 1; r <= records; ++r) {
      double x = 0.0, y = 0.0;
      points.GetPointXY(r, x, y);
      if (!InsideReferenceBox(marks, x, y)) continue;
      int32_t col = 0, row = 0;
      marks.GetNearestColRow(x, y, col, row);
      if (Mark(marks, col, row)) ++count;
    }
    return 0;
  }

  if (!LoadWindowGrids(dem)) return -1;
  for (int64_t r = 1; r <= records; ++r) {
    double x = 0.0, y = 0.0;
    points.GetPointXY(r, x, y);
    const float z = ExtractR4ValueXY(dem.elev, x, y);
    if (z == 0.0f) continue;
    if (!InsideReferenceBox(marks, x, y)) continue;
    int32_t c = 0, rr = 0;
    marks.GetNearestColRow(x, y, c, rr);
    const int32_t c1 = std::max(c - n, 1), c2 = std::min(c + n, marks.ncols);
    const int32_t r1 = std::max(rr - n, 1), r2 = std::min(rr + n, marks.nrows);
    if (c1 > c2 || r1 > r2) continue;
    // Only the part of the window on the grid is read; positions off the
    // grid hold kExcluded, and the first of them in scan order stands for all.
    std::vector<float> plan, elev;
    try {
      plan = ExtractR4Window(dem.plan, c1, c2, r1, r2);
      if (above) elev = ExtractR4Window(dem.elev, c1, c2, r1, r2);
    } catch (const std::bad_alloc&) {
      Report({.code = 200, .calledFrom = "SearchAroundPoints in DEM_Module", .objectName = "search window"});
      return -1;
    }
    if (dem.plan.status != 0 || (above && dem.elev.status != 0)) continue;

    // The scan runs north to south, west to east, from (-n, -n); a value
    // wins only when strictly greater, so ties go to the earlier position.
    float best = -std::numeric_limits<float>::infinity();
    bool found = false;
    int32_t bestDc = -n, bestDr = -n;
    const int32_t blockWidth = c2 - c1 + 1;
    for (int32_t row = r1; row <= r2; ++row) {
      for (int32_t col = c1; col <= c2; ++col) {
        const size_t b = static_cast<size_t>(row - r1) * static_cast<size_t>(blockWidth) +
                         static_cast<size_t>(col - c1);
        float v = plan[b];
        if (above && elev[b] < z) v = kExcluded;
        if (v > best) {
          best = v;
          found = true;
          bestDc = col - c;
          bestDr = row - rr;
        }
      }
    }
    // The first off-grid position in scan order, when the window has one.
    std::optional<std::pair<int32_t, int32_t>> outside;  // (dr, dc)
    if (rr - n < 1 || c - n < 1) {
      outside = {{-n, -n}};
    } else if (c + n > marks.ncols) {
      outside = {{-n, c2 - c + 1}};
    } else if (rr + n > marks.nrows) {
      outside = {{r2 - rr + 1, -n}};
    }
    if (outside) {
      const bool outsideFirst = std::pair(outside->first, outside->second) < std::pair(bestDr, bestDc);
      if (!found || best < kExcluded || (best == kExcluded && outsideFirst)) {
        bestDr = outside->first;
        bestDc = outside->second;
      }
    }
    if (Mark(marks, c + bestDc, rr + bestDr)) ++count;
  }
  return 0;
}

}  // namespace stormreach
