#include "dem/conditioning/search_points.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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
  const int32_t n = cell_walk::RoundToWhole(radius / static_cast<float>(marks.cellsize));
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
  const int32_t width = 2 * n + 1;
  std::vector<float> window(static_cast<size_t>(width) * static_cast<size_t>(width));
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
    const std::vector<float> plan = ExtractR4Window(dem.plan, c1, c2, r1, r2);
    if (dem.plan.status != 0) continue;
    std::vector<float> elev;
    if (above) {
      elev = ExtractR4Window(dem.elev, c1, c2, r1, r2);
      if (dem.elev.status != 0) continue;
    }
    // The window is indexed by offsets -n..n from the centre; positions off
    // the grid, and with lookAbove cells lower than the point, stay excluded.
    std::fill(window.begin(), window.end(), kExcluded);
    const int32_t blockWidth = c2 - c1 + 1;
    for (int32_t row = r1; row <= r2; ++row) {
      for (int32_t col = c1; col <= c2; ++col) {
        const size_t b = static_cast<size_t>((row - r1) * blockWidth + (col - c1));
        float v = plan[b];
        if (above && elev[b] < z) v = kExcluded;
        window[static_cast<size_t>((row - rr + n) * width + (col - c + n))] = v;
      }
    }
    float best = -std::numeric_limits<float>::infinity();
    int32_t bestDc = -n, bestDr = -n;
    for (int32_t dr = -n; dr <= n; ++dr) {
      for (int32_t dc = -n; dc <= n; ++dc) {
        const float v = window[static_cast<size_t>((dr + n) * width + (dc + n))];
        if (v > best) {
          best = v;
          bestDc = dc;
          bestDr = dr;
        }
      }
    }
    if (Mark(marks, c + bestDc, rr + bestDr)) ++count;
  }
  return 0;
}

}  // namespace stormreach
