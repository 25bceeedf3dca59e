// The 3 x 3 mean and minimum, the nearest positive cell, the block minimum
// and the cell-level distance-weighted mean entry.
#include "grid/ops/window_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

using grid_test::MakeGrid;
using grid_test::ScreenOutput;

using grid_test::kNd;
constexpr float kNoMinR4 = std::numeric_limits<float>::max();
constexpr double kNoMinR8 = std::numeric_limits<double>::max();

class WindowStatsTest : public grid_test::InMemoryAndOnDiskTest {};

// The mean sums all nine positions over 9, nodata and positions beyond the
// edge included, whatever the weights; over positive cells only it is a true
// (weighted) mean, and -9999 when none is positive, whatever the nodata.
TEST_P(WindowStatsTest, Mean3x3) {
  R4Grid_type ones, constant, negatives;
  MakeGrid<float>(ones, 3, std::vector<float>(9, 1.0f), onDisk());
  MakeGrid<float>(constant, 3, std::vector<float>(9, 4.0f), onDisk());
  MakeGrid<float>(negatives, 3, std::vector<float>(9, -3.0f), onDisk(), -1.0f);
  const float diagonal = 0.70710677f;
  struct Case {
    const char* name;
    R4Grid_type* grid;
    int32_t col, row;
    Mean3x3R4Options options;
    float expected;
  };
  const Case cases[] = {
      {"corner sums nodata", &ones, 1, 1, {}, (4.0f + 5.0f * kNd) / 9.0f},
      {"weighted over 9", &constant, 2, 2, {.weighted = true}, 4.0f * (5.0f + 4.0f * diagonal) / 9.0f},
      {"weighted positives", &constant, 2, 2, {.greaterThanZero = true, .weighted = true}, 4.0f},
      {"positives at a corner", &ones, 1, 1, {.greaterThanZero = true}, 1.0f},
      {"no positives", &negatives, 2, 2, {.greaterThanZero = true}, -9999.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Mean3x3R4(*c.grid, c.col, c.row, c.options), c.expected,
                1e-5f * std::fabs(c.expected))
        << c.name;
  }
}

// The minimum over the data cells, the positive cells or all nine.
TEST_P(WindowStatsTest, Min3x3) {
  R4Grid_type grid;
  MakeGrid<float>(grid, 3, {kNd, 5.0f, -2.0f, 7.0f, 0.0f, 3.0f, kNd, 9.0f, 8.0f}, onDisk());
  R4Grid_type empty;
  MakeGrid<float>(empty, 1, {kNd}, onDisk());
  EXPECT_EQ(Min3x3R4(grid, 2, 2), -2.0f);
  EXPECT_EQ(Min3x3R4(grid, 2, 2, {.greaterThanZero = true}), 3.0f);
  EXPECT_EQ(Min3x3R4(grid, 2, 2, {.IncludeNodata = true}), kNd);
  EXPECT_EQ(Min3x3R4(empty, 1, 1), kNoMinR4);
  EXPECT_EQ(Min3x3R4(empty, 1, 1, {.IncludeNodata = true}), kNd);
}

// The block minimum skips nodata and reads only what lies on the grid.
TEST_P(WindowStatsTest, MinR8) {
  R8Grid_type grid;
  MakeGrid<double>(grid, 5, {kNd, kNd, 4.0, 6.0, 5.0,  //
                             kNd, kNd, 3.5, 9.0, 8.0,  //
                             -7.0, -8.0, 2.0, 1.0, kNd},
                   onDisk());
  EXPECT_EQ(MinR8(grid), -8.0);
  EXPECT_EQ(MinR8(grid, {.c1 = 3, .c2 = 5}), 1.0);
  EXPECT_EQ(MinR8(grid, {.c1 = 3, .c2 = 5, .r2 = 2}), 3.5);
  EXPECT_EQ(MinR8(grid, {.c1 = 4, .c2 = 3}), kNoMinR8);
  EXPECT_EQ(MinR8(grid, {.c1 = 1, .c2 = 2, .r2 = 2}), kNoMinR8);
  EXPECT_EQ(MinR8(grid, {.c1 = 4, .c2 = 40, .r1 = -3, .r2 = 1}), 5.0);  // clipped to the grid
}

INSTANTIATE_TEST_SUITE_P(Storage, WindowStatsTest, ::testing::Bool(), grid_test::StorageName);

