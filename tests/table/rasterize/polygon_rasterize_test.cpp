/*
 * Checks how polygons are burned into grids: which cells a polygon takes, with which value, and
 * what bad options or bad boxes lead to. Burn gives RasterizePoly a fresh grid on a shared 8 by 6
 * header and returns the cells as text, so many tests compare small pictures. Tests that need the
 * printed messages or a grid filled beforehand call RasterizePoly themselves and read
 * polys.status. Cells are unit squares and row 1 is the top one, so y 2..3 is row 4. The last
 * tests go below the rasterizer, to the cells along one edge and the covered share of a cell.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include <string>
#include <vector>

#include "../../grid/grid_test_support.h"
#include "table/rasterize/polygon_geometry.h"
#include "table/rasterize/rasterize.h"
#include "table/rasterize/rasterize_test_support.h"
#include "../table_test_support.h"

namespace stormreach {
namespace {

using raster_test::Draw;
using raster_test::Feature;
using raster_test::Geometry;
using raster_test::MakePolys;
using raster_test::Part;
using Rows = std::vector<std::string>;

// A box as a ring, clockwise (the polygon on the right) or counter-clockwise.
Part Box(double x1, double y1, double x2, double y2, bool clockwise = true) {
  // Going up from the lower left corner first puts the inside on the right. Four corners are
  // enough, since MakePolys closes the ring.
  Part p = {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}};
  if (!clockwise) p = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
  return p;
}

class PolygonRasterize : public ::testing::Test {
 protected:
  // The options keep a pointer to this header, so it must outlive the rasterizing call; as a
  // fixture member it does.
  Grid_header g = Geometry(8, 6);
  template <class T = int32_t>
  Rows Burn(PolyVectorType& polys, RasterizePolyOptions o = {}) {
    // A new grid for each call keeps one burn from showing in the next, so a test can burn the
    // same polygons repeatedly with other options. The options are a copy, and setting the
    // template leaves the caller's untouched.
    TypedGrid<T> grid;
    o.gridTemplate = &g;
    test_support::Console([&] { RasterizePoly(polys, grid, o); });
    EXPECT_EQ(polys.status, 0);
    return Draw(grid);
  }
};

TEST_F(PolygonRasterize, BoundaryByCoverageAndInteriorFill) {
  // x 1.3..6.7 (columns 2..7), y 1.3..4.6 (rows 2..5): side cells are covered
  // 0.6 or 0.7, the corner cells 0.49 or less.
  const Rows touched = {"........", ".111111.", ".111111.", ".111111.", ".111111.", "........"};
  // Only the corners drop out: 0.7 x 0.7 = 0.49 at the bottom and 0.7 x 0.6 = 0.42 at the top.
  const Rows overHalf = {"........", "..1111..", ".111111.", ".111111.", "..1111..", "........"};
  for (const bool clockwise : {true, false}) {
    // Both windings must give the same picture, so the direction of a lone ring does not decide
    // what is inside.
    PolyVectorType polys = MakePolys({{Box(1.3, 1.3, 6.7, 4.6, clockwise)}});
    EXPECT_EQ(Burn(polys), touched) << clockwise;
    EXPECT_EQ(Burn(polys, {.halfCover = true}), overHalf) << clockwise;
  }
}

TEST_F(PolygonRasterize, HolesEdgesAndTinyPolygons) {
  // One picture per case; the name is printed when the picture differs.
  struct Case {
    const char* name;
    std::vector<Feature> polygons;
    RasterizePolyOptions options;
    Rows want;
  };
  // With half cover, a cell covered exactly 0.5 is burned, as the outer sides of the first case
  // show, while its corners at 0.25 are not. The hole leaves 0.2 of the cell in column 3, row 3,
  // which stays 0. The polygon smaller than a cell covers only 0.4 x 0.4 = 0.16 and still gets its
  // cell. Snapping moves 1.6 to 2 and 3.4 to 3, leaving the one cell x 2..3, y 2..3. In the last
  // case column 5 of rows 3 and 4 is inside polygon 2 but keeps the 1 burned before.
  const std::vector<Case> cases = {
      {"hole: cells covered half or less stay 0",
       {{Box(0.5, 0.5, 7.5, 5.5), Box(2.2, 1.8, 5.8, 4.2, false)}}, {.halfCover = true},
       {".111111.", "11111111", "11....11", "11....11", "11111111", ".111111."}},
      {"past the right and top edges", {{Box(5.5, 2.5, 12.0, 9.0)}}, {},
       {".....111", ".....111", ".....111", ".....111", "........", "........"}},
      {"smaller than a cell", {{Box(2.2, 2.2, 2.6, 2.6)}}, {.halfCover = true},
       {"........", "........", "........", "..1.....", "........", "........"}},
      {"vertices snapped to cell corners", {{Box(1.6, 1.6, 3.4, 3.4)}}, {.snapVertices = true},
       {"........", "........", "........", "..1.....", "........", "........"}},
      {"along cell lines", {{Box(1.0, 1.0, 4.0, 3.0)}}, {},
       {"........", "........", "........", ".111....", ".111....", "........"}},
      {"a ring wound against the polygon, beside it: covers nothing, floods nothing",
       {{Box(0.5, 0.5, 3.5, 5.5), Part{{4.2, 0.2}, {7.8, 0.2}, {7.8, 1.8}, {5.8, 1.8}, {5.8, 4.8}, {4.2, 4.8}}}},
       {.halfCover = true},
       {".11.....", "1111....", "1111....", "1111....", "1111....", ".11....."}},
      {"later boundary over, fill stops at earlier cells", {{Box(0.5, 0.5, 4.5, 5.5)}, {Box(3.2, 1.2, 7.5, 4.8)}}, {},
       {"11111...", "11122222", "11121222", "11121222", "11122222", "11111..."}},
  };
  for (const Case& c : cases) {
    PolyVectorType polys = MakePolys(c.polygons);
    EXPECT_EQ(Burn(polys, c.options), c.want) << c.name;
  }
}

// Where the boundary has no corner on the grid no seed arises beside it:
// the cells the polygon covers are burned all the same.
TEST_F(PolygonRasterize, PolygonsReachingPastTheGridBurnWhatTheyCover) {
  // The options are left out of the case because each one runs both with and without half cover.
  struct Case {
    const char* name;
    std::vector<Feature> polygons;
    Rows want;
  };
  const Rows all(6, "11111111");
  // A hole from 2 to 5 and 1 to 4 clears columns 3..5 of rows 3..5. Where an earlier band splits
  // the grid, the fill has to reach both sides of it, as in 22112222. In the last case the bands
  // lie on rows 2 and 5; the box's own boundary runs over their end cells in columns 1 and 8,
  // while the cells between keep 1.
  const std::vector<Case> cases = {
      {"beyond every edge", {{Box(-5.0, -5.0, 20.0, 20.0)}}, all},
      {"beyond every edge, with a hole on the grid", {{Box(-5.0, -5.0, 20.0, 20.0), Box(2.0, 1.0, 5.0, 4.0, false)}},
       {"11111111", "11111111", "11...111", "11...111", "11...111", "11111111"}},
      {"the grid inside its hole", {{Box(-50.0, -50.0, 50.0, 50.0), Box(-5.0, -5.0, 20.0, 20.0, false)}},
       Rows(6, "........")},
      {"only a straight side on the grid", {{Box(-5.0, 2.5, 20.0, 20.0)}},
       {"11111111", "11111111", "11111111", "11111111", "........", "........"}},
      {"a band across the grid", {{Box(1.5, -5.0, 6.5, 20.0)}}, Rows(6, ".111111.")},
      {"beyond every edge, over a band burned before", {{Box(2.0, -5.0, 4.0, 20.0)}, {Box(-5.0, -5.0, 20.0, 20.0)}},
       Rows(6, "22112222")},
      {"a box cut in three by a cross burned before",
       {{Box(-1.0, 1.0, 9.0, 2.0), Box(-1.0, 4.0, 9.0, 5.0)}, {Box(0.0, 0.0, 8.0, 6.0)}},
       {"22222222", "21111112", "22222222", "22222222", "21111112", "22222222"}},
  };
  for (const Case& c : cases) {
    PolyVectorType polys = MakePolys(c.polygons);
    EXPECT_EQ(Burn(polys), c.want) << c.name;
    // The same picture holds in both modes because a cell here is covered wholly, not at all or
    // exactly half, such as row 4 above y = 2.5, and half counts.
    EXPECT_EQ(Burn(polys, {.halfCover = true}), c.want) << c.name << ", half cover";
  }
}

// Polygons from hostile files: a stored box that is not finite, is
// inverted, or does not hold the polygon's vertices (a box of zeros, as
// some writers leave it) is replaced by the box of the vertices (a
// polygon without a finite vertex holds no cell, and the run goes on);
// vertices far off the grid burn what their edges cover on it, as vertices
// just past it would.
TEST_F(PolygonRasterize, BoxesNotFiniteInvertedOrMisplacedAndVerticesFarOff) {
  const double nan = std::nan("");
  // For the NaN ring, std::min and std::max in MakePolys keep their first argument, so its box
  // starts out at 1e300 and -1e300, inverted without any swap.
  PolyVectorType polys = MakePolys({{Box(0.5, 0.5, 2.5, 2.5)}, {Box(3.5, 0.5, 5.5, 2.5)}, {Box(5.5, 3.5, 7.5, 5.5)},
                                    {Box(2.5, 3.5, 4.5, 5.5)}, {Box(nan, nan, nan, nan)}});
  polys.Polygon(1).xmax = nan;
  PolygonType& zeros = polys.Polygon(2);
  zeros.xmin = zeros.xmax = zeros.ymin = zeros.ymax = 0.0;
  std::swap(polys.Polygon(3).ymin, polys.Polygon(3).ymax);
  std::swap(polys.Polygon(4).xmin, polys.Polygon(4).xmax);
  std::swap(polys.Polygon(4).ymin, polys.Polygon(4).ymax);
  // The picture is the one the vertices alone call for, for example columns 1..3 of rows 4..6 for
  // the box from 0.5 to 2.5. Nothing of the spoiled boxes may show in it.
  EXPECT_EQ(Burn(polys), (Rows{"..444333", "..444333", "..444333", "111222..", "111222..", "111222.."}));
  I4Grid_type grid;
  // Burn throws the printed text away, so a second run captures it. The polygon without finite
  // vertices must be missing from the count, which is 4 out of 5 records.
  const std::string out = test_support::Console([&] { RasterizePoly(polys, grid, {.gridTemplate = &g}); });
  EXPECT_NE(out.find("Number of polygons rasterized = 4\n"), std::string::npos) << out;

  // The near copies serve as the expected result. The slanted edge starts at 0.5, 0.5 and with -20
  // leaves the grid at y = 0.5 + 5 x 0.5 / 20.5, about 0.62. With the far vertex it leaves nearly
  // level at 0.5, so both cross only row 6.
  for (const double far : {1e15, 1e300}) {
    PolyVectorType wide = MakePolys({{Box(0.5, 1.5, far, 4.5)}, {{{0.5, 0.5}, {-far, 5.5}, {0.5, 5.5}}}});
    PolyVectorType near = MakePolys({{Box(0.5, 1.5, 20.0, 4.5)}, {{{0.5, 0.5}, {-20.0, 5.5}, {0.5, 5.5}}}});
    EXPECT_EQ(Burn(wide), Burn(near)) << far;
  }
}

TEST_F(PolygonRasterize, WithoutTemplateBurnsOverTheGridAndReachesItsRightEdge) {
  PolyVectorType polys = MakePolys({{Box(5.5, 2.5, 12.0, 9.0)}, {Box(0.2, 0.2, 2.8, 2.8)}});
  I4Grid_type grid;
  // Without a template the grid must already have its shape, and its cells must start at 0, the
  // value that marks a cell as free to fill.
  CreateGrid(grid, {.gridTemplate = &g, .initialValue = 0.0f});
  SetI4Cell(grid, 8, 1, 11);  // an existing mark inside polygon 1: kept
  SetI4Cell(grid, 1, 5, 11);  // on polygon 2's boundary: overwritten
  test_support::Console([&] { RasterizePoly(polys, grid, {}); });
  // The # is the kept 11, since Draw writes digits only up to 9. Column 8 belongs to the inside of
  // polygon 1, whose right side lies past the grid at x = 12, so the fill has to reach the last
  // column.
  EXPECT_EQ(Draw(grid), (Rows{".....11#", ".....111", ".....111", "222..111", "222.....", "222....."}));
}

TEST_F(PolygonRasterize, ValuesByOption) {
  PolyVectorType polys = MakePolys({{Box(0.5, 3.5, 2.5, 5.5)}, {Box(4.5, 3.5, 6.5, 5.5)}, {Box(0.5, 0.5, 2.5, 2.5)}},
                                   {raster_test::IntField("ID"), raster_test::RealField("V")});
  // Record 2 has ID 0 and record 3 has the real value 0, so the two fields test the skipping of
  // zeros on different polygons.
  const int32_t ids[] = {7, 0, 5};
  const float values[] = {2.5f, 3.0f, 0.0f};
  for (int64_t r = 1; r <= 3; ++r) {
    polys.WriteI4Value(1, r, ids[r - 1]);
    polys.WriteR4Value(2, r, values[r - 1]);
  }
  // Index 1 is row 2, through polygons 1 and 2; index 4 is row 5, through polygon 3.
  EXPECT_EQ(Burn(polys)[1], "111.222.");  // record numbers
  EXPECT_EQ(Burn(polys)[4], "333.....");
  EXPECT_EQ(Burn(polys, {.ival = 1})[4], "111.....");
  const std::vector<int32_t> byRecord = {4, 0, 6};  // 0: skipped
  EXPECT_EQ(Burn(polys, {.recordValues = &byRecord})[1], "444.....");
  EXPECT_EQ(Burn(polys, {.fieldName = "ID"})[1], "777....."); // 0 skipped
  EXPECT_EQ(Burn(polys, {.fieldName = "ID", .skipZeroID = true})[4], "555.....");
  // SingleValue picks the record whose ID is 5, which is record 3; the polygon with ID 7 must
  // leave no cell.
  EXPECT_EQ(Burn(polys, {.fieldName = "ID", .SingleValue = 5}),
            (Rows{"........", "........", "........", "555.....", "555.....", "555....."}));

  // Row 3 lies just above the chosen polygon's top row. It is empty in the run before and takes
  // the 5 once the buffer reaches one cell further.
  EXPECT_EQ(Burn(polys, {.fieldName = "ID", .SingleValue = 5, .bufferDistance = 1.0})[2], "555.....");

  R4Grid_type real;
  test_support::Console([&] { RasterizePoly(polys, real, {.fieldName = "V", .gridTemplate = &g}); });
  EXPECT_EQ(ExtractR4ValueColRow(real, 2, 2), 2.5f);
  EXPECT_EQ(ExtractR4ValueColRow(real, 2, 5), 0.0f);  // a value of 0 is skipped
  I8Grid_type wide;
  // The same polygons burn into R4 and I8 grids, so the cell type must not change which cells are
  // taken.
  test_support::Console([&] { RasterizePoly(polys, wide, {.gridTemplate = &g}); });
  EXPECT_EQ(ExtractI8ValueColRow(wide, 6, 2), 2);

  // A negative value would read as an unsettled boundary: skipped, reported.
  const std::vector<int32_t> negative = {-4, 2, 3};
  I4Grid_type grid;
  const std::string out = test_support::Console(
      [&] { RasterizePoly(polys, grid, {.gridTemplate = &g, .recordValues = &negative}); });
  EXPECT_NE(out.find("Negative burn value, polygon skipped"), std::string::npos) << out;
  // The negative value costs only its own polygon: record 2 is still burned and the status stays
  // 0.
  EXPECT_EQ(Draw(grid)[1], "....222.");
  EXPECT_EQ(polys.status, 0);
}

TEST_F(PolygonRasterize, FailuresAndMessages) {
  PolyVectorType polys = MakePolys({{Box(0.5, 0.5, 2.5, 2.5)}}, {raster_test::IntField("ID")});
  // The only ID is zero, which the IDout run further down needs for its failure.
  polys.WriteI4Value(1, 1, 0);
  struct Case {
    RasterizePolyOptions options;
    const char* text;
    bool withTemplate;
  };
  // Each entry pairs options that cannot be used with a part of the message expected. The first
  // has neither a template nor a filled grid, so there is nothing to take a shape from.
  const std::vector<Case> cases = {
      {{}, "No template or grid to rasterize to", false},
      {{.ival = 1, .IDout = true}, "Cannot specify both single value and polygon ID as outputs", true},
      {{.IDout = true}, "Polygon ID field is not recognized", true},
      {{.ival = 1, .SingleValue = 3}, "If ival argument is valid, cannot specify a SingleValue", true},
      {{.bufferDistance = 2.0}, "Can only specify a buffer for SingleValue", true},
      {{.IDfieldName = "NOPE"}, "Cannot find ID field: NOPE", true},
      {{.fieldName = "NOPE"}, "Cannot find requested field name: NOPE", true},
      {{.SingleValue = 0}, "This rasterization algorithm uses zero to flag cells outside the polygon", true},
      {{.SingleValue = 4}, "SingleValue argument requires polygon ID", true},
      {{.IDout = true, .IDfieldName = "ID"}, "Polygon ID field is not recognized", true},
      {{.IDout = false, .fieldName = "ID", .SingleValue = 4}, "If ival argument is valid", true},
  };
  // Taken by value because the template pointer is written into the options of a const list.
  for (Case c : cases) {
    I4Grid_type grid;
    if (c.withTemplate) c.options.gridTemplate = &g;
    // Cleared before each run so that no case inherits an ID field, which the cases expecting an
    // unrecognized one depend on.
    polys.IDfield = 0;
    const std::string out = test_support::Console([&] { RasterizePoly(polys, grid, c.options); });
    EXPECT_NE(out.find(c.text), std::string::npos) << c.text << "\n" << out;
    EXPECT_EQ(polys.status, -1) << c.text;
  }
  // With field 1 as the ID field the IDout run gets past the earlier check and fails on the zero
  // stored in the record.
  polys.IDfield = 1;
  I4Grid_type grid;
  EXPECT_NE(test_support::Console([&] { RasterizePoly(polys, grid, {.IDout = true, .gridTemplate = &g}); })
                .find("ID value of zero encountered"),
            std::string::npos);
  EXPECT_EQ(polys.status, -1);

  // An empty record range is not an error: the message says nothing was burned, and the status
  // returns from -1 to 0.
  const std::string none = test_support::Console(
      [&] { RasterizePoly(polys, grid, {.gridTemplate = &g, .firstRecord = 2, .lastRecord = 1}); });
  EXPECT_NE(none.find(" *** No polygons rasterized ***"), std::string::npos);
  EXPECT_EQ(polys.status, 0);
  // Without IDout the record number is burned, so the zero ID no longer matters.
  const std::string one = test_support::Console([&] { RasterizePoly(polys, grid, {.gridTemplate = &g}); });
  EXPECT_NE(one.find("Number of polygons rasterized = 1\n"), std::string::npos) << one;
}

TEST_F(PolygonRasterize, DebugRastersOnlyWhenAskedAndNoPauseWithoutATerminal) {
  grid_test::ScratchFolder folder;
  PolyVectorType polys = MakePolys({{Box(0.5, 0.5, 5.5, 4.5)}});
  Burn(polys);
  // Counted before the debugging run, since that run leaves files in the folder.
  EXPECT_EQ(folder.FileCount(), 0);
  // Standard input from an empty non-terminal: the pause must not wait.
  const int saved = ::dup(STDIN_FILENO);
  const int empty = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(empty, 0);
  ::dup2(empty, STDIN_FILENO);
  // Reading /dev/null gives end of file at once. The saved descriptor is put back afterwards so
  // that later tests keep their standard input.
  const Rows rows = Burn(polys, {.debugRasters = true});
  ::dup2(saved, STDIN_FILENO);
  ::close(empty);
  ::close(saved);
  EXPECT_EQ(rows[2], "111111..");
  for (const char* name : {"chk", "ingrid", "chk2"}) {
    EXPECT_TRUE(std::filesystem::exists(folder.path() + "/" + name + ".flt")) << name;
  }
}

TEST_F(PolygonRasterize, GridOnDiskGivesTheSameCells) {
  grid_test::ScratchFolder folder;
  // The second box takes all of row 6 even with half cover: its end cells are covered 0.8 x 0.7 =
  // 0.56.
  PolyVectorType polys = MakePolys({{Box(1.3, 1.3, 6.7, 4.6)}, {Box(0.2, 0.2, 7.8, 0.9)}});
  I4Grid_type disk;
  CreateGrid(disk, {.gridTemplate = &g, .initialValue = 0.0f, .onDisk = true});
  test_support::Console([&] { RasterizePoly(polys, disk, {.halfCover = true}); });
  I4Grid_type memory;
  CreateGrid(memory, {.gridTemplate = &g, .initialValue = 0.0f});
  // Both grids start at 0 and carry their own shape, so no template is given and only the storage
  // differs.
  test_support::Console([&] { RasterizePoly(polys, memory, {.halfCover = true}); });
  for (int32_t r = 1; r <= g.nrows; ++r)
    for (int32_t c = 1; c <= g.ncols; ++c)
      EXPECT_EQ(ExtractI4ValueColRow(disk, c, r), ExtractI4ValueColRow(memory, c, r)) << c << "," << r;
}

TEST(PolygonGeometry, EdgeCellsFollowTheInnerSide) {
  const Grid_header g = Geometry(4, 4);
  // Shared by all cases, so EdgeCells has to replace the old content; the cases expecting no cells
  // would otherwise see those of the case before.
  std::vector<LineCell> cells;
  struct Case {
    double x1, y1, x2, y2;
    std::vector<LineCell> want;
  };
  // Cells come in the order of travel and, on a cell line, from the right of the direction, which
  // is the inside of a clockwise ring. The slanted edge from 0.5, 0.5 crosses x = 1 at y 0.83 into
  // column 2, then y = 1 at x 1.25 into row 3, and goes on alternating to column 4, row 2.
  const std::vector<Case> cases = {
      {0.5, 2.0, 3.5, 2.0, {{1, 3}, {2, 3}, {3, 3}, {4, 3}}},  // east on a line: cells below
      {3.5, 2.0, 0.5, 2.0, {{4, 2}, {3, 2}, {2, 2}, {1, 2}}},  // west: cells above
      {2.0, 0.5, 2.0, 3.5, {{3, 4}, {3, 3}, {3, 2}, {3, 1}}},  // north: cells to the east
      {2.0, 3.5, 2.0, 0.5, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},  // south: cells to the west
      {2.0004, 3.5, 2.0004, 0.5, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},  // moved onto the line first
      {0.5, 0.5, 3.5, 2.5, {{1, 4}, {2, 4}, {2, 3}, {3, 3}, {3, 2}, {4, 2}}},
      {1.0, 1.0, 3.0, 3.0, {{2, 3}, {3, 2}}},  // through cell corners: cells met at a corner are passed by
      {3.0, 3.0, 1.0, 1.0, {{3, 2}, {2, 3}}},
      {1.5, 1.5, 1.5, 1.5, {}},
      {5.0, 1.0, 6.0, 3.0, {}},  // outside the grid
      {3.5, 1.5, 6.0, 1.5, {{4, 3}}},  // cut at the right edge
  };
  for (const Case& c : cases) {
    polygon_geometry::EdgeCells(g, c.x1, c.y1, c.x2, c.y2, cells);
    EXPECT_EQ(cells, c.want) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
  }
}

TEST(PolygonGeometry, CoverageIsExactAtCornersAndHoles) {
  const Grid_header g = Geometry(4, 4);
  // An outer ring from 0.5 to 3.5, clockwise, and a hole from 1.2 to 2.8 the other way round. Both
  // are closed, so the hole starts at index 5.
  const std::vector<double> x = {0.5, 0.5, 3.5, 3.5, 0.5, 1.2, 2.8, 2.8, 1.2, 1.2};
  const std::vector<double> y = {0.5, 3.5, 3.5, 0.5, 0.5, 1.2, 1.2, 2.8, 2.8, 1.2};
  const polygon_geometry::CellCoverage cover(g, x, y, {0, 5}, 1, 4);
  EXPECT_NEAR(cover.Fraction(1, 1), 0.25, 1e-12);  // a corner
  EXPECT_NEAR(cover.Fraction(2, 1), 0.5, 1e-12);   // a side
  // The hole takes x 1.2..2 and y 2..2.8 of this cell, 0.8 x 0.8 = 0.64.
  EXPECT_NEAR(cover.Fraction(2, 2), 1.0 - 0.64, 1e-12);  // inside the outer ring, cut by the hole
  EXPECT_NEAR(cover.Fraction(4, 4), 0.25, 1e-12);
  // A positive area means clockwise: the outer ring's 9 outweighs the hole's 1.6 x 1.6 = 2.56.
  EXPECT_GT(polygon_geometry::SignedRingArea(x, y, {0, 5}), 0.0);
}

}  // namespace
}  // namespace stormreach
