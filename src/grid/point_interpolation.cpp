#include "grid/point_interpolation.h"

#include <algorithm>
#include <cmath>

#include "foundation/nearly_equal.h"
#include "grid/cell_access.h"

namespace stormreach {

namespace {

bool gAbsoluteValues = false;  // remembered between calls of ExtractR4ValueXY

// GetColRow answers ncols + 1 / nrows + 1 / -1 only on the extent's east and north edges.
void PullEdgeCellsIn(const Grid_header& g, int32_t& col, int32_t& row) {
  if (col == -1) col = 1;
  if (col == g.ncols + 1) col = g.ncols;
  if (row == -1) row = 1;
  if (row == g.nrows + 1) row = g.nrows;
}

bool OnReferencePoint(double x, double y, double xc, double yc) {
  return NearlyEqualR8(x - xc, 0.0, 1e-8) && NearlyEqualR8(y - yc, 0.0, 1e-8);
}

using point_interpolation::Bilinear;

}  // namespace

bool ExtractR4AbsoluteSetting() { return gAbsoluteValues; }
void ResetExtractR4AbsoluteSetting() { gAbsoluteValues = false; }

float ExtractR4ValueXY(R4Grid_type& g, double x, double y, const ExtractR4ValueXYOptions& o) {
  const float nd = GetNodataR4(g);
  if (x < g.x0 || x > g.xmax + g.dx || y < g.y0 || y > g.ymax + g.dy) return nd;
  if (g.onDisk && !g.cellAccess()) g.SetCellAccess();

  bool interp = o.interpolate.value_or(true);
  if (o.noInterpolation.value_or(false)) {
    if (o.interpolate.value_or(false)) return nd;
    interp = false;
  }
  const bool nearest = o.nearest.value_or(false);
  if (nearest) interp = false;
  if (o.absoluteValues) gAbsoluteValues = *o.absoluteValues;

  int32_t col = 0, row = 0;
  if (nearest) g.GetNearestColRow(x, y, col, row);
  else g.GetColRow(x, y, col, row);
  PullEdgeCellsIn(g, col, row);

  auto finish = [&](float r) {
    if (r != r) r = GetNodataR4(g);
    return gAbsoluteValues ? std::fabs(r) : r;
  };
  if (!interp) return finish(ExtractR4ValueColRow(g, col, row));

  double xc = 0.0, yc = 0.0;
  g.GetXY(col, row, xc, yc);
  if (OnReferencePoint(x, y, xc, yc) || col == 1 || col == g.ncols || row == 1 ||
      row == g.nrows) {
    return finish(ExtractR4ValueColRow(g, col, row));
  }

  // The corners are read as stored, so that a grid in a scratch file answers
  // as the same grid in memory: a NaN corner gives nodata at once.
  float c[4];
  const int32_t cols[4] = {col, col + 1, col, col + 1};
  const int32_t rows[4] = {row, row, row - 1, row - 1};
  for (int n = 0; n < 4; ++n) {
    c[n] = StoredR4Value(g, cols[n], rows[n]);
    if (c[n] != c[n]) return nd;
  }
  if (gAbsoluteValues) {
    for (float& v : c) v = std::fabs(v);
  }
  const double fx = (x - xc) / g.dx;
  const double fy = (y - yc) / g.dy;
  const float lowest = std::min({c[0], c[1], c[2], c[3]});
  if (lowest > nd) {
    return finish(static_cast<float>(Bilinear(c[0], c[1], c[2], c[3], fx, fy)));
  }
  if (o.nodataAsZero.value_or(false)) {
    const float highest = std::max({c[0], c[1], c[2], c[3]});
    if (highest <= nd) return nd;
    for (float& v : c) {
      if (v == nd) v = 0.0f;
    }
    return finish(static_cast<float>(Bilinear(c[0], c[1], c[2], c[3], fx, fy)));
  }
  // A corner below the nodata is missing too: never returned as a value.
  return c[0] > nd ? c[0] : nd;
}

namespace {

// One axis of a point's place: v on an axis starting at `low`, with cells of
// `step` up to `high` + `step`, `count` of them; `cell` is the cell v falls
// in (-1 or count + 1 just outside), `centreOf` a cell's centre coordinate.
template <class CentreOf>
BilinearAxis AxisAt(double v, double low, double high, double step, int32_t count, int32_t cell,
                    CentreOf centreOf) {
  BilinearAxis a;
  a.inside = !(v < low || v > high + step);
  a.cell = cell;
  if (a.cell == -1) a.cell = 1;
  if (a.cell == count + 1) a.cell = count;
  const double centre = centreOf(a.cell);
  a.onReference = NearlyEqualR8(v - centre, 0.0, 1e-8);
  a.edge = a.cell == 1 || a.cell == count;
  a.fraction = (v - centre) / step;
  return a;
}

}  // namespace

BilinearAxis ColumnAxis(const Grid_header& g, double x) {
  return AxisAt(x, g.x0, g.xmax, g.dx, g.ncols, g.ColumnOf(x),
                [&g](int32_t col) { return g.ColumnX(col); });
}

BilinearAxis RowAxis(const Grid_header& g, double y) {
  return AxisAt(y, g.y0, g.ymax, g.dy, g.nrows, g.RowOf(y),
                [&g](int32_t row) { return g.RowY(row); });
}

double ExtractR8ValueXY(R8Grid_type& g, double x, double y, const ExtractR8ValueXYOptions& o) {
  const double nd = GetNodataR8(g);
  if (x < g.x0 || x > g.xmax || y < g.y0 || y > g.ymax) return nd;
  if (g.onDisk && !g.cellAccess()) g.SetCellAccess();

  bool interp = o.interpolate.value_or(true);
  if (o.noInterpolation.value_or(false)) {
    if (o.interpolate.value_or(false)) return nd;
    interp = false;
  }
  int32_t col = 0, row = 0;
  g.GetColRow(x, y, col, row);
  PullEdgeCellsIn(g, col, row);
  if (!interp) return extractR8ValueColRow(g, col, row);

  double xc = 0.0, yc = 0.0;
  g.GetXY(col, row, xc, yc);
  if (OnReferencePoint(x, y, xc, yc)) return extractR8ValueColRow(g, col, row);

  // A corner beyond the grid (on the box's east or north line) reads as nodata.
  const double c1 = extractR8ValueColRow(g, col, row);
  const double c2 = extractR8ValueColRow(g, col + 1, row);
  const double c3 = extractR8ValueColRow(g, col, row - 1);
  const double c4 = extractR8ValueColRow(g, col + 1, row - 1);
  if (std::min({c1, c2, c3, c4}) > nd) {
    return Bilinear(c1, c2, c3, c4, (x - xc) / g.dx, (y - yc) / g.dy);
  }
  return c1 > nd ? c1 : nd;
}

}  // namespace stormreach
