// Small lines, polygons and grids for the rasterizing tests. Grids are drawn
// as text, row 1 first, one character per cell: '.' for 0, a digit for a
// value 1..9, '-' for a negative value, '#' for anything else.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "grid/cell_access.h"
#include "grid/grid.h"
#include "table/vectors.h"
#include "../table_test_support.h"

namespace stormreach::raster_test {

using Point = std::pair<double, double>;
using Part = std::vector<Point>;
using Feature = std::vector<Part>;  // the parts of a line or the rings of a polygon

inline Grid_header Geometry(int32_t cols, int32_t rows, double cellsize = 1.0, double x0 = 0.0,
                            double y0 = 0.0) {
  Grid_header h;
  h.SetGridHeader(cols, rows, x0, y0, {.cellsize = cellsize});
  return h;
}

// The centre of cell (col, row) of a grid of unit cells with its corner at 0, 0.
inline Point Centre(const Grid_header& g, int32_t col, int32_t row) {
  return {g.x0 + (col - 0.5) * g.cellsize, g.y0 + (g.nrows - row + 0.5) * g.cellsize};
}

// Lines with one record per feature, stored against grid `g`; attributes optional.
inline LineVectorType MakeLines(const std::vector<Feature>& features, const Grid_header& g,
                                std::vector<AttributeType> attributes = {}) {
  LineVectorType v = newLineVectorObject(
      static_cast<int32_t>(features.size()),
      attributes.empty() ? NewLineVectorOptions{} : NewLineVectorOptions{.attributes = attributes});
  for (size_t r = 0; r < features.size(); ++r) {
    std::vector<double> x, y;
    std::vector<int32_t> parts;
    for (const Part& p : features[r]) {
      parts.push_back(static_cast<int32_t>(x.size()) + 1);
      for (auto [px, py] : p) {
        x.push_back(px);
        y.push_back(py);
      }
    }
    v.setSegmentXY(static_cast<int64_t>(r + 1), x, y);
    v.Segment(static_cast<int64_t>(r + 1)).parts = parts;
  }
  v.ncols = g.ncols;
  v.nrows = g.nrows;
  v.xmin = g.x0;
  v.ymin = g.y0;
  v.cellsize = g.cellsize;
  return v;
}

// Polygons, one record per feature: ring starts 0-based, each ring closed by
// repeating its first vertex (added here when missing), box from the vertices.
inline PolyVectorType MakePolys(const std::vector<Feature>& features,
                                std::vector<AttributeType> attributes = {}) {
  PolyVectorType v;
  v.numRecords = static_cast<int64_t>(features.size());
  if (!attributes.empty()) v.AddField(attributes, {.tag = 0});
  v.polygon.emplace(features.size());
  for (size_t r = 0; r < features.size(); ++r) {
    PolygonType& p = (*v.polygon)[r];
    for (Part ring : features[r]) {
      if (ring.front() != ring.back()) ring.push_back(ring.front());
      p.ring.push_back(static_cast<int32_t>(p.x.size()));
      for (auto [x, y] : ring) {
        p.x.push_back(x);
        p.y.push_back(y);
      }
    }
    p.xmin = p.ymin = 1e300;
    p.xmax = p.ymax = -1e300;
    for (size_t i = 0; i < p.x.size(); ++i) {
      p.xmin = std::min(p.xmin, p.x[i]);
      p.xmax = std::max(p.xmax, p.x[i]);
      p.ymin = std::min(p.ymin, p.y[i]);
      p.ymax = std::max(p.ymax, p.y[i]);
    }
  }
  return v;
}

// Area of a ring inside the box [x0, x1] x [y0, y1], by clipping the ring to
// each side in turn; signed, positive for a clockwise ring.
inline double ClippedRingArea(Part ring, double x0, double x1, double y0, double y1) {
  const auto clip = [&ring](auto inside, auto cut) {
    Part out;
    for (size_t i = 0; i < ring.size(); ++i) {
      const Point a = ring[i], b = ring[(i + 1) % ring.size()];
      if (inside(a)) out.push_back(a);
      if (inside(a) != inside(b)) out.push_back(cut(a, b));
    }
    ring = out;
  };
  const auto atX = [](double x) {
    return [x](Point a, Point b) { return Point{x, a.second + (b.second - a.second) * (x - a.first) / (b.first - a.first)}; };
  };
  const auto atY = [](double y) {
    return [y](Point a, Point b) { return Point{a.first + (b.first - a.first) * (y - a.second) / (b.second - a.second), y}; };
  };
  clip([&](Point p) { return p.first >= x0; }, atX(x0));
  clip([&](Point p) { return p.first <= x1; }, atX(x1));
  clip([&](Point p) { return p.second >= y0; }, atY(y0));
  clip([&](Point p) { return p.second <= y1; }, atY(y1));
  double twice = 0.0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Point a = ring[i], b = ring[(i + 1) % ring.size()];
    twice += (b.first - a.first) * (b.second + a.second);
  }
  return twice / 2.0;
}

