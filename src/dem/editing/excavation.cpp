#include "dem/editing/excavation.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "dem/editing/check_raster.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "grid/cell_access.h"
#include "grid/io/flt_write.h"
#include "grid/window_access.h"
#include "table/line_walk.h"
#include "table/shapefile.h"
#include "table/vectors.h"

namespace stormreach {

namespace {

constexpr float kBedBelowNeighbours = 0.1f;  // elevation units
constexpr size_t kCellListStep = 50;

struct Excavation {
  R4Grid_type& elev;
  float floorLimit;  // a cell has an elevation when its value is above this
  int32_t radiusCells;
  std::vector<float> transition;

  bool HasElevation(float v) const { return v > floorLimit; }
  float T(int32_t i, int32_t j) const {
    const int32_t side = 2 * radiusCells + 1;
    return transition[static_cast<size_t>((j + radiusCells) * side + (i + radiusCells))];
  }
};

// The box of a line: its vertices' cells widened by the cut's reach, clipped
// to the grid, with the line's cuts gathered before they reach the DEM.
struct LineBox {
  int32_t c1 = 0, c2 = 0, r1 = 0, r2 = 0;
  std::vector<float> elev;

  bool Holds(int32_t c, int32_t r) const { return c >= c1 && c <= c2 && r >= r1 && r <= r2; }
  float& at(int32_t c, int32_t r) {
    return elev[static_cast<size_t>((r - r1) * (c2 - c1 + 1) + (c - c1))];
  }
};

bool AllEqual(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [&](double a) { return a == v.front(); });
}

// False when the box cannot be had (a vertex off the grid).
bool FindBox(Excavation& ex, const std::vector<double>& x, const std::vector<double>& y, LineBox& box) {
  int32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  ex.elev.GetColRow(*std::min_element(x.begin(), x.end()), *std::max_element(y.begin(), y.end()), c1, r1);
  ex.elev.GetColRow(*std::max_element(x.begin(), x.end()), *std::min_element(y.begin(), y.end()), c2, r2);
  if (c1 < 1 || r1 < 1 || c2 < 1 || r2 < 1) return false;
  box.c1 = std::max(1, c1 - ex.radiusCells);
  box.c2 = std::min(ex.elev.ncols, c2 + ex.radiusCells);
  box.r1 = std::max(1, r1 - ex.radiusCells);
  box.r2 = std::min(ex.elev.nrows, r2 + ex.radiusCells);
  if (box.c1 > box.c2 || box.r1 > box.r2) return false;
  box.elev = ExtractR4Window(ex.elev, box.c1, box.c2, box.r1, box.r2);
  return true;
}

// The line's cells from its first vertex to its last, segment by segment;
// a segment whose clipped ends have no cell on the grid is left out.
std::vector<LineCell> LineCells(const Grid_header& grid, const std::vector<double>& x,
                                const std::vector<double>& y) {
  std::vector<LineCell> cells, step;
  for (size_t i = 0; i + 1 < x.size(); ++i) {
    ClipSegment seg;
    seg.x[0] = x[i];
    seg.x[1] = x[i + 1];
    seg.y[0] = y[i];
    seg.y[1] = y[i + 1];
    grid.clipLine(seg);
    bool onGrid = true;
    for (int e = 0; e < 2; ++e) {
      onGrid = onGrid && seg.col[e] >= 1 && seg.col[e] <= grid.ncols && seg.row[e] >= 1 &&
               seg.row[e] <= grid.nrows;
    }
    if (!onGrid) continue;
    if (WalkLineCells(LineCell{seg.col[0], seg.row[0]}, LineCell{seg.col[1], seg.row[1]}, step)) {
      std::reverse(step.begin(), step.end());
    }
    if (cells.capacity() < cells.size() + step.size()) {
      cells.reserve(cells.size() + step.size() + kCellListStep);
    }
    cells.insert(cells.end(), step.begin(), step.end());
  }
  return cells;
}

// The smallest value of the 3 x 3 block around a cell; positions off the
// grid count as nodata, values that are not numbers are ignored.
float NeighbourhoodMin(R4Grid_type& elev, LineCell c) {
  float m = 0.0f;
  bool any = false;
  for (float v : ExtractR4Neighborhood(elev, c.col, c.row)) {
    if (v != v) continue;
    m = any ? std::min(m, v) : v;
    any = true;
  }
  return any ? m : GetNodataR4(elev);
}

// Distance between consecutive list cells in cell widths: 0 for a repeated
// cell, 1 or sqrt(2) for a neighbour, the straight distance for a gap.
float StepLength(LineCell a, LineCell b) {
  const auto dc = static_cast<float>(b.col - a.col), dr = static_cast<float>(b.row - a.row);
  return std::sqrt(dc * dc + dr * dr);
}

// Gathers the cut of line cell `c` (bed elevation `bed`) into the box, reading
// the DEM as it stood before the line.
void CutAround(Excavation& ex, LineBox& box, LineCell c, float bed, float lowestElev) {
  const int32_t n = ex.radiusCells;
  const int32_t c1 = std::max(1, c.col - n), c2 = std::min(ex.elev.ncols, c.col + n);
  const int32_t r1 = std::max(1, c.row - n), r2 = std::min(ex.elev.nrows, c.row + n);
  const std::vector<float> window = ExtractR4Window(ex.elev, c1, c2, r1, r2);
  const int64_t width = static_cast<int64_t>(c2) - c1 + 1;
  auto value = [&](int32_t col, int32_t row) { return window[static_cast<size_t>((row - r1) * width + (col - c1))]; };
  const float drop = std::max(value(c.col, c.row) - bed, 0.0f);
  for (int32_t row = r1; row <= r2; ++row) {
    for (int32_t col = c1; col <= c2; ++col) {
      const float t = ex.T(col - c.col, row - c.row);
      const float e = value(col, row);
      if (!box.Holds(col, row) || !(t > 0.0f) || !ex.HasElevation(e)) continue;
      const float v = std::min(std::max(e - t * drop, lowestElev), e);
      float& b = box.at(col, row);
      b = std::min(b, v);
    }
  }
}

void WriteBack(Excavation& ex, LineBox& box) {
  for (int32_t row = box.r1; row <= box.r2; ++row) {
    for (int32_t col = box.c1; col <= box.c2; ++col) {
      const float d = ExtractR4ValueColRow(ex.elev, col, row);
      const float b = box.at(col, row);
      if (ex.HasElevation(d) && ex.HasElevation(b) && d > b) SetR4CellColRow(ex.elev, col, row, b);
    }
  }
}

void ExcavateOneLine(Excavation& ex, const std::vector<double>& x, const std::vector<double>& y) {
  if (x.empty() || AllEqual(x) || AllEqual(y)) return;
  LineBox box;
  if (!FindBox(ex, x, y, box)) return;
  std::vector<LineCell> cells = LineCells(ex.elev, x, y);
  if (cells.size() < 2) return;
  const float first = ExtractR4ValueColRow(ex.elev, cells.front().col, cells.front().row);
  const float last = ExtractR4ValueColRow(ex.elev, cells.back().col, cells.back().row);
  if (!ex.HasElevation(first) || !ex.HasElevation(last)) return;
  if (last > first) std::reverse(cells.begin(), cells.end());
  const float startElev = std::max(first, last);

  // The low point: the first cell whose neighbourhood holds the line's
  // lowest elevation.
  float lowestElev = startElev;
  size_t lowCell = 0;  // 1-based position; 0: never below the start
  std::vector<float> nbMin(cells.size());
  nbMin[0] = NeighbourhoodMin(ex.elev, cells[0]);
  for (size_t k = 2; k <= cells.size(); ++k) {
    nbMin[k - 1] = NeighbourhoodMin(ex.elev, cells[k - 1]);
    if (nbMin[k - 1] < lowestElev) {
      lowCell = k;
      lowestElev = nbMin[k - 1];
    }
  }
  if (lowCell < 3 || startElev < 0.0f || !ex.HasElevation(lowestElev)) return;

  std::vector<float> dist(lowCell), elev(lowCell), mins(nbMin.begin(), nbMin.begin() + static_cast<std::ptrdiff_t>(lowCell));
  elev[0] = startElev;
  for (size_t k = 1; k < lowCell; ++k) {
    dist[k] = dist[k - 1] + StepLength(cells[k - 1], cells[k]);
    elev[k] = ExtractR4ValueColRow(ex.elev, cells[k].col, cells[k].row);
  }
  const std::vector<float> bed = ExcavationBed(dist, elev, mins, lowestElev);
  for (size_t k = 1; k + 1 < lowCell; ++k) CutAround(ex, box, cells[k], bed[k], lowestElev);
  WriteBack(ex, box);
}

void WriteCheckRaster(DEM_type& dem) {
  const std::string name = CheckRasterName(dem, "lineExcavateChk");
  if (name.empty()) return;
  WritefltR4(dem.elev, name);
  if (dem.elev.status == 0) WriteMessage("Created flt raster " + name);
}

}  // namespace

