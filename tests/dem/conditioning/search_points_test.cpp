#include "dem/conditioning/search_points.h"

#include <gtest/gtest.h>

#include <vector>

#include "dem/conditioning/driver_test_support.h"
#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

using driver_test::Cells;
using driver_test::MakeDem;
using driver_test::MakeGrid;

PointVectorType Points(std::vector<double> x, std::vector<double> y) {
  const auto n = static_cast<int64_t>(x.size());
  return newPointVectorObject({.n = n, .x = std::move(x), .y = std::move(y)});
}

// A 5 x 5 DEM of 10 m cells (reference points at 0..40 in x and y; row 1 is
// y = 40). Elevations fall southward; plan curvature has its largest values
// at (2, 1) and (4, 1), a tie, and a high value in a low cell at (3, 5).
class SearchAroundPointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDem(dem_, 5, {50, 50, 50, 50, 50,  //
                      40, 40, 40, 40, 40,  //
                      30, 30, 30, 30, 30,  //
                      20, 20, 20, 20, 20,  //
                      10, 10, 10, 10, 10});
    MakeGrid(dem_.plan, 5, std::vector<float>{0, 7, 0, 7, 0,  //
                                              0, 1, 2, 1, 0,  //
                                              0, 1, 0, 1, 0,  //
                                              0, 1, 1, 1, 0,  //
                                              0, 0, 9, 0, 0});
    MakeGrid(marks_, 5, std::vector<int8_t>(25, 0));
  }
  std::vector<int8_t> Marked() { return Cells(marks_); }
  static size_t At(int col, int row) { return static_cast<size_t>((row - 1) * 5 + col - 1); }

  DEM_type dem_;
  I1Grid_type marks_;
};

TEST_F(SearchAroundPointsTest, BelowHalfACellMarksTheNearestCellOfPointsInside) {
  int32_t count = 4;  // the count continues from the caller's value
  const PointVectorType points = Points({14.0, 36.0, -1.0, 20.0}, {21.0, 4.0, 20.0, 41.0});
  EXPECT_EQ(SearchAroundPoints(points, 4.0f, dem_, marks_, count), 0);
  EXPECT_EQ(count, 6);
  std::vector<int8_t> expected(25, 0);
  expected[At(2, 3)] = 3;  // (14, 21): nearest reference point (10, 20)
  expected[At(5, 5)] = 3;  // (36, 4): (40, 0)
  EXPECT_EQ(Marked(), expected);
}

TEST_F(SearchAroundPointsTest, WindowSearchTakesTheLargestCurvatureNorthThenWest) {
  struct Case {
    const char* what;
    double x, y;
    float radius;
    bool above;
    int col, row;  // 0: nothing marked
  };
  const Case cases[] = {
      {"tie of 7s: the western one", 20.0, 30.0, 10.0f, false, 2, 1},
      {"window clipped at the grid's edge", 40.0, 40.0, 10.0f, false, 4, 1},
      {"radius of 1.4 cells rounds to 1", 20.0, 20.0, 14.0f, false, 3, 2},
      {"radius of 1.5 cells rounds to 2", 20.0, 20.0, 15.0f, false, 3, 5},
      {"the low 9 wins without lookAbove", 20.0, 10.0, 10.0f, false, 3, 5},
      {"with lookAbove the low 9 cannot win", 20.0, 10.0, 10.0f, true, 2, 3},
      {"with lookAbove a cell at the point's level can", 20.0, 0.0, 10.0f, true, 3, 5},
  };
  for (const Case& c : cases) {
    grid_test::ScreenOutput([&] { SetUp(); });  // fresh grids, their notices kept off the log
    int32_t count = 0;
    EXPECT_EQ(SearchAroundPoints(Points({c.x}, {c.y}), c.radius, dem_, marks_, count, c.above), 0);
    std::vector<int8_t> expected(25, 0);
    expected[At(c.col, c.row)] = 3;
    EXPECT_EQ(Marked(), expected) << c.what;
    EXPECT_EQ(count, 1) << c.what;
  }
}

TEST_F(SearchAroundPointsTest, OnlyPointsThatMarkACellAreCounted) {
  // Plan curvature nodata everywhere: the north-west corner of the window is
  // chosen; for a point on the north-west corner of the grid it lies off the
  // grid, so nothing is marked and the point does not count.
  grid_test::ScreenOutput([&] { MakeGrid(dem_.plan, 5, std::vector<float>(25, -9999.0f)); });
  int32_t count = 0;
  SearchAroundPoints(Points({0.0, 20.0}, {40.0, 20.0}), 10.0f, dem_, marks_, count);
  std::vector<int8_t> expected(25, 0);
  expected[At(2, 2)] = 3;
  EXPECT_EQ(Marked(), expected);
  EXPECT_EQ(count, 1);
  // A point where the elevation is exactly 0 is passed over.
  SetR4CellColRow(dem_.elev, 3, 3, 0.0f);
  count = 0;
  SearchAroundPoints(Points({20.0}, {20.0}), 10.0f, dem_, marks_, count);
  EXPECT_EQ(count, 0);
}

TEST_F(SearchAroundPointsTest, AMissingPlanCurvatureThatCannotBeReadFailsTheSearch) {
  DestroyGrid(dem_.plan);
  int32_t count = 0;
  grid_test::ScreenOutput([&] {
    EXPECT_EQ(SearchAroundPoints(Points({20.0}, {20.0}), 10.0f, dem_, marks_, count), -1);
  });
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Marked(), std::vector<int8_t>(25, 0));
}

}  // namespace
}  // namespace stormreach
