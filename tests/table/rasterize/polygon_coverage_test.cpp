// Polygons burn the cells they cover on any lattice: cell-aligned boxes and
// polygonized masks on grids whose cell sizes and corners are not round
// numbers (where a vertex on a cell line lands a rounding away from it),
// checked cell by cell against the exact coverage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "table/rasterize/polygon_geometry.h"
#include "table/rasterize/rasterize.h"
#include "table/rasterize/rasterize_test_support.h"
#include "../table_test_support.h"

namespace stormreach {
namespace {

using raster_test::Feature;
using raster_test::Geometry;
using raster_test::Part;

struct Lattice {
  const char* name;
  double cellsize, x0, y0;
};
const Lattice kLattices[] = {
    {"89.994067349 m", 89.994067349, 288776.250000803, 4259123.520000803},
    {"30.0000001 m", 30.0000001, 512345.6789012, 3987654.3210987},
    {"one second of arc", 1.0 / 3600.0, -122.50013888889, 37.750138888888},
    {"12.5 m", 12.5, 500000.0, 4100000.0},
};
constexpr int32_t kSide = 60;

// A point of the lattice, i cells east and j cells north of the corner, as a
// caller computes it.
raster_test::Point LatticePoint(const Grid_header& g, double i, double j) {
  return {g.x0 + i * g.cellsize, g.y0 + j * g.cellsize};
}

// The boundary of a mask (row 1 first) as rings along the cell sides, every
// mask cell on the right of its ring (outer rings clockwise, holes
// counter-clockwise), with only the corners kept. Where two cells meet at a
// corner only, the ring turns right there.
Feature PolygonizeMask(const std::vector<uint8_t>& mask, const Grid_header& g) {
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

// A blob mask: cells where a sum of seeded bumps passes a level (islands,
// holes, necks one cell wide, cells meeting at a corner).
std::vector<uint8_t> BlobMask(uint32_t seed, int32_t side) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> at(0.0, side), radius(1.5, side / 6.0);
  struct Bump {
    double x, y, r, sign;
  };
  std::vector<Bump> bumps;
  for (int32_t k = 0; k < 14; ++k) bumps.push_back({at(random), at(random), radius(random), k % 4 == 3 ? -1.0 : 1.0});
  std::vector<uint8_t> mask(static_cast<size_t>(side * side), 0);
  for (int32_t r = 0; r < side; ++r) {
    for (int32_t c = 0; c < side; ++c) {
      double v = 0.0;
      for (const Bump& b : bumps) v += b.sign * std::exp(-((c - b.x) * (c - b.x) + (r - b.y) * (r - b.y)) / (b.r * b.r));
      mask[static_cast<size_t>(r * side + c)] = v > 0.45 ? 1 : 0;
    }
  }
  return mask;
}

// Every cell of one burn against the exact coverage: with halfCover a cell
// is burned when more than half of it is covered, otherwise when any
// noticeable part is. Covers near the thresholds (slivers from vertices moved
// by a hair, halves) are not decided. Returns a description of the first
// wrong cells, empty when all agree.
std::string WrongCells(const Feature& polygon, const Grid_header& g, bool halfCover) {
  PolyVectorType polys = raster_test::MakePolys({polygon});
  I4Grid_type grid;
  test_support::Console([&] { RasterizePoly(polys, grid, {.gridTemplate = &g, .halfCover = halfCover}); });
  if (polys.status != 0) return "status " + std::to_string(polys.status);
  std::ostringstream wrong;
  int32_t count = 0;
  for (int32_t row = 1; row <= g.nrows; ++row) {
    for (int32_t col = 1; col <= g.ncols; ++col) {
      const double cover = raster_test::ExactCoverage(polygon, g, col, row);
      const double threshold = halfCover ? 0.5 : 0.01;
      if (std::abs(cover - threshold) < 0.005 || (!halfCover && cover > 1e-9 && cover < 0.01)) continue;
      const bool burned = ExtractI4ValueColRow(grid, col, row) > 0;
      if (burned == (cover > threshold)) continue;
      if (count++ < 4) wrong << " (" << col << "," << row << ") cover " << cover << (burned ? " burned" : " not burned");
    }
  }
  if (count == 0) return "";
  return std::to_string(count) + " wrong cells:" + wrong.str();
}

std::string Describe(const Part& ring) {
  std::ostringstream s;
  s.precision(17);
  for (const auto& [x, y] : ring) s << " " << x << "," << y;
  return s.str();
}

// An edge along any cell line lists the cells on its inner side, whichever
// way the line's computed position rounds: going north the cells east of
// it, south west, east the cells below, west above.
TEST(PolygonCoverage, EdgesAlongCellLinesListTheirInnerCells) {
  for (const Lattice& l : kLattices) {
    SCOPED_TRACE(l.name);
    const Grid_header g = Geometry(kSide, kSide, l.cellsize, l.x0, l.y0);
    std::vector<LineCell> cells;
    for (int32_t k = 1; k < kSide; ++k) {
      const auto [x, y] = LatticePoint(g, k, k);
      const auto [xa, ya] = LatticePoint(g, k - 0.5, k - 0.5);
      const auto [xb, yb] = LatticePoint(g, k + 0.5, k + 0.5);
      const int32_t row = kSide - k;  // the row just above the line
      struct Case {
        double x1, y1, x2, y2;
        std::vector<LineCell> want;
      };
      const Case cases[] = {
          {x, ya, x, yb, {{k + 1, row + 1}, {k + 1, row}}},  // north
          {x, yb, x, ya, {{k, row}, {k, row + 1}}},          // south
          {xa, y, xb, y, {{k, row + 1}, {k + 1, row + 1}}},  // east
          {xb, y, xa, y, {{k + 1, row}, {k, row}}},          // west
      };
      for (const Case& c : cases) {
        polygon_geometry::EdgeCells(g, c.x1, c.y1, c.x2, c.y2, cells);
        EXPECT_EQ(cells, c.want) << "line " << k << ": " << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
      }
    }
  }
}

TEST(PolygonCoverage, SeededBoxesOnAndBetweenCellLinesBurnWhatTheyCover) {
  // Edges on cell lines (as computed, or moved by a hair across them), or at
  // 0.3 / 0.7 of a cell; boxes from one cell to a fifth of the grid, thin
  // ones included.
  enum Kind { kOnLines, kHairOff, kRowsOnLines, kColumnsOnLines };
  for (const Lattice& l : kLattices) {
    SCOPED_TRACE(l.name);
    const Grid_header g = Geometry(kSide, kSide, l.cellsize, l.x0, l.y0);
    std::mt19937 random(41);
    std::uniform_int_distribution<int32_t> corner(0, kSide - 2), size(1, 12), kind(0, 3);
    std::uniform_real_distribution<double> hair(-2e-4, 2e-4);
    for (int32_t b = 0; b < 80; ++b) {
      const int32_t i = corner(random), j = corner(random);
      const int32_t w = std::min(size(random), kSide - i), h = std::min(size(random), kSide - j);
      const Kind k = static_cast<Kind>(kind(random));
      double x1 = i, x2 = i + w, y1 = j, y2 = j + h;
      if (k == kHairOff) {
        x1 += hair(random), x2 += hair(random), y1 += hair(random), y2 += hair(random);
      } else if (k == kRowsOnLines) {
        x1 += 0.3, x2 -= w > 1 ? 0.3 : 0.1;
      } else if (k == kColumnsOnLines) {
        y1 += 0.7, y2 += 0.3;
      }
      const Part ring = {LatticePoint(g, x1, y1), LatticePoint(g, x1, y2), LatticePoint(g, x2, y2),
                         LatticePoint(g, x2, y1)};
      const Feature polygon = {ring};
      EXPECT_EQ(WrongCells(polygon, g, false), "") << "box" << Describe(ring);
      if (k == kOnLines || k == kHairOff) {
        EXPECT_EQ(WrongCells(polygon, g, true), "") << "box, half cover" << Describe(ring);
      }
    }
  }
}

TEST(PolygonCoverage, SeededPolygonsWithVerticesOnCellCornersBurnWhatTheyCover) {
  // Star-shaped rings, clockwise, about a third of their vertices on cell
  // corners: edges cross cell corners, and convex and reflex vertices sit on
  // them (a cell meeting the polygon at a corner only is not covered).
  for (const Lattice& l : kLattices) {
    SCOPED_TRACE(l.name);
    const Grid_header g = Geometry(kSide, kSide, l.cellsize, l.x0, l.y0);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int32_t k = 0; k < 60; ++k) {
      const double cx = 10.0 + 40.0 * unit(random), cy = 10.0 + 40.0 * unit(random);
      const int32_t n = 3 + static_cast<int32_t>(10.0 * unit(random));
      Part ring;
      for (int32_t v = 0; v < n; ++v) {
        const double angle = -2.0 * 3.14159265358979 * v / n, radius = 1.0 + 15.0 * unit(random);
        double i = cx + radius * std::cos(angle), j = cy + radius * std::sin(angle);
        if (unit(random) < 0.35) i = std::round(i), j = std::round(j);
        ring.push_back(LatticePoint(g, i, j));
      }
      for (const bool halfCover : {false, true}) {
        EXPECT_EQ(WrongCells({ring}, g, halfCover), "") << "polygon" << (halfCover ? ", half cover" : "") << Describe(ring);
      }
    }
  }
}

TEST(PolygonCoverage, PolygonizedMasksBurnTheirMaskCells) {
  for (const Lattice& l : kLattices) {
    SCOPED_TRACE(l.name);
    const Grid_header g = Geometry(kSide, kSide, l.cellsize, l.x0, l.y0);
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      const std::vector<uint8_t> mask = BlobMask(seed, kSide);
      const Feature polygon = PolygonizeMask(mask, g);
      ASSERT_FALSE(polygon.empty());
      for (const bool halfCover : {false, true}) {
        PolyVectorType polys = raster_test::MakePolys({polygon});
        I4Grid_type grid;
        test_support::Console([&] { RasterizePoly(polys, grid, {.gridTemplate = &g, .halfCover = halfCover}); });
        ASSERT_EQ(polys.status, 0);
        int32_t wrong = 0;
        for (int32_t r = 1; r <= kSide; ++r) {
          for (int32_t c = 1; c <= kSide; ++c) {
            const bool burned = ExtractI4ValueColRow(grid, c, r) > 0;
            if (burned != (mask[static_cast<size_t>((r - 1) * kSide + c - 1)] != 0) && wrong++ < 4) {
              ADD_FAILURE() << "mask " << seed << (halfCover ? ", half cover" : "") << ": cell " << c << "," << r
                            << (burned ? " burned" : " not burned");
            }
          }
        }
        EXPECT_EQ(wrong, 0) << "mask " << seed << (halfCover ? ", half cover" : "");
      }
    }
  }
}

}  // namespace
}  // namespace stormreach
