#include "table/rasterize/polygon_geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace stormreach::polygon_geometry {

namespace {

// Fractions of a cell below this count as rounding noise, not area; heights
// in cells within it of a cell line count as on the line.
constexpr double kNoArea = 1e-9;
// Ends of an edge within this many cells of a cell line are put on it.
constexpr double kSnap = 0.001;

// Integral over p from pa to pb of clamp(q(p) - bottom, 0, height), q linear
// from qa to qb: the area below the line within a band of the given height.
double AreaBelow(double pa, double qa, double pb, double qb, double bottom, double height) {
  const double ua = qa - bottom, ub = qb - bottom, len = pb - pa;
  if (len <= 0.0) return 0.0;
  // Cut where the line crosses the band's bottom and top: within each piece
  // the clamped height is linear.
  double cuts[4] = {0.0, 0.0, 0.0, 1.0};
  int32_t n = 1;
  if (ua != ub) {
    for (const double level : {0.0, height}) {
      const double t = (level - ua) / (ub - ua);
      if (t > 0.0 && t < 1.0) cuts[n++] = t;
    }
  }
  if (n == 3 && cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
  cuts[n++] = 1.0;
  double area = 0.0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const double t0 = cuts[i], t1 = cuts[i + 1];
    if (t1 <= t0) continue;
    const double u0 = std::clamp(ua + (ub - ua) * t0, 0.0, height);
    const double u1 = std::clamp(ua + (ub - ua) * t1, 0.0, height);
    area += (t1 - t0) * len * (u0 + u1) / 2.0;
  }
  return area;
}

// floor(q) as a cell index in 64 bits, held within +-2^40 so that a vertex
// far off the grid (or a coordinate that is not a number, taken as far
// below) never overflows a conversion; callers clamp it to their range
// before narrowing.
int64_t FloorIndex(double q) {
  constexpr double kFar = 1099511627776.0;  // 2^40
  if (!(q > -kFar)) return -static_cast<int64_t>(kFar);
  if (q > kFar) return static_cast<int64_t>(kFar);
  return static_cast<int64_t>(std::floor(q));
}

int32_t Narrow(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(std::clamp(v, lo, hi)); }

}  // namespace

double NearestLatticeLine(double c, double origin, double cellsize) {
  return origin + cellsize * std::round((c - origin) / cellsize);
}

double CellPosition(double c, double origin, double cellsize) {
  const double u = (c - origin) / cellsize;
  const double line = std::round(u);
  return std::abs(u - line) < kSnap ? line : u;
}

