/*
 * Checks how line steps become grid cells, then how whole lines are burned on grids small enough
 * to compare as drawn text. The LineWalk tests call the walkers directly with cell numbers or map
 * coordinates. The LineRasterize tests build lines from cell centres, call the rasterizer and
 * compare the drawing or single cells. Columns and rows count from 1 with row 1 at the top, so a
 * larger y means a smaller row. In a drawing a dot is 0 and a minus sign a negative value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "table/line_walk.h"
#include "table/rasterize/rasterize.h"
#include "table/rasterize/rasterize_test_support.h"
#include "../table_test_support.h"

namespace stormreach {
namespace {

using raster_test::Centre;
using raster_test::Draw;
using raster_test::Geometry;
using raster_test::MakeLines;
using Rows = std::vector<std::string>;

// A midway tie stays on the row or column already reached: from (1, 1) to (5, 3) the line is at
// row 1.5 in column 2 and stays in row 1, then takes row 2 in column 3.
TEST(LineWalk, CellsOfAStepInWalkingOrder) {
  struct Case {
    LineCell a, b;
    std::vector<LineCell> want;
    // True when the ends were swapped to walk from the lower column to the higher, so a step and
    // its reverse give the same list.
    bool exchanged;
  };
  const std::vector<Case> cases = {
      {{2, 5}, {6, 3}, {{2, 5}, {3, 5}, {4, 4}, {5, 4}, {6, 3}}, false},  // d 4, e 2
      {{6, 3}, {2, 5}, {{2, 5}, {3, 5}, {4, 4}, {5, 4}, {6, 3}}, true},
      {{1, 1}, {5, 3}, {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}}, false},
      {{1, 1}, {3, 3}, {{1, 1}, {2, 2}, {3, 3}}, false},   // diagonal: along columns
      {{1, 1}, {2, 5}, {{1, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}, false},  // steep
      {{4, 4}, {4, 4}, {{4, 4}}, false},
      {{10, 2}, {5, 2}, {{5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 2}, {10, 2}}, true},
  };
  for (const Case& c : cases) {
    std::vector<LineCell> got;
    EXPECT_EQ(WalkLineCells(c.a, c.b, got), c.exchanged);
    EXPECT_EQ(got, c.want) << c.a.col << "," << c.a.row << " -> " << c.b.col << "," << c.b.row;
  }
}

TEST(LineWalk, ClippingKeepsTheStepsDirectionAndNumbersPastTheEdgeWithoutAGap) {
  // Cells are one unit wide from a corner at the origin: x 8.5 falls in column 9 and y 5.5 in row
  // 5.
  const Grid_header g = Geometry(10, 10);
  std::vector<LineCell> cells;
  EXPECT_FALSE(StepCells(g, 11, 1, 15, 9, cells, true));  // right of the grid
  // With true the cells come in the step's own direction, so this westward step begins at column 9
  // and not at its lowest column.
  ASSERT_TRUE(StepCells(g, 8.5, 5.5, -3.0, 5.5, cells, true));
  EXPECT_EQ(cells.front(), (LineCell{9, 5}));
  EXPECT_EQ(cells.back(), (LineCell{1, 5}));  // cut at the left edge, in column 1
  // The vector is reused: a successful call replaces its contents, or front() would still be (9,
  // 5).
  ASSERT_TRUE(StepCells(g, -2.0, -2.0, 12.0, 12.0, cells, false));
  EXPECT_EQ(cells.front(), (LineCell{1, 10}));  // the bottom-left corner is in the grid
  EXPECT_EQ(cells.back(), (LineCell{11, 0}));   // the top-right corner is not
  EXPECT_EQ(WalkEndCell(g, -0.5, 10.5), (LineCell{0, 0}));  // -1 raised to 0
}

// A step whose box overlaps the grid's but that passes beside the grid adds
// no cell, however far it reaches (once a walk of a billion cells); one that
// crosses from far away is cut to the grid.
TEST(LineWalk, StepsPassingBesideTheGridAddNoCells) {
  const Grid_header g = Geometry(10, 10);
  const double nan = std::nan("");
  // The first line is x + y = 25 while the grid's corner (10, 10) sums to 20, so it stays outside.
  // The steep one, y = 2x - 25, is already down at y = -5 where x = 10.
  const struct {
    double x1, y1, x2, y2;
  } misses[] = {
      {-5, 30, 30, -5},                     // beyond the top-right corner
      {-5, 4, 4, -5},                       // below the bottom-left corner
      {-1e9, 1e9 + 25, 1e9, -1e9 + 25},     // the same, from far off
      {1e9, 2e9 - 25, -1e9, -2e9 - 25},     // steep, beside the bottom-right corner
      {nan, 5, 5, 5},
      {-std::numeric_limits<double>::infinity(), 5, 5, 5},
  };
  std::vector<LineCell> cells;
  for (const auto& m : misses) {
    EXPECT_FALSE(StepCells(g, m.x1, m.y1, m.x2, m.y2, cells, true)) << m.x1 << "," << m.y1;
    EXPECT_TRUE(cells.empty());
  }
  ASSERT_TRUE(StepCells(g, -1e9, -1e9, 1e9, 1e9, cells, true));
  EXPECT_EQ(cells.front(), (LineCell{1, 10}));
  EXPECT_EQ(cells.back(), (LineCell{11, 0}));
  // Ten cells on the diagonal plus (11, 0) past the corner: a list can name a cell outside the
  // grid, so check bounds before writing to one.
  EXPECT_EQ(cells.size(), 11u);
  ASSERT_TRUE(StepCells(g, 1e9 + 5.5, 5.5, -1e9, 5.5, cells, true));  // horizontal, from the east
  EXPECT_EQ(cells.front(), (LineCell{11, 5}));
  EXPECT_EQ(cells.back(), (LineCell{1, 5}));
}

// A new fixture is built for each test, so g outlives the calls that take its address as
// gridTemplate.
class LineRasterize : public ::testing::Test {
 protected:
  Grid_header g = Geometry(8, 6);
  raster_test::Point C(int32_t col, int32_t row) const { return Centre(g, col, row); }
};

TEST_F(LineRasterize, BurnsOneWithoutIDFieldAndKeepsTheFirstLine) {
  LineVectorType lines = MakeLines({{{C(1, 2), C(8, 2)}}, {{C(3, 1), C(3, 6)}}}, g);
  I4Grid_type grid;
  Rasterize(lines, grid, {.gridTemplate = &g});
  EXPECT_EQ(lines.status, 0);
  EXPECT_EQ(grid.status, 0);
  // Both lines burn 1, so this drawing cannot tell which of them holds the crossing; the record
  // numbers below can.
  EXPECT_EQ(Draw(grid), (Rows{"..1.....", "11111111", "..1.....", "..1.....", "..1.....", "..1....."}));

  Rasterize(lines, grid, {.useRecordNumber = true});  // geometry stored with the lines
  // Column 3 turning to 2 shows that the 1s of the previous run do not count as burned cells.
  EXPECT_EQ(Draw(grid), (Rows{"..2.....", "11111111", "..2.....", "..2.....", "..2.....", "..2....."}));
}

TEST_F(LineRasterize, BurnOrderDecidesSharedCells) {
  // Line 1 short and horizontal, line 2 long and vertical, crossing at (3, 2).
  LineVectorType lines = MakeLines({{{C(2, 2), C(4, 2)}}, {{C(3, 1), C(3, 6)}}, {{C(6, 1), C(6, 6)}}}, g,
                                   {raster_test::IntField("ID"), raster_test::RealField("LEN"),
                                    raster_test::IntField("PRI")});
  lines.SetIDfield({.name = "ID"});
  const int32_t id = lines.FieldNumber("ID"), len = lines.FieldNumber("LEN"), pri = lines.FieldNumber("PRI");
  const int32_t ids[] = {1, 2, 3};
  const float lengths[] = {2.0f, 5.0f, 5.0f};
  for (int64_t r = 1; r <= 3; ++r) {
    lines.WriteI4Value(id, r, ids[r - 1]);
    lines.WriteR4Value(len, r, lengths[r - 1]);
  }
  struct Case {
    const char* name;
    RasterizeOptions options;
    std::vector<int32_t> priorities;
    int32_t crossing;
    bool thirdBurned;
  };
  const std::vector<Case> cases = {
      {"record order", {}, {0, 0, 0}, 1, true},
      {"longer first", {.lengthField = "LEN"}, {0, 0, 0}, 2, true},
      {"positive priority first", {.priorityField = "PRI"}, {0, 1, -1}, 2, false},
      {"priority over length", {.lengthField = "LEN", .priorityField = "PRI"}, {1, 0, 0}, 1, true},
  };
  // Each case is copied because its options receive the template here, and the priorities are
  // rewritten because all cases share the same lines.
  for (Case c : cases) {
    for (int64_t r = 1; r <= 3; ++r) lines.WriteI4Value(pri, r, c.priorities[static_cast<size_t>(r - 1)]);
    c.options.gridTemplate = &g;
    I4Grid_type grid;
    Rasterize(lines, grid, c.options);
    EXPECT_EQ(ExtractI4ValueColRow(grid, 3, 2), c.crossing) << c.name;
    EXPECT_EQ(ExtractI4ValueColRow(grid, 6, 4), c.thirdBurned ? 3 : 0) << c.name;
  }
}

// The two lookups fail at different stages: a missing flag field leaves a grid of zeros, a missing
// length field leaves no grid at all.
TEST_F(LineRasterize, FailuresAreReported) {
  LineVectorType lines = MakeLines({{{C(1, 1), C(8, 1)}}}, g, {raster_test::IntField("F")});
  I4Grid_type grid;
  const std::string out = test_support::Console([&] {
    Rasterize(lines, grid, {.gridTemplate = &g, .flagField = "NOPE  ", .flagValue = 1});
  });
  // The trailing blanks of the requested name are dropped in the message.
  EXPECT_NE(out.find("Cannot locate flag field NOPE\n"), std::string::npos) << out;
  EXPECT_EQ(lines.status, -1);
  EXPECT_EQ(Draw(grid)[0], "........");  // created, all 0

  I4Grid_type untouched;
  const std::string missing = test_support::Console(
      [&] { Rasterize(lines, untouched, {.gridTemplate = &g, .lengthField = "LEN"}); });
  EXPECT_NE(missing.find("Length field attribute not found"), std::string::npos);
  EXPECT_FALSE(untouched.HeaderExists());
}

TEST_F(LineRasterize, FlagOffsetAndBuffer) {
  LineVectorType lines = MakeLines({{{C(2, 3), C(7, 3)}}, {{C(2, 5), C(7, 5)}}}, g, {raster_test::IntField("F")});
  lines.WriteI4Value(1, 1, 0);
  lines.WriteI4Value(1, 2, 1);
  I4Grid_type grid;
  // Only line 2, moved one cell up and right.
  Rasterize(lines, grid, {.gridTemplate = &g, .flagField = "F", .flagValue = 1, .xOffset = 1.0, .yOffset = 1.0});
  // Row 5 becomes row 4 and columns 2 to 7 become 3 to 8.
  EXPECT_EQ(Draw(grid), (Rows{"........", "........", "........", "..111111", "........", "........"}));

  LineVectorType one = MakeLines({{{C(3, 3), C(6, 3)}}}, g);
  Rasterize(one, grid, {.burnValue = 3, .gridTemplate = &g, .bufferDistance = 1.0f});
  // Buffer cells take the negated burn value when their centre is within 1.0 of the line. The
  // diagonal neighbour (2, 2) is about 1.41 away and stays 0.
  EXPECT_EQ(Draw(grid), (Rows{"........", "..----..", ".-3333-.", "..----..", "........", "........"}));
  EXPECT_EQ(ExtractI4ValueColRow(grid, 2, 3), -3);
}

// East is 1 and west is 5, taken from the order of the vertices, so the same cells give different
// codes when a line is drawn backwards.
TEST_F(LineRasterize, DirectionCodesFollowTheLine) {
  const Rows east = {"........", "11111111", "........", "........", "........", "........"};
  const Rows west = {"........", "55555555", "........", "........", "........", "........"};
  LineVectorType lines = MakeLines({{{C(1, 2), C(8, 2)}}}, g);
  LineVectorType back = MakeLines({{{C(8, 2), C(1, 2)}}}, g);
  I4Grid_type grid;
  Rasterize(lines, grid, {.gridTemplate = &g, .directionCodes = true});
  EXPECT_EQ(Draw(grid), east);
  Rasterize(back, grid, {.gridTemplate = &g, .directionCodes = true});
  EXPECT_EQ(Draw(grid), west);
  Rasterize(lines, grid, {.gridTemplate = &g, .directionCodes = true, .reverse = true});
  EXPECT_EQ(Draw(grid), west);
  EXPECT_EQ(lines.Segment(1).x.front(), C(1, 2).first);  // the lines are not changed

  // A bend: the shared vertex takes the leaving step's code (south-east, 8);
  // line 2 ends on line 1's cell (5, 4) and leaves its code; a line crossing
  // mid-step overwrites.
  LineVectorType net = MakeLines({{{C(1, 2), C(3, 2), C(5, 4)}}, {{C(5, 6), C(5, 4)}}, {{C(1, 5), C(8, 5)}}}, g);
  Rasterize(net, grid, {.gridTemplate = &g, .directionCodes = true});
  EXPECT_EQ(Draw(grid), (Rows{"........", "118.....", "...8....", "....8...", "11111111", "....3..."}));
}

TEST_F(LineRasterize, StepInsideOneCellTakesItsOwnDirection) {
  I4Grid_type grid;
  CreateGrid(grid, {.gridTemplate = &g, .initialValue = 0.0f});
  const auto [x, y] = C(4, 4);
  // Both ends lie in cell (4, 4), so the code comes from the coordinates: x grows and y falls,
  // which is south-east.
  RasterizeSegmentDirections(grid, x - 0.2, y + 0.2, x + 0.2, y - 0.2);
  EXPECT_EQ(ExtractI4ValueColRow(grid, 4, 4), 8);
  RasterizeSegmentDirections(grid, x, y, x, y);  // no move: nothing
  RasterizeSegment(grid, x, y, x + 10, y, 7);      // past the edge: the grid only
  // Cell (4, 4) keeps its 8 because RasterizeSegment leaves a burned cell alone; the 7s fill
  // columns 5 to 8 only.
  EXPECT_EQ(Draw(grid)[3], "...87777");
  // The arguments are column change and row change, so -1 is one row up and the move is
  // north-east. A jump of two columns is no neighbour move and gives 0.
  EXPECT_EQ(MoveDirectionCode(1, -1), 2);
  EXPECT_EQ(MoveDirectionCode(0, 1), 7);
  EXPECT_EQ(MoveDirectionCode(2, 0), 0);
}

}  // namespace
}  // namespace stormreach