// Cells of 10 m, corner (0, 0): cell (c, r) of a 5-row grid has its reference
// point at ((c - 1) * 10, (5 - r) * 10).
TEST(NearestPositiveI8Test, SearchWindowAndTies) {
  I8Grid_type grid;
  MakeGrid<int64_t>(grid, 5, {0, 0, 0, 0, 0,  //
                              0, 0, 4, 0, 0,  //
                              0, 2, 0, 5, 0,  //
                              0, 0, 0, 0, 0,  //
                              0, 0, 0, 0, 9});
  struct Case {
    const char* name;
    double x, y;
    NearestPositiveI8Options options;
    int32_t col, row;
  };
  const Case cases[] = {
      // (3, 2) and (2, 3), (4, 3) all lie 10 m from (20, 20): the upper row wins.
      {"upper row wins", 20.0, 20.0, {}, 3, 2},
      // From (20, 10) the window of one cell holds (2, 3) and (4, 3), equally far.
      {"left column wins", 20.0, 10.0, {.radius = 1}, 2, 3},
      {"radius 0 looks at its own cell", 5.0, 25.0, {.radius = 0}, -9999, -9999},
      {"radius 0 finds its own cell", 25.0, 35.0, {.radius = 0}, 3, 2},
      {"short distance still searches one cell", 35.0, 15.0, {.distance = 2.0}, 4, 3},
      {"far outside", 500.0, 500.0, {}, -9999, -9999},
      {"just outside, clipped", 55.0, 5.0, {}, 5, 5},
  };
  for (const Case& c : cases) {
    int32_t col = 0, row = 0;
    NearestPositiveI8(grid, c.x, c.y, col, row, c.options);
    EXPECT_EQ(col, c.col) << c.name;
    EXPECT_EQ(row, c.row) << c.name;
  }
}

// The cell-level entry prepares and releases its circle and answers -9999;
// cells that are not square give 0 and status -1.
TEST(DistanceWeightedMeanTest, Modes) {
  R4Grid_type grid;
  MakeGrid<float>(grid, 3, std::vector<float>(9, 1.0f));
  std::string out = ScreenOutput([&] {
    EXPECT_EQ(distanceWeightedMean(grid, {.radius = 30.0, .initialise = true}), -9999.0f);
  });
  EXPECT_EQ(out, "");
  out = ScreenOutput([&] {  // initialise comes before clear
    EXPECT_EQ(distanceWeightedMean(grid, {.radius = 30.0, .initialise = true, .clear = true}),
              -9999.0f);
  });
  EXPECT_NE(out.find("Unable to allocate memory for object"), std::string::npos) << out;
  EXPECT_NE(out.find("circle"), std::string::npos) << out;
  out = ScreenOutput([&] {
    EXPECT_EQ(distanceWeightedMean(grid, {.clear = true}), -9999.0f);
    EXPECT_EQ(distanceWeightedMean(grid, {.radius = 30.0, .initialise = true}), -9999.0f);
    EXPECT_EQ(distanceWeightedMean(grid, {.x = 1e6, .y = 1e6}), -9999.0f);  // outside: no report
    EXPECT_EQ(distanceWeightedMean(grid, {.col = 2, .row = 2}), -9999.0f);
    EXPECT_EQ(distanceWeightedMean(grid, {.clear = true}), -9999.0f);
  });
  EXPECT_EQ(out, "");

  const struct {
    DistanceWeightedMeanOptions options;
    const char* text;
  } refused[] = {
      {{.initialise = true}, "Need radius to initialize"},
      {{.x = 5.0}, "Need x and y"},
      {{.col = 2}, "Need col row or x y arguments"},
  };
  for (const auto& r : refused) {
    out = ScreenOutput([&] { EXPECT_EQ(distanceWeightedMean(grid, r.options), -9999.0f); });
    EXPECT_NE(out.find("distanceWeightedMean in Grid_Module"), std::string::npos) << out;
    EXPECT_NE(out.find(r.text), std::string::npos) << out;
  }

  Grid_header oblong;
  oblong.dx = 10.0;
  oblong.dy = 10.5;
  out = ScreenOutput([&] {
    EXPECT_EQ(distanceWeightedMean(oblong, {.col = 1, .row = 1}), 0.0f);
  });
  EXPECT_EQ(out, " DistanceWeightedMean requires square cellsize\n");
  EXPECT_EQ(oblong.status, -1);
}

}  // namespace
}  // namespace stormreach
