#include "grid/grid_header.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "grid_test_support.h"

namespace stormreach {
namespace {

using ::testing::HasSubstr;

// 4 columns, 3 rows, cell size 10 at the origin: covers 0 <= x < 40, 0 <= y < 30.
Grid_header FourByThree() {
  Grid_header h;
  h.SetGridHeader(4, 3, 0.0, 0.0, {.cellsize = 10.0});
  return h;
}

TEST(GridHeader, SetGridHeaderPrefersDxDyAndKeepsCellsize) {
  Grid_header h;
  h.cellsize = 7.0;
  h.SetGridHeader(5, 2, 100.0, 200.0, {.cellsize = 3.0, .dx = 10.0, .dy = 20.0});
  EXPECT_TRUE(h.HeaderExists());
  EXPECT_EQ(h.cellsize, 7.0);
  EXPECT_EQ(h.xmax, 140.0);
  EXPECT_EQ(h.ymax, 220.0);
}

TEST(GridHeader, CreateGridHeaderPrefersCellsizeAndReportsWithoutOne) {
  Grid_header h;
  CreateGridHeader(h, 4, 3, 0.0, 0.0, {.cellsize = 5.0, .dx = 10.0, .dy = 20.0, .units = "feet"});
  EXPECT_EQ(h.dx, 5.0);
  EXPECT_EQ(h.dy, 5.0);
  EXPECT_EQ(h.units, 'f');

  Grid_header bare;
  const std::string out = grid_test::ScreenOutput([&] { CreateGridHeader(bare, 2, 2, 1.0, 1.0); });
  EXPECT_THAT(out, HasSubstr("Cellsize not specified"));
  EXPECT_EQ(bare.ncols, 2);
  EXPECT_EQ(bare.x0, 1.0);
  EXPECT_EQ(bare.xmax, 0.0);
}

struct ColRowCase {
  double x, y;
  int32_t col, row;
};

TEST(GridHeader, GetColRowNumbersCellsInsideAndOutside) {
  const Grid_header h = FourByThree();
  const ColRowCase cases[] = {
      {0, 0, 1, 3},      {35, 25, 4, 1},   {39.9, 29.9, 4, 1}, {40, 30, 5, -1},
      {-5, -5, -1, 4},   {-15, 35, -2, -1}, {0, 20, 1, 1},     {0, -10, 1, 4},
      {0, -10.5, 1, 5},  {0, 41, 1, -2},    {-5e-9, 5, 1, 3},  {5, 20 - 5e-9, 1, 1},
  };
  for (const ColRowCase& c : cases) {
    int32_t col = 0, row = 0;
    h.GetColRow(c.x, c.y, col, row);
    EXPECT_EQ(col, c.col) << c.x << "," << c.y;
    EXPECT_EQ(row, c.row) << c.x << "," << c.y;
  }
}

TEST(GridHeader, HugeGridsNumberFarCellsWithoutWrapping) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  Grid_header h;
  h.SetGridHeader(kMax, kMax, 0.0, 0.0, {.cellsize = 1.0});
  int32_t col = 0, row = 0;
  h.GetColRow(0.5, -2.0e9, col, row);
  EXPECT_EQ(row, kMax) << "a point below the grid stays below it";
  double x = 0, y = 0;
  h.GetXY(kMax, 1, x, y);
  EXPECT_EQ(x, static_cast<double>(kMax) - 1.0);
  EXPECT_EQ(y, static_cast<double>(kMax) - 1.0);
}

TEST(GridHeader, GetXYInvertsTheNumbering) {
  const Grid_header h = FourByThree();
  const ColRowCase cases[] = {{0, 0, 1, 3}, {30, 20, 4, 1}, {-10, 30, -1, -1}, {40, -10, 5, 4}};
  for (const ColRowCase& c : cases) {
    double x = 0, y = 0;
    h.GetXY(c.col, c.row, x, y);
    EXPECT_EQ(x, c.x) << c.col << "," << c.row;
    EXPECT_EQ(y, c.y) << c.col << "," << c.row;
  }
}

TEST(GridHeader, NearestCellIsHeldInsideOnlyByGetNearestColRow) {
  const Grid_header h = FourByThree();
  int32_t col = 0, row = 0;
  h.GetNearestColRow(36, 16, col, row);
  EXPECT_EQ(col, 4);
  EXPECT_EQ(row, 1);
  h.NearestColRow(36, 16, col, row);
  EXPECT_EQ(col, 5);
  EXPECT_EQ(row, 1);
  h.NearestColRow(15, 15, col, row);  // exactly half way: strict comparison keeps the cell
  EXPECT_EQ(col, 2);
  EXPECT_EQ(row, 2);
}

TEST(GridHeader, OffsetNeedsBothShiftsOrTheHalfCellFlag) {
  Grid_header h = FourByThree();
  std::string out = grid_test::ScreenOutput([&] { h.Offset({.xShift = 1.0}); });
  EXPECT_THAT(out, HasSubstr("Must specify both x and y"));
  EXPECT_EQ(h.status, -1);
  EXPECT_EQ(h.x0, 0.0);

  out = grid_test::ScreenOutput([&] { h.Offset({.halfCell = false}); });
  EXPECT_THAT(out, HasSubstr("No offset specified"));
  EXPECT_EQ(h.status, -1);

  h.Offset();
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.x0, 0.0);