void EdgeCells(const Grid_header& grid, double x1, double y1, double x2, double y2,
               std::vector<LineCell>& cells) {
  cells.clear();
  if (x1 == x2 && y1 == y2) return;
  const double cs = grid.cellsize;
  ClippedStep s;
  if (!ClipStep(GridClipBox(grid), x1, y1, x2, y2, s, kSnap * cs)) return;
  // The walk runs in cells from the grid's corner, with ends near a cell
  // line put exactly on it. A vertex a caller put on a line carries the
  // round-off of its map coordinate, half a unit in the last place of the
  // coordinate: at a northing of 5e6 m that is 5e-9 of a 0.1 m cell, and it
  // grows with the coordinates' size and shrinks with the cell size. Snapped
  // to a whole cell number, the vertex lies on the line exactly whatever the
  // grid's position, and what remains is the round-off of small numbers
  // (cell positions within the grid), far below kNoArea. A tolerance grown
  // with the coordinates instead would have to guess how a caller computed
  // them, and would blur slivers at the size of the tolerance.
  const double u1 = CellPosition(s.x1, grid.x0, cs), u2 = CellPosition(s.x2, grid.x0, cs);
  const double v1 = CellPosition(s.y1, grid.y0, cs), v2 = CellPosition(s.y2, grid.y0, cs);
  // Walk frame: p along the longer axis, q across it.
  const bool steep = std::abs(u2 - u1) < std::abs(v2 - v1);
  double p1 = steep ? v1 : u1, q1 = steep ? u1 : v1;
  double p2 = steep ? v2 : u2, q2 = steep ? u2 : v2;
  const int32_t pCells = steep ? grid.nrows : grid.ncols, qCells = steep ? grid.ncols : grid.nrows;
  const bool reversed = p2 < p1;
  if (reversed) {
    std::swap(p1, p2);
    std::swap(q1, q2);
  }
  if (p2 == p1) return;
  const double m = (q2 - q1) / (p2 - p1);
  // The right-hand side of travel: below for a flat edge going east, and for
  // a steep edge going south (q is x, so "below" is west).
  const bool innerBelow = steep == reversed;
  const auto toCell = [&](int32_t k, int32_t j) {
    return steep ? LineCell{j + 1, grid.nrows - k} : LineCell{k + 1, grid.nrows - j};
  };
  const int32_t kFirst = Narrow(FloorIndex(p1), 0, pCells);
  const int32_t kLast = Narrow(FloorIndex(p2), -1, pCells - 1);
  for (int32_t k = kFirst; k <= kLast; ++k) {
    const double pa = std::max(p1, static_cast<double>(k)), pb = std::min(p2, k + 1.0);
    if (pb <= pa) continue;
    const double qa = pa == p1 ? q1 : q1 + m * (pa - p1);
    const double qb = pb == p2 ? q2 : q1 + m * (pb - p1);
    const double lo = std::min(qa, qb), hi = std::max(qa, qb);
    // The rows of cells the edge passes through in this column. A stretch
    // spanning less than twice kNoArea with a cell line within kNoArea of it
    // runs along that line (its height is a rounding above or below it, or
    // crosses it by a rounding): both cells beside the line are taken, and
    // those with area on the inner side are listed. Any other stretch is
    // shrunk by kNoArea at both ends: a sloping edge that only reaches a line
    // at the end of its stretch touches the cell beyond at a point and
    // passes it by.
    const double line = std::round((lo + hi) / 2.0);
    const bool alongLine = hi - lo < 2.0 * kNoArea && lo - kNoArea <= line && line <= hi + kNoArea;
    const int64_t jlo = alongLine ? FloorIndex(line) - 1 : FloorIndex(lo + kNoArea);
    const int64_t jhi = alongLine ? FloorIndex(line) : FloorIndex(hi - kNoArea);
    const int32_t from = Narrow(jlo, 0, qCells), to = Narrow(jhi, -1, qCells - 1);
    const double width = pb - pa;
    for (int32_t i = 0; i <= to - from; ++i) {
      const int32_t j = m >= 0 ? from + i : to - i;  // in the order the edge meets them
      const double below = AreaBelow(pa, qa, pb, qb, j, 1.0);
      const double inner = innerBelow ? below : width - below;
      if (inner <= kNoArea) continue;
      const LineCell c = toCell(k, j);
      if (cells.empty() || !(cells.back() == c)) cells.push_back(c);
    }
  }
  if (reversed) std::reverse(cells.begin(), cells.end());
}

