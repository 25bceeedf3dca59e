#include "grid/ops/flood_fill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "grid/grid_test_support.h"
#include "grid/ops/ops_test_support.h"

namespace stormreach {
namespace {

using grid_test::Cells;
using grid_test::MakeGrid;
using grid_test::ScreenOutput;

// Zero cells in an L (4-connected to the seed at (1, 1)) reaching the grid's
// top, left and bottom edges, two zeros touching it only at a corner (3, 3)
// and (4, 3), and a zero behind a wall (5, 1).
const std::vector<int32_t> kField = {
    0, 0, 0, 9, 0,  //
    0, 9, 9, 9, 9,  //
    0, 9, 0, 0, 9,  //
    0, 0, 9, 9, 9,
};
const std::vector<int32_t> kFilled = {
    4, 4, 4, 9, 0,  //
    4, 9, 9, 9, 9,  //
    4, 9, 0, 0, 9,  //
    4, 4, 9, 9, 9,
};

class FloodFillTest : public grid_test::InMemoryAndOnDiskTest {};

template <class T>
std::vector<T> As(const std::vector<int32_t>& v) {
  return std::vector<T>(v.begin(), v.end());
}

TEST_P(FloodFillTest, EveryFillTakesTheFourConnectedZeroRegionOfTheSeed) {
  {
    I4Grid_type g;
    MakeGrid(g, 5, kField, onDisk());
    Flood_I4queue(g, 2, 1, 4);
    EXPECT_EQ(Cells(g), kFilled);
  }
  {
    I4Grid_type g;
    MakeGrid(g, 5, kField, onDisk());
    FloodI4(g, 1, 4, 4);
    EXPECT_EQ(Cells(g), kFilled);
  }
  {
    I8Grid_type g;
    MakeGrid(g, 5, As<int64_t>(kField), onDisk());
    int64_t count = 0;
    Flood_I8queue(g, 1, 1, 4, &count);
    EXPECT_EQ(Cells(g), As<int64_t>(kFilled));
    EXPECT_EQ(count, 7);
  }
  {
    // -0.0 is zero too.
    std::vector<float> field = As<float>(kField);
    field[5] = -0.0f;
    R4Grid_type g;
    MakeGrid(g, 5, field, onDisk());
    Flood_R4queue(g, 1, 1, 4.0f);
    EXPECT_EQ(Cells(g), As<float>(kFilled));
  }
  {
    R4Grid_type g;
    MakeGrid(g, 5, As<float>(kField), onDisk());
    FloodZeroToNodataR4(g, 1, 1);
    std::vector<float> expected = As<float>(kFilled);
    for (float& v : expected) v = v == 4.0f ? -9999.0f : v;
    EXPECT_EQ(Cells(g), expected);
  }
}

TEST_P(FloodFillTest, ASeedHoldingAnotherValueIsSetAndItsZeroNeighboursFilled) {
  const std::vector<int32_t> field = {9, 0, 9, 9, 0, 9, 9, 9, 5, 0, 9, 9};
  I8Grid_type g;
  MakeGrid(g, 4, As<int64_t>(field), onDisk());
  int64_t count = 0;
  Flood_I8queue(g, 1, 3, 7, &count);
  EXPECT_EQ(Cells(g), As<int64_t>({9, 0, 9, 9, 7, 9, 9, 9, 7, 7, 9, 9}));
  EXPECT_EQ(count, 3);

  // Nodata stops the spread of FloodZeroToNodataR4 like any other non-zero value.
  R4Grid_type r;
  MakeGrid(r, 3, std::vector<float>{5, 0, -9999, 0, -9999, 0}, onDisk());
  FloodZeroToNodataR4(r, 1, 1);
  EXPECT_EQ(Cells(r), (std::vector<float>{-9999, -9999, -9999, -9999, -9999, 0}));
}

// A fill value that reads back as zero would be found again and again.
TEST_P(FloodFillTest, ValuesThatReadAsZeroAreRefusedAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(I4Grid_type&, R4Grid_type&)> call;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"queue 0", [](I4Grid_type& g, R4Grid_type&) { Flood_I4queue(g, 1, 1, 0); },
       "Cannot use zero for flood fill"},
      {"depth first 0", [](I4Grid_type& g, R4Grid_type&) { FloodI4(g, 1, 1, 0); },
       "Cannot use zero for flood fill"},
      {"real -0.0", [](I4Grid_type&, R4Grid_type& r) { Flood_R4queue(r, 1, 1, -0.0f); },
       "Cannot use zero for flood fill"},
      {"NaN on nodata 0",
       [](I4Grid_type&, R4Grid_type& r) {
         r.nodata = 0.0f;
         Flood_R4queue(r, 1, 1, std::nanf(""));
       },
       "Cannot use NaN for flood fill when nodata is zero"},
      {"nodata 0",
       [](I4Grid_type&, R4Grid_type& r) {
         r.nodata = 0.0f;
         FloodZeroToNodataR4(r, 1, 1);
       },
       "Cannot flood zero cells to a nodata of zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    I4Grid_type g;
    R4Grid_type r;
    MakeGrid(g, 3, std::vector<int32_t>(6, 0), onDisk());
    MakeGrid(r, 3, std::vector<float>(6, 0.0f), onDisk());
    const std::string out = ScreenOutput([&] { c.call(g, r); });
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    EXPECT_EQ(Cells(g), std::vector<int32_t>(6, 0));
    EXPECT_EQ(Cells(r), std::vector<float>(6, 0.0f));
  }
  // NaN is a fine value where the nodata is not 0: the cells then read as nodata.
  R4Grid_type r;
  MakeGrid(r, 2, std::vector<float>(4, 0.0f), onDisk());
  Flood_R4queue(r, 1, 1, std::nanf(""));
  for (const float v : Cells(r)) EXPECT_TRUE(std::isnan(v));
}

TEST_P(FloodFillTest, ASeedOffTheGridIsRefusedByTheSetterAndNothingOffTheGridIsTouched) {
  I4Grid_type g;
  MakeGrid(g, 3, std::vector<int32_t>{9, 9, 9, 9, 9, 9}, onDisk());
  const std::string out = ScreenOutput([&] { Flood_I4queue(g, 0, 1, 4); });
  EXPECT_NE(out.find("Location out of range"), std::string::npos) << out;
  EXPECT_EQ(g.status, -1);
  EXPECT_EQ(Cells(g), std::vector<int32_t>(6, 9));
}

INSTANTIATE_TEST_SUITE_P(Storage, FloodFillTest, ::testing::Bool(), grid_test::StorageName);

// Regions of millions of cells: a recursive fill would nest once per cell.
// A serpentine corridor makes the depth-first walk as deep as the region.
TEST(FloodFillLarge, MillionsOfCellsFillWithoutDeepRecursion) {
  constexpr int32_t n = 2000;
  I4Grid_type g;
  CreateGrid(g,
             {.ncols = n, .nrows = n, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .initialValue = 0.0f});
  ASSERT_EQ(g.status, 0);
  // Walls on every other row, open at alternate ends.
  int64_t walls = 0;
  for (int32_t r = 2; r <= n; r += 2) {
    for (int32_t c = 1; c <= n; ++c) {
      const bool gap = (r / 2) % 2 == 1 ? c == n : c == 1;
      if (!gap) {
        g.cell(c, r) = 1;
        ++walls;
      }
    }
  }
  const int64_t zeros = int64_t{n} * n - walls;
  auto countOf = [&](int32_t v) {
    int64_t k = 0;
    for (int32_t r = 1; r <= n; ++r)
      for (int32_t c = 1; c <= n; ++c) k += g.cell(c, r) == v ? 1 : 0;
    return k;
  };
  FloodI4(g, 1, 1, 7);
  EXPECT_EQ(countOf(7), zeros);
  Flood_I4queue(g, 1, 1, 8);  // the seed holds 7: it alone is set, no zero is next to it
  EXPECT_EQ(countOf(8), 1);
  for (int32_t r = 1; r <= n; ++r)
    for (int32_t c = 1; c <= n; ++c)
      if (g.cell(c, r) != 1) g.cell(c, r) = 0;
  Flood_I4queue(g, 1, n - 1, 9);
  EXPECT_EQ(countOf(9), zeros);
}

}  // namespace
}  // namespace stormreach
