/*
 * Checks results worked out from the cells that polygons and lines take: the mean direction inside
 * a polygon, the sorted values inside it, and the nearest line with its distance. The polygon
 * tests fill a small grid by hand and put boxes on whole cells, so each expected number can be
 * worked out from a few cells. The distance tests share a 10 by 10 grid with cells of size 10 and
 * read the ID and distance grids cell by cell. Failing input is followed through to the status,
 * the message and what is left in the outputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../grid/grid_test_support.h"
#include "table/rasterize/rasterize.h"
#include "table/rasterize/rasterize_test_support.h"
#include "../table_test_support.h"

namespace stormreach {
namespace {

using raster_test::Centre;
using raster_test::Geometry;
using raster_test::MakeLines;
using raster_test::MakePolys;
using raster_test::Part;

// A clockwise ring, given by its lower left and upper right corners; MakePolys closes it.
Part Cells(double x1, double y1, double x2, double y2) { return {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}}; }

// Expects nrows x ncols values with the top row first: in a grid 8 wide, column 1 of row 2 is read
// from index 8.
R4Grid_type FilledR4(const Grid_header& g, const std::vector<float>& rowMajor, float nodata = -9999.0f) {
  R4Grid_type grid;
  CreateGrid(grid, {.gridTemplate = &g, .nodata = nodata});
  for (int32_t r = 1; r <= g.nrows; ++r)
    for (int32_t c = 1; c <= g.ncols; ++c)
      SetR4CellColRow(grid, c, r, rowMajor[static_cast<size_t>((r - 1) * g.ncols + (c - 1))]);
  return grid;
}

TEST(PolygonAspect, CircularMeansAndDirectionsThatCancel) {
  const Grid_header g = Geometry(8, 2);
  const float pi = 3.1415927f;
  // Angles are in radians clockwise from north, so pi / 2 is east and pi is south. Each polygon in
  // the top row covers two neighbouring values; the fifth covers the -1 and the nodata cell.
  R4Grid_type aspect = FilledR4(g, {pi / 2, pi / 2, pi / 2, pi, pi / 4, 7 * pi / 4, pi / 2, 3 * pi / 2,  //
                                    -1.0f, -9999.0f, 0, 0, 0, 0, 0, 0});
  PolyVectorType polys = MakePolys({{Cells(0, 1, 2, 2)}, {Cells(2, 1, 4, 2)}, {Cells(4, 1, 6, 2)},
                                    {Cells(6, 1, 8, 2)}, {Cells(0, 0, 2, 1)}});
  test_support::Console([&] { getAspect(polys, aspect); });
  EXPECT_EQ(polys.status, 0);
  EXPECT_FLOAT_EQ(polys.GetPolyValue(1), pi / 2);   // all east
  EXPECT_FLOAT_EQ(polys.GetPolyValue(2), 3 * pi / 4);  // east and south
  const float northish = polys.GetPolyValue(3);     // north-east and north-west
  // A plain average of pi / 4 and 7 pi / 4 would be pi, due south. The circular mean is north,
  // which rounding may leave just above 0 or just below 2 pi, so both are accepted.
  EXPECT_LT(std::min(northish, 2 * pi - northish), 1e-4f) << northish;
  // The two sines cancel and the cosines are only of rounding size, so the angle of what remains
  // would mean nothing.
  EXPECT_EQ(polys.GetPolyValue(4), -9999.0f);  // east and west cancel: no mean
  EXPECT_EQ(polys.GetPolyValue(5), -9999.0f);  // no direction and nodata count for nothing

  R4Grid_type none;  // nothing to rasterize on: the values stay
  // A marker value, to show that a failed run sets the status but writes no result.
  polys.SetPolyValue(1, 42.0f);
  const std::string out = test_support::Console([&] { getAspect(polys, none); });
  EXPECT_NE(out.find("Error rasterizing polygons"), std::string::npos) << out;
  EXPECT_EQ(polys.status, -1);
  EXPECT_EQ(polys.GetPolyValue(1), 42.0f);
}

TEST(PolygonValues, SortedValuesWithTheirCellsAndPairs) {
  const Grid_header g = Geometry(6, 6);
  std::vector<float> values(36, 9.0f), paired(36, 0.5f);
  const auto at = [](int32_t c, int32_t r) { return static_cast<size_t>((r - 1) * 6 + (c - 1)); };
  values[at(3, 3)] = 3.0f;
  values[at(4, 3)] = 1.0f;
  values[at(3, 4)] = -9999.0f;
  values[at(4, 4)] = 2.0f;
  paired[at(4, 3)] = -9999.0f;  // a paired nodata is kept
  R4Grid_type grid = FilledR4(g, values), pair = FilledR4(g, paired);
  // Polygon 1 covers columns 3 and 4 of rows 3 and 4, the four cells set above.
  PolyVectorType polys = MakePolys({{Cells(2, 2, 4, 4)}, {Cells(-1, 2, 1, 3)}, {Cells(0.1, 4.2, 0.9, 4.8)}});
  std::optional<std::vector<float>> cdf, pairs;
  std::optional<std::vector<int32_t>> cols, rows;
  const GetCDFOptions all{.pairGrid = &pair, .pairValues = &pairs, .cellCols = &cols, .cellRows = &rows};
  test_support::Console([&] { GetCDF(polys, 1, grid, cdf, all); });
  ASSERT_TRUE(cdf && pairs && cols && rows);
  // Three values from four cells, because the nodata cell at column 3, row 4 is left out. The
  // pairs, columns and rows follow the same sorted order, so index 0 describes column 4, row 3 in
  // all of them.
  EXPECT_EQ(*cdf, (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(*pairs, (std::vector<float>{-9999.0f, 0.5f, 0.5f}));
  EXPECT_EQ(*cols, (std::vector<int32_t>{4, 4, 3}));
  EXPECT_EQ(*rows, (std::vector<int32_t>{3, 4, 3}));

  test_support::Console([&] { GetCDF(polys, 2, grid, cdf, all); });  // box past the left edge
  // The outputs were filled by the call before and must be emptied, even though part of this
  // polygon lies on the grid.
  EXPECT_FALSE(cdf || pairs || cols || rows);
  // The box covers only 0.8 x 0.6 = 0.48 of its cell and still yields that cell's 9.
  test_support::Console([&] { GetCDF(polys, 3, grid, cdf); });  // in the first column
  ASSERT_TRUE(cdf);
  EXPECT_EQ(*cdf, (std::vector<float>{9.0f}));
}

class LineDistance : public ::testing::Test {
 protected:
  // With cells of size 10, a radius of 25 is 2.5 cells, and a distance is 10 times the distance in
  // cells.
  Grid_header g = Geometry(10, 10, 10.0);
  raster_test::Point C(int32_t col, int32_t row) const { return Centre(g, col, row); }
  // A line of one cell: a short step inside it.
  raster_test::Feature Dot(int32_t col, int32_t row) const {
    const auto [x, y] = C(col, row);
    return {{{x - 1, y}, {x + 1, y}}};
  }
};

TEST_F(LineDistance, ReachFollowsTheRadiusRoundedUpToCells) {
  struct Case {
    float radius;
    int32_t col, row;
    float want;
  };
  // S is the radius in cells, rounded up. For 25 it is 3, so a cell 3 away is found at 30, beyond
  // the radius itself. Two cells across and two down give 28.3 and are reached, while three and
  // one give 3.16 cells and are not.
  const std::vector<Case> cases = {
      {25, 5, 8, 30.0f},  {25, 7, 7, std::sqrt(8.0f) * 10}, {25, 8, 6, -9999.0f},  // S = 3
      {30, 8, 5, 30.0f},  {5, 6, 5, 10.0f},  {5, 6, 6, -9999.0f},                    // S = 3, S = 1
      {0, 5, 5, 0.0f},    {0, 6, 5, -9999.0f}, {60, 8, 9, 50.0f},                     // S = 0, 3-4-5
  };
  LineVectorType lines = MakeLines({Dot(5, 5)}, g);
  for (const Case& c : cases) {
    I4Grid_type ids;
    R4Grid_type dist;
    ID_distance(lines, c.radius, g, ids, dist);
    EXPECT_FLOAT_EQ(ExtractR4ValueColRow(dist, c.col, c.row), c.want) << c.radius << " " << c.col << "," << c.row;
    // Without an ID field the record number 1 is written; cells out of reach hold the ID grid's
    // own nodata.
    EXPECT_EQ(ExtractI4ValueColRow(ids, c.col, c.row), c.want >= 0 ? 1 : GetNodataI4(ids));
    EXPECT_EQ(dist.nodata, -9999.0f);
  }
}

TEST_F(LineDistance, NearestLineTiesAndLineEnds) {
  grid_test::ScratchFolder folder;
  // Line 1 (ID 7) and line 2 (ID 3) one cell each, equally far from (5, 5);
  // line 3 (ID 2) runs down column 9 and line 4 (ID 1) ends against it.
  LineVectorType lines = MakeLines({Dot(2, 5), Dot(8, 5), {{C(9, 1), C(9, 10)}}, {{C(5, 8), C(8, 8)}}}, g,
                                   {raster_test::IntField("ID")});
  const int32_t idValues[] = {7, 3, 2, 1};
  for (int64_t r = 1; r <= 4; ++r) lines.WriteI4Value(1, r, idValues[r - 1]);
  lines.SetIDfield({.name = "ID"});
  Grid_header other = g;
  // Differs from the distance grid's -9999, so the checks at column 1, row 10 show which grid
  // takes its nodata from the header.
  other.nodata = -1.0f;
  for (const bool onDisk : {false, true}) {
    // A limit of 0 puts the grids on disk. It is reset right after the run so that it does not
    // carry over into later work.
    if (onDisk) SetGridMemoryLimit(0);
    I4Grid_type ids, lineGrid;
    R4Grid_type dist;
    ID_distance(lines, 30, other, ids, dist, {.lineGrid = &lineGrid});
    SetGridMemoryLimit();
    EXPECT_EQ(ExtractI4ValueColRow(ids, 5, 5), 7) << onDisk;  // 30 from both: the first in scan order
    EXPECT_EQ(ExtractI4ValueColRow(lineGrid, 8, 8), 2) << onDisk;  // line 4's end joined line 3
    EXPECT_EQ(ExtractI4ValueColRow(lineGrid, 7, 8), 1) << onDisk;
    EXPECT_EQ(ExtractI4ValueColRow(ids, 1, 10), -1) << onDisk;  // out of reach: the ID grid's nodata
    EXPECT_EQ(ExtractR4ValueColRow(dist, 1, 10), -9999.0f) << onDisk;
  }
}

TEST_F(LineDistance, FailedRasterizingLeavesNoGrids) {
  LineVectorType lines = MakeLines({Dot(2, 5)}, g);
  I4Grid_type ids;
  R4Grid_type dist;
  // The line table has no attributes, so neither the length field nor the flag field can be found,
  // and both runs have to fail without leaving data in either grid.
  for (const IDDistanceOptions& o : {IDDistanceOptions{.lengthField = "LEN"},
                                     IDDistanceOptions{.flagField = "F", .flagValue = 1}}) {
    const std::string out = test_support::Console([&] { ID_distance(lines, 30, g, ids, dist, o); });
    EXPECT_NE(out.find("ERROR rasterizing input line shapefile"), std::string::npos) << out;
    EXPECT_EQ(lines.status, -1);
    EXPECT_FALSE(HasData(ids));
    EXPECT_FALSE(HasData(dist));
  }
}

}  // namespace
}  // namespace stormreach
