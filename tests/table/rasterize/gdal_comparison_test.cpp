// Lines, polygons and nearest-line distances against GDAL (gdal_rasterize,
// gdal_proximity.py) where the two sets of rules agree:
// - lines: GDAL also steps along the longer axis one cell at a time, so on
//   axis-parallel and 45-degree lines the cells are equal; elsewhere the two
//   may round the cross coordinate differently, by at most one cell per step;
// - polygons: every cell with part of the polygon in it equals GDAL's
//   all-touched rule; with halfCover a boundary cell is inside when the
//   polygon covers at least half of it, GDAL's default when the cell's centre
//   is inside, and a cell may differ only where those two rules disagree,
//   which the test decides from an exact coverage computed here by clipping;
// - distances within the radius equal gdal_proximity's (GEO units).
// A missing tool fails the test (test_support::RunTool).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/temp_folder.h"
#include "grid/io/flt_write.h"
#include "table/rasterize/rasterize.h"
#include "table/rasterize/rasterize_test_support.h"
#include "../table_test_support.h"

namespace stormreach {
namespace {

using raster_test::Feature;
using raster_test::Geometry;
using raster_test::Part;
using raster_test::Point;

constexpr int32_t kSize = 40;

std::string Coordinates(const Part& part) {
  std::ostringstream s;
  s.precision(17);
  s << "[";
  for (size_t i = 0; i < part.size(); ++i) s << (i ? "," : "") << "[" << part[i].first << "," << part[i].second << "]";
  return s.str() + "]";
}

// One feature as a GeoJSON file: a line string, or a polygon of closed rings.
void WriteGeoJSON(const std::string& path, const Feature& f, bool polygon) {
  std::string geometry;
  if (polygon) {
    geometry = R"({"type":"Polygon","coordinates":[)";
    for (size_t r = 0; r < f.size(); ++r) {
      Part ring = f[r];
      ring.push_back(ring.front());
      geometry += (r ? "," : "") + Coordinates(ring);
    }
    geometry += "]}";
  } else {
    geometry = R"({"type":"LineString","coordinates":)" + Coordinates(f.front()) + "}";
  }
  test_support::WriteFile(
      path, R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":)" + geometry + "}]}");
}

// GDAL's cells for a feature, row 1 first, 1 for burned.
std::vector<int32_t> GdalCells(const test_support::TempFolder& folder, const Feature& f, bool polygon,
                               bool allTouched) {
  WriteGeoJSON(folder / "f.geojson", f, polygon);
  test_support::RunTool("gdal_rasterize -q -burn 1 " + std::string(allTouched ? "-at " : "") + "-te 0 0 " +
                        std::to_string(kSize) + " " + std::to_string(kSize) + " -tr 1 1 -ot Int32 -of EHdr " +
                        (folder / "f.geojson") + " " + (folder / "f.bil"));
  const std::string bytes = test_support::ReadFile(folder / "f.bil");
  std::vector<int32_t> cells(static_cast<size_t>(kSize * kSize), -1);
  if (bytes.size() == cells.size() * 4) std::memcpy(cells.data(), bytes.data(), bytes.size());
  return cells;
}

std::vector<int32_t> OurCells(I4Grid_type& grid) {
  std::vector<int32_t> cells;
  for (int32_t r = 1; r <= grid.nrows; ++r)
    for (int32_t c = 1; c <= grid.ncols; ++c) cells.push_back(ExtractI4ValueColRow(grid, c, r) > 0 ? 1 : 0);
  return cells;
}

double Coverage(const Feature& polygon, int32_t col, int32_t row) {
  return raster_test::ExactCoverage(polygon, Geometry(kSize, kSize), col, row);
}

Part Reversed(Part p) { return Part(p.rbegin(), p.rend()); }

TEST(GdalComparison, LinesAgreeOnAxesAndDiagonalsAndWithinOneCellElsewhere) {
  test_support::TempFolder folder;
  const Grid_header g = Geometry(kSize, kSize);
  const auto centre = [](int32_t c, int32_t r) { return Point{c - 0.5, kSize - r + 0.5}; };
  struct Line {
    Point a, b;
    bool exact;
  };
  std::vector<Line> lines = {{centre(3, 5), centre(35, 5), true},  {centre(7, 38), centre(7, 2), true},
                             {centre(2, 2), centre(30, 30), true}, {centre(36, 4), centre(6, 34), true}};
  std::mt19937 random(18);
  std::uniform_int_distribution<int32_t> cell(1, kSize);
  for (int32_t i = 0; i < 40; ++i) lines.push_back({centre(cell(random), cell(random)), centre(cell(random), cell(random)), false});
  int32_t differing = 0;
  for (const Line& l : lines) {
    LineVectorType v = raster_test::MakeLines({{{l.a, l.b}}}, g);
    I4Grid_type grid;
    Rasterize(v, grid, {.gridTemplate = &g});
    const std::vector<int32_t> ours = OurCells(grid), theirs = GdalCells(folder, {{l.a, l.b}}, false, false);
    if (l.exact) {
      EXPECT_EQ(ours, theirs) << l.a.first << "," << l.a.second << " -> " << l.b.first << "," << l.b.second;
      continue;
    }
    // Per step along the longer axis: one cell each, at most one cell apart.
    const bool steep = std::abs(l.b.first - l.a.first) < std::abs(l.b.second - l.a.second);
    for (int32_t major = 1; major <= kSize; ++major) {
      std::vector<int32_t> mine, gdal;
      for (int32_t minor = 1; minor <= kSize; ++minor) {
        const int32_t col = steep ? minor : major, row = steep ? major : minor;
        const size_t k = static_cast<size_t>((row - 1) * kSize + (col - 1));
        if (ours[k]) mine.push_back(minor);
        if (theirs[k]) gdal.push_back(minor);
      }
      ASSERT_EQ(mine.size(), gdal.size()) << "step " << major;
      if (mine.empty() || mine == gdal) continue;
      ASSERT_EQ(mine.size(), 1u);
      EXPECT_LE(std::abs(mine[0] - gdal[0]), 1);
      ++differing;
    }
  }
  std::printf(" cells placed differently from GDAL on %zu general lines: %d\n", lines.size() - 4, differing);
  ::testing::Test::RecordProperty("differing_line_cells", differing);
}

TEST(GdalComparison, PolygonsAgreeWhereTheRulesAgree) {
  test_support::TempFolder folder;
  const Grid_header g = Geometry(kSize, kSize);
  const Part square = {{3.37, 4.21}, {3.37, 20.83}, {19.61, 20.83}, {19.61, 4.21}};
  const Part slanted = {{5.13, 22.7}, {14.29, 37.31}, {33.87, 30.13}, {36.41, 9.77}, {21.53, 15.61}};  // concave
  const Part outer = {{20.3, 1.7}, {22.1, 19.4}, {38.6, 18.2}, {37.3, 2.9}};
  const Part hole = {{26.2, 6.1}, {33.9, 6.7}, {32.4, 14.3}, {25.7, 13.1}};  // counter-clockwise
  const Part thin = {{1.3, 30.2}, {12.6, 38.9}, {13.7, 37.6}, {2.4, 28.9}};
  const std::vector<Feature> polygons = {{square}, {Reversed(square)}, {slanted}, {outer, hole}, {thin},
                                         {Reversed(outer), Reversed(hole)}};
  int32_t ruleDisagreements = 0;
  for (size_t p = 0; p < polygons.size(); ++p) {
    const Feature& f = polygons[p];
    PolyVectorType polys = raster_test::MakePolys({f});
    I4Grid_type touched, half;
    test_support::Console([&] {
      RasterizePoly(polys, touched, {.gridTemplate = &g});
      RasterizePoly(polys, half, {.gridTemplate = &g, .halfCover = true});
    });
    EXPECT_EQ(OurCells(touched), GdalCells(folder, f, true, true)) << "all touched, polygon " << p;
    const std::vector<int32_t> ours = OurCells(half), centre = GdalCells(folder, f, true, false);
    for (int32_t row = 1; row <= kSize; ++row) {
      for (int32_t col = 1; col <= kSize; ++col) {
        const size_t k = static_cast<size_t>((row - 1) * kSize + (col - 1));
        const double cover = Coverage(f, col, row);
        if (std::abs(cover - 0.5) < 1e-6) continue;  // coverage is summed in 4-byte reals
        EXPECT_EQ(ours[k], cover >= 0.5 ? 1 : 0) << "polygon " << p << " cell " << col << "," << row << " " << cover;
        if (ours[k] != centre[k]) ++ruleDisagreements;
      }
    }
  }
  std::printf(" boundary cells where the half-coverage and centre rules disagree: %d\n", ruleDisagreements);
  ::testing::Test::RecordProperty("rule_disagreements", ruleDisagreements);
}

TEST(GdalComparison, DistancesWithinTheRadiusEqualGdalProximity) {
  test_support::TempFolder folder;
  const Grid_header g = Geometry(30, 30, 10.0, 1000.0, 2000.0);
  LineVectorType lines = raster_test::MakeLines(
      {{{{1013.0, 2251.0}, {1187.0, 2063.0}, {1262.0, 2148.0}}}, {{{1040.0, 2020.0}, {1290.0, 2020.0}}}}, g);
  const float radius = 55.0f;
  I4Grid_type ids, lineGrid;
  R4Grid_type dist;
  ID_distance(lines, radius, g, ids, dist, {.lineGrid = &lineGrid});
  ASSERT_EQ(lines.status, 0);
  WritefltI4(lineGrid, folder / "lines");
  test_support::RunTool("/usr/bin/python3 /usr/bin/gdal_proximity.py -q -distunits GEO -of EHdr -ot Float32 " +
                        (folder / "lines.flt") + " " + (folder / "prox.bil"));
  const std::string bytes = test_support::ReadFile(folder / "prox.bil");
  ASSERT_EQ(bytes.size(), 30u * 30u * 4u);
  std::vector<float> theirs(30 * 30);
  std::memcpy(theirs.data(), bytes.data(), bytes.size());
  int32_t compared = 0;
  for (int32_t row = 1; row <= 30; ++row) {
    for (int32_t col = 1; col <= 30; ++col) {
      const float gdal = theirs[static_cast<size_t>((row - 1) * 30 + (col - 1))];
      const float ours = ExtractR4ValueColRow(dist, col, row);
      if (gdal > radius) continue;
      EXPECT_NEAR(ours, gdal, 1e-3f) << col << "," << row;
      ++compared;
    }
  }
  EXPECT_GT(compared, 300);
}

}  // namespace
}  // namespace stormreach
