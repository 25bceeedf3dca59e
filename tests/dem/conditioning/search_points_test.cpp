#include "dem/conditioning/search_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dem/conditioning/driver_test_support.h"
#include "grid/grid_test_support.h"
#include "grid/point_interpolation.h"
#include "grid/window_access.h"

namespace stormreach {
namespace {

using driver_test::Cells;
using driver_test::MakeElevationDem;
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
    MakeElevationDem(dem_, 5, {50, 50, 50, 50, 50,  //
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
      // Radii far beyond the grid search all of it (they once exhausted
      // memory, overflowed the window's offsets, or marked nothing).
      {"a radius of 10,000 km", 20.0, 40.0, 1.0e7f, false, 3, 5},
      {"a radius past the 4-byte range of cells", 20.0, 40.0, 2.147e10f, false, 3, 5},
      {"a radius of 1e30 m", 20.0, 40.0, 1.0e30f, true, 2, 1},
      {"the largest 4-byte radius", 0.0, 0.0, 3.4e38f, false, 3, 5},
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

// The plain search: the whole (2n+1) x (2n+1) window filled
// with -9999, the part on the grid copied in, one scan from (-n, -n).
std::vector<int8_t> PlainSearch(DEM_type& dem, const std::vector<std::pair<double, double>>& points,
                                float radius, bool above, int32_t& count) {
  const int32_t ncols = dem.ncols, nrows = dem.nrows;
  std::vector<int8_t> marks(static_cast<size_t>(ncols * nrows), 0);
  const int32_t n = static_cast<int32_t>(std::lround(radius / static_cast<float>(dem.cellsize)));
  const int32_t width = 2 * n + 1;
  // Read as the search reads them (a NaN stays a NaN).
  const std::vector<float> plan = ExtractR4Window(dem.plan, 1, ncols, 1, nrows);
  const std::vector<float> elev = ExtractR4Window(dem.elev, 1, ncols, 1, nrows);
  const auto at = [ncols](int32_t col, int32_t row) { return static_cast<size_t>((row - 1) * ncols + col - 1); };
  for (const auto& [x, y] : points) {
    if (x < dem.x0 || x > dem.xmax || y < dem.y0 || y > dem.ymax) continue;
    const float z = ExtractR4ValueXY(dem.elev, x, y);
    int32_t c = 0, r = 0;
    dem.GetNearestColRow(x, y, c, r);
    if (n <= 0) {
      marks[static_cast<size_t>((r - 1) * ncols + c - 1)] = 3;
      ++count;
      continue;
    }
    if (z == 0.0f) continue;
    std::vector<float> window(static_cast<size_t>(width * width), -9999.0f);
    for (int32_t rr = std::max(r - n, 1); rr <= std::min(r + n, nrows); ++rr) {
      for (int32_t cc = std::max(c - n, 1); cc <= std::min(c + n, ncols); ++cc) {
        float v = plan[at(cc, rr)];
        if (above && elev[at(cc, rr)] < z) v = -9999.0f;
        window[static_cast<size_t>((rr - r + n) * width + (cc - c + n))] = v;
      }
    }
    float best = -std::numeric_limits<float>::infinity();
    int32_t bestDc = -n, bestDr = -n;
    for (int32_t dr = -n; dr <= n; ++dr) {
      for (int32_t dc = -n; dc <= n; ++dc) {
        const float v = window[static_cast<size_t>((dr + n) * width + (dc + n))];
        if (v > best) {
          best = v;
          bestDc = dc;
          bestDr = dr;
        }
      }
    }
    const int32_t mc = c + bestDc, mr = r + bestDr;
    if (mc < 1 || mc > ncols || mr < 1 || mr > nrows) continue;
    marks[static_cast<size_t>((mr - 1) * ncols + mc - 1)] = 3;
    ++count;
  }
  return marks;
}

// The search reads only the part of the window on the grid; on small grids
// with ties, -9999 values, NaNs and cells below the point it must choose as
// the whole window does.
TEST(SearchAroundPointsAgreement, ChoosesAsTheWholeWindowDoes) {
  for (uint32_t seed = 1; seed <= 1000; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&](int32_t k) { return static_cast<int32_t>(random() % static_cast<uint32_t>(k)); };
    const int32_t ncols = 1 + pick(6), nrows = 1 + pick(5);
    const float values[] = {-9999.0f, -9999.0f, -20000.0f, 1.0f, 2.0f, 2.0f,
                            std::numeric_limits<float>::quiet_NaN()};
    std::vector<float> z(static_cast<size_t>(ncols * nrows)), plan(z.size());
    // Every other grid holds no value above -9999, so that the window's
    // off-grid positions compete with the cells on it.
    const int32_t palette = seed % 2 == 0 ? 3 : 7;
    for (size_t i = 0; i < z.size(); ++i) {
      z[i] = static_cast<float>(1 + pick(3));
      plan[i] = values[palette == 3 ? std::array{0, 2, 6}[static_cast<size_t>(pick(3))] : pick(7)];
    }
    DEM_type dem;
    I1Grid_type marks;
    grid_test::ScreenOutput([&] {
      MakeElevationDem(dem, ncols, z);
      MakeGrid(dem.plan, ncols, plan);
      MakeGrid(marks, ncols, std::vector<int8_t>(z.size(), 0));
    });
    std::vector<std::pair<double, double>> points;
    std::vector<double> xs, ys;
    for (int32_t k = 0; k < 3; ++k) {
      xs.push_back(static_cast<double>(pick(ncols * 10 + 1)));
      ys.push_back(static_cast<double>(pick(nrows * 10 + 1)));
      points.emplace_back(xs.back(), ys.back());
    }
    const float radius = static_cast<float>(pick(40));
    const bool above = pick(2) == 1;
    int32_t count = 0, plainCount = 0;
    const std::vector<int8_t> expected = PlainSearch(dem, points, radius, above, plainCount);
    ASSERT_EQ(SearchAroundPoints(Points(xs, ys), radius, dem, marks, count, above), 0);
    EXPECT_EQ(Cells(marks), expected) << "radius " << radius << (above ? " above" : "");
    EXPECT_EQ(count, plainCount);
  }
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