// The exact fraction of cell (col, row) of `g` that the polygon covers (its
// rings summed with their signs). The rings are moved to the cell's corner
// first, so that coordinates far from 0 lose nothing to the clipping.
inline double ExactCoverage(const Feature& polygon, const Grid_header& g, int32_t col, int32_t row) {
  const double cs = g.cellsize;
  const double left = g.x0 + (col - 1) * cs, bottom = g.y0 + (g.nrows - row) * cs;
  double area = 0.0;
  for (Part ring : polygon) {
    for (Point& p : ring) p = {p.first - left, p.second - bottom};
    area += ClippedRingArea(ring, 0.0, cs, 0.0, cs);
  }
  return std::abs(area) / (cs * cs);
}

// A point of the lattice, i cells east and j cells north of the corner, as a
// caller computes it.
inline Point LatticePoint(const Grid_header& g, double i, double j) {
  return {g.x0 + i * g.cellsize, g.y0 + j * g.cellsize};
}

// The boundary of a mask (row 1 first) as rings along the cell sides, every
// mask cell on the right of its ring (outer rings clockwise, holes
// counter-clockwise), with only the corners kept. Where two cells meet at a
// corner only, the ring turns right there.
inline Feature PolygonizeMask(const std::vector<uint8_t>& mask, const Grid_header& g) {
  const int32_t ncols = g.ncols, nrows = g.nrows;
  const auto in = [&](int32_t c, int32_t r) {
    return c >= 1 && r >= 1 && c <= ncols && r <= nrows && mask[static_cast<size_t>((r - 1) * ncols + c - 1)] != 0;
  };
  // Directions 0 north, 1 east, 2 south, 3 west; vertices (i, j) of the lattice.
  const int32_t di[4] = {0, 1, 0, -1}, dj[4] = {1, 0, -1, 0};
  struct Side {
    int32_t i, j, dir;
    bool used;
  };
  std::vector<Side> sides;
  std::map<std::pair<int32_t, int32_t>, std::vector<size_t>> from;
  const auto add = [&](int32_t i, int32_t j, int32_t dir) {
    from[{i, j}].push_back(sides.size());
    sides.push_back({i, j, dir, false});
  };
  for (int32_t r = 1; r <= nrows; ++r) {
    for (int32_t c = 1; c <= ncols; ++c) {
      if (!in(c, r)) continue;
      const int32_t i = c - 1, j = nrows - r;
      if (!in(c - 1, r)) add(i, j, 0);
      if (!in(c, r - 1)) add(i, j + 1, 1);
      if (!in(c + 1, r)) add(i + 1, j + 1, 2);
      if (!in(c, r + 1)) add(i + 1, j, 3);
    }
  }
  Feature rings;
  for (size_t s0 = 0; s0 < sides.size(); ++s0) {
    if (sides[s0].used) continue;
    std::vector<size_t> ring;
    for (size_t s = s0;;) {
      sides[s].used = true;
      ring.push_back(s);
      const int32_t i = sides[s].i + di[sides[s].dir], j = sides[s].j + dj[sides[s].dir];
      size_t next = sides.size();
      for (const size_t t : from[{i, j}]) {
        if (sides[t].used) continue;
        if (next == sides.size() || sides[t].dir == (sides[s].dir + 1) % 4) next = t;
      }
      if (next == sides.size()) break;
      s = next;
    }
    Part part;
    for (size_t k = 0; k < ring.size(); ++k) {
      const Side& here = sides[ring[k]];
      if (sides[ring[(k + ring.size() - 1) % ring.size()]].dir != here.dir) {
        part.push_back(LatticePoint(g, here.i, here.j));
      }
    }
    rings.push_back(part);
  }
  return rings;
}

// Fields of the test tables.
inline AttributeType IntField(std::string name) { return test_support::Attr(std::move(name), "I4", 8, 0); }
inline AttributeType RealField(std::string name) { return test_support::Attr(std::move(name), "R4", 12, 3); }

template <class T>
std::vector<std::string> Draw(TypedGrid<T>& grid) {
  std::vector<std::string> rows;
  for (int32_t r = 1; r <= grid.nrows; ++r) {
    std::string line;
    for (int32_t c = 1; c <= grid.ncols; ++c) {
      const T v = grid.cell(c, r);
      line += v == 0 ? '.' : (v < 0 ? '-' : (v <= 9 && v == static_cast<T>(static_cast<int>(v)) ? static_cast<char>('0' + static_cast<int>(v)) : '#'));
    }
    rows.push_back(line);
  }
  return rows;
}

}  // namespace stormreach::raster_test
