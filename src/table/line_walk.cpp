#include "table/line_walk.h"

#include <algorithm>
#include <cmath>

#include "foundation/nearly_equal.h"

namespace stormreach {

LineClipBox GridClipBox(const Grid_header& grid) {
  return {grid.x0, grid.xmax + grid.cellsize, grid.y0, grid.ymax + grid.cellsize};
}

namespace {

// Whether the segment meets the box grown by `margin` on every side
// (Liang-Barsky: the part of the segment's parameter range within each pair
// of sides must not be empty).
bool SegmentMeetsBox(const LineClipBox& g, double margin, double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1, dy = y2 - y1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - (g.left - margin), (g.right + margin) - x1, y1 - (g.bottom - margin),
                       (g.top + margin) - y1};
  double t0 = 0.0, t1 = 1.0;
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
  }
  return t0 <= t1;
}

}  // namespace

bool ClipStep(const LineClipBox& g, double x1, double y1, double x2, double y2,
              ClippedStep& out, double axisTolerance) {
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return false;
  double minx = std::min(x1, x2), maxx = std::max(x1, x2);
  double miny = std::min(y1, y2), maxy = std::max(y1, y2);
  if (minx > g.right || maxx < g.left || miny > g.top || maxy < g.bottom) return false;
  // A step whose box overlaps the grid's but whose line passes beside it
  // would be cut at points off the grid, as far off as the step reaches:
  // it adds no cell. A miss by less than a hair of the box's size is left
  // to the cut below, which puts it on the corner it grazes.
  const double margin = 1e-9 * ((g.right - g.left) + (g.top - g.bottom));
  if (!SegmentMeetsBox(g, margin, x1, y1, x2, y2)) return false;
  if (minx < g.left || maxx > g.right || miny < g.bottom || maxy > g.top) {
    const double dx = x2 - x1, dy = y2 - y1;
    if (NearlyEqualR8(dx, 0.0, axisTolerance)) {
      miny = std::max(miny, g.bottom);
      maxy = std::min(maxy, g.top);
    } else if (NearlyEqualR8(dy, 0.0, axisTolerance)) {
      minx = std::max(minx, g.left);
      maxx = std::min(maxx, g.right);
    } else {
      // Each side in turn, along y = m x + b; a cut that lands beyond the
      // neighbouring side moves to that side instead.
      const double m = dy / dx, b = y1 - x1 * m;
      if (minx < g.left) {
        minx = g.left;
        if (m < 0) {
          maxy = m * g.left + b;
          if (maxy > g.top) { maxy = g.top; minx = (g.top - b) / m; }
        } else {
          miny = m * g.left + b;
          if (miny < g.bottom) { miny = g.bottom; minx = (g.bottom - b) / m; }
        }
      }
      if (maxx > g.right) {
        maxx = g.right;
        if (m < 0) {
          miny = m * g.right + b;
          if (miny < g.bottom) { miny = g.bottom; maxx = (g.bottom - b) / m; }
        } else {
          maxy = m * g.right + b;
          if (maxy > g.top) { maxy = g.top; maxx = (g.top - b) / m; }
        }
      }
      if (miny < g.bottom) {
        miny = g.bottom;
        if (m < 0) {
          maxx = (g.bottom - b) / m;
          if (maxx > g.right) { maxx = g.right; miny = m * g.right + b; }
        } else {
          minx = (g.bottom - b) / m;
          if (minx < g.left) { minx = g.left; miny = m * g.left + b; }
        }
      }
      if (maxy > g.top) {
        maxy = g.top;
        if (m < 0) {
          minx = (g.top - b) / m;
          if (minx < g.left) { minx = g.left; maxy = m * g.left + b; }
        } else {
          maxx = (g.top - b) / m;
          if (maxx > g.right) { maxx = g.right; maxy = m * g.right + b; }
        }
      }
    }
  }
  // The cut ends lie on the box, or within the axis tolerance of it along a
  // step taken as vertical or horizontal; rounding with coordinates far
  // larger than the box may carry them further, and the walk between them
  // must stay the size of the grid.
  const double pad = axisTolerance + margin;
  if (!std::isfinite(minx) || !std::isfinite(maxx) || !std::isfinite(miny) || !std::isfinite(maxy)) return false;
  minx = std::clamp(minx, g.left - pad, g.right + pad);
  maxx = std::clamp(maxx, g.left - pad, g.right + pad);
  miny = std::clamp(miny, g.bottom - pad, g.top + pad);
  maxy = std::clamp(maxy, g.bottom - pad, g.top + pad);
  out.x1 = x2 > x1 ? minx : maxx;
  out.x2 = x2 > x1 ? maxx : minx;
  out.y1 = y2 > y1 ? miny : maxy;
  out.y2 = y2 > y1 ? maxy : miny;
  return true;
}

LineCell WalkEndCell(const Grid_header& grid, double x, double y) {
  LineCell c;
  grid.GetColRow(x, y, c.col, c.row);
  if (c.col < 0) ++c.col;
  if (c.row < 0) ++c.row;
  return c;
}

bool WalkLineCells(LineCell a, LineCell b, std::vector<LineCell>& cells) {
  cells.clear();
  return WalkLineCells(a, b, [&cells](LineCell c) { cells.push_back(c); });
}

bool StepCells(const Grid_header& grid, double x1, double y1, double x2, double y2,
               std::vector<LineCell>& cells, bool inStepOrder) {
  cells.clear();
  ClippedStep s;
  if (!ClipStep(GridClipBox(grid), x1, y1, x2, y2, s)) return false;
  const bool exchanged =
      WalkLineCells(WalkEndCell(grid, s.x1, s.y1), WalkEndCell(grid, s.x2, s.y2), cells);
  if (inStepOrder && exchanged) std::reverse(cells.begin(), cells.end());
  return true;
}

}  // namespace stormreach
