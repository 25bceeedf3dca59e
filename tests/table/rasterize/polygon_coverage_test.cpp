// Polygons burn the cells they cover on any lattice: cell-aligned boxes,
// boxes with holes, multipart polygons and polygonized masks on a family of
// grids whose cell sizes are and are not binary fractions, at corners from
// near 0 to 1e7 m and near the antimeridian and the pole (where a vertex on a
// cell line lands a rounding away from it, by more than a billionth of a
// cell for sub-metre cells at map coordinates of millions of metres),
// checked cell by cell against the exact coverage in both coverage modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
using raster_test::LatticePoint;
using raster_test::Part;
using raster_test::PolygonizeMask;

struct Lattice {
  std::string name;
  double cellsize, x0, y0;
};

// Cell sizes in metres at corners in metres, and cell sizes in degrees at
// corners in degrees.
std::vector<Lattice> GridFamily() {
  const double metres[] = {0.05, 0.1, 0.2, 0.25, 0.3, 0.5, 1.0, 7.4999999, 12.5, 30.0000001, 89.994067349,
                           100.00000001};
  const std::pair<double, double> metreCorners[] = {
      {0.35, 0.75},           {100.3, 200.7},        {432100.3, 5123400.7},   {432100.35, 5123400.75},
      {612000.2, 4987000.4},  {1000000.3, 7000000.3}, {1234567.89, 987654.32}, {288776.250000803, 4259123.520000803},
      {9999990.1, 9999980.7},
  };
  const double degrees[] = {1.0 / 3600.0, 1.0 / 10800.0};
  const std::pair<double, double> degreeCorners[] = {
      {-180.00013888889, 89.98}, {-179.5, 89.99}, {-122.50013888889, 37.750138888888}, {-0.00013888889, 0.0001}};
  std::vector<Lattice> family;
  const auto add = [&family](double cs, std::pair<double, double> corner, const std::string& unit) {
    std::ostringstream name;
    name.precision(12);
    name << cs << unit << " cells at " << corner.first << ", " << corner.second;
    family.push_back({name.str(), cs, corner.first, corner.second});
  };
  for (const double cs : metres)
    for (const auto& corner : metreCorners) add(cs, corner, " m");
  for (const double cs : degrees)
    for (const auto& corner : degreeCorners) add(cs, corner, " degree");
  return family;
}
constexpr int32_t kSide = 24;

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