std::vector<float> ExcavationTransition(int32_t radiusCells, double cellsize, float radius) {
  const int32_t n = radiusCells, side = 2 * n + 1;
  std::vector<float> t(static_cast<size_t>(side) * static_cast<size_t>(side), 0.0f);
  const auto size = static_cast<float>(cellsize);
  for (int32_t j = -n; j <= n; ++j) {
    for (int32_t i = -n; i <= n; ++i) {
      const int64_t d2 = static_cast<int64_t>(i) * i + static_cast<int64_t>(j) * j;
      if (d2 > static_cast<int64_t>(n) * n) continue;
      const float share = 1.0f - size * std::sqrt(static_cast<float>(d2)) / radius;
      t[static_cast<size_t>((j + n) * side + (i + n))] = std::max(share, 0.0f);
    }
  }
  return t;
}

std::vector<float> ExcavationBed(const std::vector<float>& dist, const std::vector<float>& elev,
                                 const std::vector<float>& neighbourhoodMin, float lowestElev) {
  const size_t low = elev.size() - 1;  // the low point, 0-based
  std::vector<float> bed = elev;
  // Fall per cell width from position k to the low point (a comparison
  // with the NaN of a repeated low cell fails, so it never becomes an anchor).
  auto fall = [&](size_t k) { return (elev[k] - elev[low]) / (dist[low] - dist[k]); };
  std::vector<size_t> anchors;
  if (low >= 3) {
    float w = fall(0);
    for (size_t k = 1; k + 2 <= low; ++k) {
      const float s = fall(k);
      if (s < fall(k + 1) && s < w) {
        anchors.push_back(k);
        w = s;
      }
    }
  }
  anchors.push_back(low);

  auto pinned = [&](size_t k) { return std::max(neighbourhoodMin[k] - kBedBelowNeighbours, lowestElev); };
  bed[0] = pinned(0);
  size_t p = 0;
  for (size_t a : anchors) {
    bed[a] = pinned(a);
    const float run = dist[a] - dist[p];
    if (run > 0.0f) {
      const float slope = std::max(bed[p] - bed[a], 0.0f) / run;
      for (size_t j = p + 1; j < a; ++j) bed[j] = std::min(bed[j], bed[p] - (dist[j] - dist[p]) * slope);
    }
    p = a;
  }
  return bed;
}