CellCoverage::CellCoverage(const Grid_header& grid, const std::vector<double>& x,
                           const std::vector<double>& y, const std::vector<int32_t>& ringStarts,
                           int32_t firstCol, int32_t lastCol)
    : nrows_(grid.nrows), firstCol_(firstCol) {
  byColumn_.resize(static_cast<size_t>(std::max(lastCol - firstCol + 1, 0)));
  const size_t n = std::min(x.size(), y.size());
  const auto cellsAt = [&](size_t v) {
    return std::pair{CellPosition(x[v], grid.x0, grid.cellsize), CellPosition(y[v], grid.y0, grid.cellsize)};
  };
  for (size_t r = 0; r < ringStarts.size(); ++r) {
    const size_t first = static_cast<size_t>(std::max(ringStarts[r], 0));
    const size_t end = r + 1 < ringStarts.size() ? static_cast<size_t>(ringStarts[r + 1]) : n;
    for (size_t v = first; v + 1 < std::min(end, n); ++v) {
      const auto [x1, y1] = cellsAt(v);
      const auto [x2, y2] = cellsAt(v + 1);
      if (x1 == x2) continue;  // a vertical edge bounds no area in its column
      if (!std::isfinite(x1) || !std::isfinite(x2) || !std::isfinite(y1) || !std::isfinite(y2)) continue;
      const int64_t ca = std::max<int64_t>(FloorIndex(std::min(x1, x2)) + 1, firstCol);
      const int64_t cb = std::min<int64_t>(FloorIndex(std::max(x1, x2)) + 1, lastCol);
      if (ca > cb) continue;
      const int32_t e = static_cast<int32_t>(edges_.size());
      edges_.push_back({x1, y1, x2, y2});
      for (int64_t c = ca; c <= cb; ++c) byColumn_[static_cast<size_t>(c - firstCol)].push_back(e);
    }
  }
}

double CellCoverage::Fraction(int32_t col, int32_t row) const {
  const size_t slot = static_cast<size_t>(col - firstCol_);
  if (col < firstCol_ || slot >= byColumn_.size()) return 0.0;
  const double left = col - 1.0, right = col, bottom = nrows_ - row;
  double sum = 0.0;
  for (const int32_t e : byColumn_[slot]) {
    const Edge& g = edges_[static_cast<size_t>(e)];
    const double xa = std::max(left, std::min(g.x1, g.x2)), xb = std::min(right, std::max(g.x1, g.x2));
    if (xb <= xa) continue;
    const double slope = (g.y2 - g.y1) / (g.x2 - g.x1);
    const double area =
        AreaBelow(xa, g.y1 + slope * (xa - g.x1), xb, g.y1 + slope * (xb - g.x1), bottom, 1.0);
    if (!std::isfinite(area)) continue;  // an edge from near the limits of the doubles
    sum += g.x2 > g.x1 ? area : -area;  // going east the polygon lies below the edge
  }
  return std::clamp(sum, 0.0, 1.0);
}

bool CellCoverage::CentreInside(int32_t col, int32_t row) const {
  const size_t slot = static_cast<size_t>(col - firstCol_);
  if (col < firstCol_ || slot >= byColumn_.size()) return false;
  const double xc = col - 0.5, yc = nrows_ - row + 0.5;
  // Edges crossing the vertical line through the centre above it; each end
  // of an edge is taken on one side only (west end in, east end out), so a
  // ring passing through a vertex on that line counts there once.
  int32_t winding = 0;
  for (const int32_t e : byColumn_[slot]) {
    const Edge& g = edges_[static_cast<size_t>(e)];
    if (!(std::min(g.x1, g.x2) <= xc && xc < std::max(g.x1, g.x2))) continue;
    const double y = g.y1 + (g.y2 - g.y1) * ((xc - g.x1) / (g.x2 - g.x1));
    if (y > yc) winding += g.x2 > g.x1 ? 1 : -1;  // going east the polygon lies below the edge
  }
  return winding > 0;
}

double SignedRingArea(const std::vector<double>& x, const std::vector<double>& y,
                      const std::vector<int32_t>& ringStarts) {
  const size_t n = std::min(x.size(), y.size());
  double sum = 0.0;
  for (size_t r = 0; r < ringStarts.size(); ++r) {
    const size_t first = static_cast<size_t>(std::max(ringStarts[r], 0));
    const size_t end = std::min(r + 1 < ringStarts.size() ? static_cast<size_t>(ringStarts[r + 1]) : n, n);
    for (size_t v = first; v + 1 < end; ++v) sum += (x[v + 1] - x[v]) * (y[v + 1] + y[v]);
  }
  return sum;
}

}  // namespace stormreach::polygon_geometry