// Cells set at random, four in ten.
std::vector<uint8_t> ScatteredMask(uint32_t seed, int32_t side) {
  std::mt19937 random(seed);
  std::bernoulli_distribution set(0.4);
  std::vector<uint8_t> mask(static_cast<size_t>(side * side), 0);
  for (uint8_t& m : mask) m = set(random) ? 1 : 0;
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
  // Cells wholly beside the polygon's box are not covered.
  double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
  for (const Part& ring : polygon) {
    for (const auto& [x, y] : ring) {
      xmin = std::min(xmin, x), xmax = std::max(xmax, x), ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    }
  }
  std::ostringstream wrong;
  int32_t count = 0;
  for (int32_t row = 1; row <= g.nrows; ++row) {
    for (int32_t col = 1; col <= g.ncols; ++col) {
      const auto [xc, yc] = raster_test::Centre(g, col, row);
      const bool beside = xc + g.cellsize < xmin || xc - g.cellsize > xmax || yc + g.cellsize < ymin ||
                          yc - g.cellsize > ymax;
      const double cover = beside ? 0.0 : raster_test::ExactCoverage(polygon, g, col, row);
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

// Both coverage modes of one polygon; `what` names it in a failure.
void ExpectBurnsWhatItCovers(const Feature& polygon, const Grid_header& g, const std::string& what) {
  for (const bool halfCover : {false, true}) {
    const std::string wrong = WrongCells(polygon, g, halfCover);
    if (wrong.empty()) continue;
    std::string rings;
    for (const Part& ring : polygon) rings += "\n " + Describe(ring);
    ADD_FAILURE() << what << (halfCover ? ", half cover: " : ": ") << wrong << rings;
  }
}

// Whole cells i .. i + w - 1 east and j .. j + h - 1 north of the corner (0
// based) as a ring on their corners: clockwise, or counter-clockwise for a
// hole.
struct CellBlock {
  int32_t i, j, w, h;
  bool Overlaps(const CellBlock& o, int32_t gap) const {
    return i < o.i + o.w + gap && o.i < i + w + gap && j < o.j + o.h + gap && o.j < j + h + gap;
  }
};
Part BlockRing(const Grid_header& g, const CellBlock& b, bool hole = false) {
  Part ring = {LatticePoint(g, b.i, b.j), LatticePoint(g, b.i, b.j + b.h), LatticePoint(g, b.i + b.w, b.j + b.h),
               LatticePoint(g, b.i + b.w, b.j)};
  if (hole) std::reverse(ring.begin(), ring.end());
  return ring;
}

// Blocks of 1 to `most` cells a side lying within `region`, none
// overlapping another or coming closer than `gap` cells.
std::vector<CellBlock> SeparateBlocks(std::mt19937& random, int32_t count, int32_t most, const CellBlock& region,
                                      int32_t gap) {
  std::uniform_int_distribution<int32_t> size(1, most), unit(0, 1 << 20);
  std::vector<CellBlock> blocks;
  for (int32_t tries = 0; tries < 50 && static_cast<int32_t>(blocks.size()) < count; ++tries) {
    const int32_t w = std::min(size(random), region.w), h = std::min(size(random), region.h);
    const CellBlock b{region.i + unit(random) % (region.w - w + 1), region.j + unit(random) % (region.h - h + 1), w, h};
    if (std::none_of(blocks.begin(), blocks.end(), [&](const CellBlock& o) { return b.Overlaps(o, gap); })) {
      blocks.push_back(b);
    }
  }
  return blocks;
}

// Runs `test` on a grid of kSide x kSide cells of every lattice of the
// family, with a random source seeded from `seed` and the grid's number.
template <class Test>
void OnEveryGrid(uint32_t seed, Test&& test) {
  for (const Lattice& l : GridFamily()) {
    SCOPED_TRACE(l.name);
    std::mt19937 random(++seed);
    test(Geometry(kSide, kSide, l.cellsize, l.x0, l.y0), random);
  }
}

// An edge along any cell line lists the cells on its inner side, whichever
// way the line's computed position rounds: going north the cells east of
// it, south west, east the cells below, west above.
TEST(PolygonCoverage, EdgesAlongCellLinesListTheirInnerCells) {
  for (const Lattice& l : GridFamily()) {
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

// A nearly level edge whose ends lie off the cell lines rises by 1.5
// billionths of a cell per column, so that in one column it runs within a
// rounding of a cell line, crossing it or touching it at one end. Every
// column lists a cell, in the edge's order (a gap in the chain would let the
// fill through), and no cell that lies wholly on the outer side.
TEST(PolygonCoverage, NearlyLevelEdgesListAnInnerCellInEveryColumn) {
  const int32_t length = 1600000;  // long enough for ends 0.0012 cells off the line
  for (const bool steep : {false, true}) {
    const Grid_header g = steep ? Geometry(3, length) : Geometry(length, 3);
    std::vector<LineCell> cells;
    for (const double shift : {0.0, 0.75e-9}) {
      for (const bool forward : {true, false}) {
        SCOPED_TRACE(std::string(steep ? "steep" : "flat") + (forward ? "" : ", backward") + ", shift " +
                     std::to_string(shift * 1e9).substr(0, 4) + "e-9");
        // Along p (x, or y for the steep edge) the height q rises from 0.9988
        // to 1.0012 across the grid.
        double p1 = 0.0, q1 = 1.0 - 0.0012 + shift, p2 = length, q2 = 1.0 + 0.0012 + shift;
        if (!forward) std::swap(p1, p2), std::swap(q1, q2);
        polygon_geometry::EdgeCells(g, steep ? q1 : p1, steep ? p1 : q1, steep ? q2 : p2, steep ? p2 : q2, cells);
        // The inner side: below going east, above going west; east (above)
        // going north, west (below) going south.
        const bool innerBelow = forward != steep;
        std::vector<uint8_t> listed(static_cast<size_t>(length), 0);
        int32_t last = forward ? 0 : length + 1;
        for (const LineCell& c : cells) {
          const int32_t k = steep ? length + 1 - c.row : c.col;  // the column along p, from 1
          const int32_t j = steep ? c.col - 1 : 3 - c.row;       // the row across, from 0
          const double qa = q1 + (q2 - q1) * ((k - 1) - p1) / (p2 - p1), qb = q1 + (q2 - q1) * (k - p1) / (p2 - p1);
          const bool outer = innerBelow ? (j == 1 && std::max(qa, qb) <= 1.0) : (j == 0 && std::min(qa, qb) >= 1.0);
          ASSERT_TRUE((j == 0 || j == 1) && !outer && (forward ? k >= last : k <= last))
              << "column " << k << ", row " << j << " after column " << last << ", heights " << qa - 1.0 << ", "
              << qb - 1.0 << " from the line";
          last = k;
          listed[static_cast<size_t>(k - 1)] = 1;
        }
        const auto gap = std::find(listed.begin(), listed.end(), 0);
        EXPECT_TRUE(gap == listed.end()) << "no cell in column " << (gap - listed.begin()) + 1;
      }
    }
  }
}

TEST(PolygonCoverage, BoxesOnAndBetweenCellLinesBurnWhatTheyCover) {
  // Boxes of 1 to 4 cells a side, some reaching past the grid's edge, their
  // edges on cell lines (as computed, or moved by a hair across them), or at
  // 0.3 / 0.7 of a cell.
  enum Kind { kOnLines, kHairOff, kRowsOnLines, kColumnsOnLines };
  OnEveryGrid(41, [](const Grid_header& g, std::mt19937& random) {
    std::uniform_int_distribution<int32_t> corner(-2, kSide), size(1, 4), kind(0, 5);
    std::uniform_real_distribution<double> hair(-2e-4, 2e-4);
    for (int32_t b = 0; b < 24; ++b) {
      const int32_t i = corner(random), j = corner(random), w = size(random), h = size(random);
      const Kind k = static_cast<Kind>(std::max(kind(random) - 2, 0));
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
      // Half cover keeps a boundary cell of a polygon with no interior to
      // fill whatever its cover: only boxes on the lattice are held to it.
      if (k == kOnLines || k == kHairOff) {
        ExpectBurnsWhatItCovers({ring}, g, "box");
      } else {
        EXPECT_EQ(WrongCells({ring}, g, false), "") << "box" << Describe(ring);
      }
    }
  });
}

TEST(PolygonCoverage, PolygonsWithHolesOnTheLatticeBurnWhatTheyCover) {
  // A box, or a ring beyond every edge of the grid, with holes of 1 to 4
  // cells a side apart from each other and from the outer ring.
  OnEveryGrid(43, [](const Grid_header& g, std::mt19937& random) {
    std::uniform_int_distribution<int32_t> at(0, kSide / 2 - 2), size(8, kSide / 2 + 2);
    for (int32_t k = 0; k < 3; ++k) {
      const bool enclosing = k % 3 == 0;
      const CellBlock outer = enclosing ? CellBlock{-3, -3, kSide + 6, kSide + 6}
                                        : CellBlock{at(random), at(random), size(random), size(random)};
      // Inside the enclosing ring holes reach past the grid's edge.
      const CellBlock inside = enclosing ? CellBlock{-1, -1, kSide + 2, kSide + 2}
                                         : CellBlock{outer.i + 1, outer.j + 1, outer.w - 2, outer.h - 2};
      const std::vector<CellBlock> holes = SeparateBlocks(random, 1 + k % 3, 4, inside, 1);
      Feature polygon = {BlockRing(g, outer)};
      for (const CellBlock& h : holes) polygon.push_back(BlockRing(g, h, true));
      ExpectBurnsWhatItCovers(polygon, g, enclosing ? "polygon beyond the grid with holes" : "box with holes");
    }
  });
}

TEST(PolygonCoverage, MultipartPolygonsBurnWhatTheyCover) {
  // Two to four boxes as the parts of one polygon, apart, or sharing sides
  // or corners (gap 0).
  OnEveryGrid(47, [](const Grid_header& g, std::mt19937& random) {
    for (int32_t k = 0; k < 4; ++k) {
      Feature polygon;
      for (const CellBlock& b : SeparateBlocks(random, 2 + k % 3, 5, {-1, -1, kSide + 2, kSide + 2}, k % 2)) {
        polygon.push_back(BlockRing(g, b));
      }
      ExpectBurnsWhatItCovers(polygon, g, "multipart polygon");
    }
  });
}

TEST(PolygonCoverage, PolygonsWithVerticesOnCellCornersBurnWhatTheyCover) {
  // Star-shaped rings, clockwise, about a third of their vertices on cell
  // corners: edges cross cell corners, and convex and reflex vertices sit on
  // them (a cell meeting the polygon at a corner only is not covered).
  OnEveryGrid(7, [](const Grid_header& g, std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int32_t k = 0; k < 4; ++k) {
      const double cx = 4.0 + (kSide - 8.0) * unit(random), cy = 4.0 + (kSide - 8.0) * unit(random);
      const int32_t n = 3 + static_cast<int32_t>(10.0 * unit(random));
      Part ring;
      for (int32_t v = 0; v < n; ++v) {
        const double angle = -2.0 * 3.14159265358979 * v / n, radius = 1.0 + (kSide / 3.0) * unit(random);
        double i = cx + radius * std::cos(angle), j = cy + radius * std::sin(angle);
        if (unit(random) < 0.35) i = std::round(i), j = std::round(j);
        ring.push_back(LatticePoint(g, i, j));
      }
      ExpectBurnsWhatItCovers({ring}, g, "star");
    }
  });
}

TEST(PolygonCoverage, PolygonizedMasksBurnTheirMaskCells) {
  // Blobs (islands, holes, necks one cell wide) and scattered cells (cells
  // meeting at corners, holes of one cell), traced along the cell sides.
  OnEveryGrid(0, [](const Grid_header& g, std::mt19937& random) {
    const uint32_t seed = random();
    for (const std::vector<uint8_t>& mask : {BlobMask(seed, kSide), ScatteredMask(seed, kSide)}) {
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
  });
}

}  // namespace
}  // namespace stormreach