void ExcavateLine(DEM_type& dem, const std::string& lineFile, float radius, float floorElev,
                  bool debug) {
  dem.status = -1;
  const std::string file = TrimRight(lineFile);
  LineVectorType lines;
  ReadPolylineShapefile(lines, file, {.grid = &dem});
  if (lines.status != 0) {
    StopWithReport({.custom1 = "readPolylineShapefile failed for " + file, .abortAlways = true});
  }

  R4Grid_type& elev = dem.elev;
  const double cellsize = elev.cellsize;
  if (!(radius > 0.0f)) radius = static_cast<float>(cellsize);
  // Offsets beyond the grid's larger side reach no cell.
  const double cells = std::round(static_cast<double>(radius) / cellsize);
  const int32_t widest = std::max(elev.ncols, elev.nrows);
  const int32_t radiusCells = cells >= widest ? widest : std::max(1, static_cast<int32_t>(cells));
  Excavation ex{elev, std::max(floorElev, GetNodataR4(elev)), radiusCells, {}};
  try {
    ex.transition = ExcavationTransition(radiusCells, cellsize, radius);
  } catch (const std::bad_alloc&) {
    StopWithReport({.code = 200, .objectName = "Transition matrix in ExcavateLine", .abortAlways = true});
  }

  std::vector<double> x, y;
  for (int64_t r = 1; r <= lines.NumRecords(); ++r) {
    lines.Vertices(r, x, y);
    ExcavateOneLine(ex, x, y);
  }
  lines.DestroySegments();
  if (debug) WriteCheckRaster(dem);
  dem.status = 0;
}

}  // namespace stormreach