  h.Offset({.halfCell = true});
  EXPECT_EQ(h.x0, 5.0);
  EXPECT_EQ(h.xmax, 35.0);
  EXPECT_EQ(h.y0, 5.0);
  EXPECT_EQ(h.ymax, 25.0);

  h.Offset({.xShift = -5.0, .yShift = 1.0, .halfCell = true});
  EXPECT_EQ(h.x0, 0.0);
  EXPECT_EQ(h.y0, 6.0);
}

TEST(GridHeader, FeetConversionsDoNotLookAtFromFeet) {
  Grid_header h = FourByThree();
  ConvertHeaderToMeters(h);
  ConvertHeaderToMeters(h);
  EXPECT_DOUBLE_EQ(h.dx, 10.0 * 0.3048 * 0.3048);
  EXPECT_TRUE(h.fromFeet);
  h.ConvertHeaderToFeet();
  h.ConvertHeaderToFeet();
  EXPECT_DOUBLE_EQ(h.xmax, 30.0);
  EXPECT_TRUE(h.fromFeet);
}

struct ClipCase {
  const char* name;
  ClipSegment in;
  ClipSegment out;
};

TEST(GridHeader, ClipLineMovesOutsideEndPointsOntoTheBox) {
  const Grid_header h = FourByThree();
  const ClipCase cases[] = {
      {"both inside", {{5, 25}, {5, 15}, {}, {}}, {{5, 25}, {5, 15}, {1, 3}, {3, 2}}},
      {"second outside east", {{10, 60}, {10, 10}, {}, {}}, {{10, 30}, {10, 10}, {2, 4}, {2, 2}}},
      {"crossing west and east", {{-10, 50}, {5, 5}, {}, {}}, {{0, 30}, {5, 5}, {1, 4}, {3, 3}}},
      {"east then north", {{35, 20}, {5, 35}, {}, {}}, {{30, 27.5}, {15, 20}, {4, 3}, {2, 1}}},
      {"misses the box", {{50, 60}, {100, 110}, {}, {}},
       {{50, 60}, {100, 110}, {-9999, -9999}, {-9999, -9999}}},
  };
  for (const ClipCase& c : cases) {
    ClipSegment s = c.in;
    h.clipLine(s);
    for (int k = 0; k < 2; ++k) {
      EXPECT_DOUBLE_EQ(s.x[k], c.out.x[k]) << c.name << " point " << k;
      EXPECT_DOUBLE_EQ(s.y[k], c.out.y[k]) << c.name << " point " << k;
      EXPECT_EQ(s.col[k], c.out.col[k]) << c.name << " point " << k;
      EXPECT_EQ(s.row[k], c.out.row[k]) << c.name << " point " << k;
    }
  }
}

TEST(GridHeader, ClipLineReportsAnInsidePointWithoutCrossing) {
  // A vertical line from inside going south meets the south edge.
  const Grid_header h = FourByThree();
  ClipSegment s{{10, 10}, {10, -50}, {}, {}};
  h.clipLine(s);
  EXPECT_EQ(s.y[1], 0.0);
  EXPECT_EQ(s.row[1], 3);

  // An end point that is not a number has no crossing: it stays as it was.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ClipSegment t{{10, nan}, {10, 10}, {}, {}};
  const std::string out = grid_test::ScreenOutput([&] { h.clipLine(t); });
  EXPECT_THAT(out, HasSubstr("Cannot find intersection for P2"));
  EXPECT_TRUE(std::isnan(t.x[1]));
  EXPECT_EQ(t.col[1], -9999);
  EXPECT_EQ(t.col[0], 2);
}

TEST(GridHeader, SameGridAndSameHeaderUseTheirTolerances) {
  const Grid_header a = FourByThree();
  Grid_header b = FourByThree();
  EXPECT_TRUE(SameGrid(a, b));
  b.SetGridHeader(5, 3, 0.0, 0.0, {.cellsize = 10.0});
  EXPECT_FALSE(SameGrid(a, b));

  Grid_header c, d;
  c.SetGridHeader(4, 3, 1000.0, 1000.0, {.cellsize = 10.0});
  d.SetGridHeader(4, 3, 1000.0 * (1 + 5e-5), 1000.0, {.cellsize = 10.0});
  EXPECT_TRUE(SameGrid(c, d));
  d.SetGridHeader(4, 3, 1000.0 * (1 + 5e-4), 1000.0, {.cellsize = 10.0});
  EXPECT_FALSE(SameGrid(c, d));
  EXPECT_TRUE(SameHeader(c, d));
}

TEST(GridHeader, GetHeaderValuesFillsOnlyTheOutputsAsked) {
  const Grid_header h = FourByThree();
  double xmax = -1, dy = -1;
  int32_t nrows = -1;
  h.GetHeaderValues({.xmax = &xmax, .dy = &dy, .nrows = &nrows});
  EXPECT_EQ(xmax, 30.0);
  EXPECT_EQ(dy, 10.0);
  EXPECT_EQ(nrows, 3);
  EXPECT_FLOAT_EQ(h.CellArea(), 100.0f);
}

}  // namespace
}  // namespace stormreach
