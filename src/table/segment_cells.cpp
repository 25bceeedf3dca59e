// Grid cells of line segments: the per-vertex cells kept in a segment, and
// the chain of cells a segment's parts cross, clipped to the grid and listed
// along the line with each shared cell once.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/messages.h"
#include "foundation/nearly_equal.h"
#include "table/vectors.h"

namespace stormreach {

void initializeSegment(LineVectorType& lines, int32_t r, int32_t n) {
  static const std::string kSource = "initializeSegment in DataTableModule";
  lines.status = -1;
  if (!lines.HasSegment(r)) {
    Report({.code = 1000, .calledFrom = kSource, .custom1 = "Segment number outside range"});
    return;
  }
  SegmentType& s = lines.Segment(r);
  const std::string name = "segment(" + std::to_string(r) + ")%";
  if (!s.col.empty()) {
    Report({.code = 200, .calledFrom = kSource, .objectName = name + "col"});
    return;
  }
  if (!s.row.empty()) {
    Report({.code = 200, .calledFrom = kSource, .objectName = name + "row"});
    return;
  }
  s.col.assign(static_cast<size_t>(std::max(n, 0)), 0);
  s.row.assign(static_cast<size_t>(std::max(n, 0)), 0);
  lines.status = 0;
}

void LineVectorType::setColRow(int64_t r, int32_t v, int32_t col, int32_t row) {
  static const std::string kSource = "setColRow in DataTableModule";
  status = -1;
  const auto refuse = [](const char* text) { Report({.code = 1000, .calledFrom = kSource, .custom1 = text}); };
  if (!ValidRecord(r)) return refuse("iseg out of range");
  if (!HasSegment(r)) return refuse("segment has not been allocated");
  SegmentType& s = Segment(r);
  if (s.col.empty()) {
    if (s.x.empty()) return refuse("col and row arrays have not been allocated");
    s.col.assign(s.x.size(), 0);
    s.row.assign(s.x.size(), 0);
  }
  if (v < 1 || v > static_cast<int32_t>(s.col.size()) || v > static_cast<int32_t>(s.row.size())) {
    return refuse("array index out of range");
  }
  s.col[static_cast<size_t>(v - 1)] = col;
  s.row[static_cast<size_t>(v - 1)] = row;
  status = 0;
}

void LineVectorType::ColsRows(int64_t r, std::vector<int32_t>& cols, std::vector<int32_t>& rows) const {
  cols.clear();
  rows.clear();
  if (!HasSegment(r)) return;
  cols = Segment(r).col;
  rows = Segment(r).row;
}

void LineVectorType::EndCells(int64_t r, int32_t& col1, int32_t& row1, int32_t& col2, int32_t& row2) const {
  col1 = row1 = col2 = row2 = -1;
  if (!HasSegment(r)) return;
  const SegmentType& s = Segment(r);
  if (s.col.empty() || s.row.size() < s.col.size()) return;
  col1 = s.col.back();
  row1 = s.row[s.col.size() - 1];
  col2 = s.col.front();
  row2 = s.row.front();
}

namespace {

struct Cell {
  int32_t col, row;
  bool operator==(const Cell&) const = default;
};

struct GridBox {
  double left, right, bottom, top;
};

// Clips the step A-B to the box; false when it lies wholly outside.
bool ClipStep(const GridBox& g, double xa, double ya, double xb, double yb, double& ax, double& ay,
              double& bx, double& by) {
  double minx = std::min(xa, xb), maxx = std::max(xa, xb);
  double miny = std::min(ya, yb), maxy = std::max(ya, yb);
  if (minx > g.right || maxx < g.left || miny > g.top || maxy < g.bottom) return false;
  if (minx < g.left || maxx > g.right || miny < g.bottom || maxy > g.top) {
    const double dx = xb - xa, dy = yb - ya;
    if (NearlyEqualR8(dx, 0.0, 0.005)) {
      miny = std::max(miny, g.bottom);
      maxy = std::min(maxy, g.top);
    } else if (NearlyEqualR8(dy, 0.0, 0.005)) {
      minx = std::max(minx, g.left);
      maxx = std::min(maxx, g.right);
    } else {
      const double P = dy / dx, U = ya - xa * P;
      if (minx < g.left) {
        minx = g.left;
        if (P < 0) {
          maxy = P * g.left + U;
          if (maxy > g.top) { maxy = g.top; minx = (g.top - U) / P; }
        } else {
          miny = P * g.left + U;
          if (miny < g.bottom) { miny = g.bottom; minx = (g.bottom - U) / P; }
        }
      }
      if (maxx > g.right) {
        maxx = g.right;
        if (P < 0) {
          miny = P * g.right + U;
          if (miny < g.bottom) { miny = g.bottom; maxx = (g.bottom - U) / P; }
        } else {
          maxy = P * g.right + U;
          if (maxy > g.top) { maxy = g.top; maxx = (g.top - U) / P; }
        }
      }
      if (miny < g.bottom) {
        miny = g.bottom;
        if (P < 0) {
          maxx = (g.bottom - U) / P;
          if (maxx > g.right) { maxx = g.right; miny = P * g.right + U; }
        } else {
          minx = (g.bottom - U) / P;
          if (minx < g.left) { minx = g.left; miny = P * g.left + U; }
        }
      }
      if (maxy > g.top) {
        maxy = g.top;
        if (P < 0) {
          minx = (g.top - U) / P;
          if (minx < g.left) { minx = g.left; maxy = P * g.left + U; }
        } else {
          maxx = (g.top - U) / P;
          if (maxx > g.right) { maxx = g.right; maxy = P * g.right + U; }
        }
      }
    }
  }
  ax = xb > xa ? minx : maxx;
  bx = xb > xa ? maxx : minx;
  ay = yb > ya ? miny : maxy;
  by = yb > ya ? maxy : miny;
  return true;
}

Cell CellOf(const Grid_header& grid, double x, double y) {
  Cell c{0, 0};
  grid.GetColRow(x, y, c.col, c.row);
  if (c.col < 0) ++c.col;  // no gap at the edge: the first column outside is 0
  if (c.row < 0) ++c.row;
  return c;
}

// Bresenham walk from a to b, in increasing walking coordinate.
void Walk(Cell a, Cell b, std::vector<Cell>& step) {
  step.clear();
  const bool steep = std::abs(b.row - a.row) > std::abs(b.col - a.col);
  int32_t w1 = steep ? a.row : a.col, o1 = steep ? a.col : a.row;
  int32_t w2 = steep ? b.row : b.col, o2 = steep ? b.col : b.row;
  if (w1 > w2) {
    std::swap(w1, w2);
    std::swap(o1, o2);
  }
  const int32_t d = w2 - w1, e = std::abs(o2 - o1), s = o1 < o2 ? 1 : -1;
  int32_t error = d / 2, o = o1;
  for (int32_t w = w1; w <= w2; ++w) {
    step.push_back(steep ? Cell{o, w} : Cell{w, o});
    error -= e;
    if (error < 0) {
      o += s;
      error += d;
    }
  }
}

}  // namespace

std::optional<std::pair<std::vector<int32_t>, std::vector<int32_t>>> LineVectorType::GetSegmentCells(
    int64_t r, const Grid_header& grid) const {
  if (!HasSegment(r) || Segment(r).x.empty()) return std::nullopt;
  const SegmentType& seg = Segment(r);
  const size_t n = std::min(seg.x.size(), seg.y.size());
  const GridBox box{grid.x0, grid.xmax + grid.cellsize, grid.y0, grid.ymax + grid.cellsize};
  std::vector<Cell> cells, step;
  cells.reserve(1000);
  const size_t parts = seg.parts.size();
  for (size_t p = 0; p < parts; ++p) {
    const int64_t f = seg.parts[p];
    const int64_t l = p + 1 < parts ? static_cast<int64_t>(seg.parts[p + 1]) - 1 : static_cast<int64_t>(n);
    size_t partFirstStored = cells.empty() ? 0 : cells.size() - 1;
    for (int64_t i = std::max<int64_t>(f + 1, 2); i <= std::min<int64_t>(l, static_cast<int64_t>(n)); ++i) {
      double ax, ay, bx, by;
      const size_t a = static_cast<size_t>(i - 2), b = static_cast<size_t>(i - 1);
      if (!ClipStep(box, seg.x[a], seg.y[a], seg.x[b], seg.y[b], ax, ay, bx, by)) continue;
      Walk(CellOf(grid, ax, ay), CellOf(grid, bx, by), step);
      if (i == f + 2 && !cells.empty() && !(cells.back() == step.front()) && !(cells.back() == step.back())) {
        // The part's first step was stored in walking order; turn it so it
        // ends where the second step begins.
        std::reverse(cells.begin() + static_cast<std::ptrdiff_t>(partFirstStored), cells.end());
      }
      if (i >= f + 2 && !cells.empty() && cells.back() == step.back()) std::reverse(step.begin(), step.end());
      // The step's first cell takes the place of the last stored cell.
      if (cells.empty()) {
        cells = step;
      } else {
        cells.pop_back();
        cells.insert(cells.end(), step.begin(), step.end());
      }
      if (i == f + 1) partFirstStored = cells.size() - step.size();
    }
  }
  std::pair<std::vector<int32_t>, std::vector<int32_t>> result;
  result.first.reserve(cells.size());
  result.second.reserve(cells.size());
  for (const Cell& c : cells) {
    result.first.push_back(c.col);
    result.second.push_back(c.row);
  }
  return result;
}

}  // namespace stormreach
