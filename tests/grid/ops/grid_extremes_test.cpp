/*
 * Checks the minimum, maximum, count and sign operations on small hand-filled grids whose answers
 * can be worked out by eye. Each test body runs once per storage mode: the fixture builds the grid
 * in that mode, the operation runs on it, and the result is compared with literal values. Several
 * tests then confirm that the operation left the grid in the access view it was given. The sign
 * operations change cells in place, so those tests read the whole grid back and compare it cell by
 * cell.
 */
#include "grid/ops/grid_extremes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "grid/grid_test_support.h"
#include "grid/ops/ops_test_support.h"

namespace stormreach {
namespace {

using grid_test::Cells;
using grid_test::MakeGrid;
using grid_test::ScreenOutput;

using grid_test::kNd;
// Largest finite 4-byte real, the value a real minimum starts from and returns when nothing
// counts.
constexpr float kLargest = 3.4028235e38f;

// The three ways an extreme reaches the cells: in memory, on disk in row
// access, on disk in cell access. All must count the same cells.
enum class Storage { Memory, DiskRows, DiskCells };

// Test names within a suite must be unique, so a new storage mode needs its own case here; the
// default would give it the cell access name a second time.
std::string StorageName(const ::testing::TestParamInfo<Storage>& info) {
  switch (info.param) {
    case Storage::Memory: return "InMemory";
    case Storage::DiskRows: return "OnDiskRowAccess";
    default: return "OnDiskCellAccess";
  }
}

class GridExtremesTest : public ::testing::TestWithParam<Storage> {
 protected:
  template <class T>
  void Make(TypedGrid<T>& grid, int32_t ncols, const std::vector<T>& cells,
            float nodata = kNd) {
    // The flag is true for both disk modes. What tells them apart is the access view, chosen only
    // after the grid has been built.
    MakeGrid<T>(grid, ncols, cells, GetParam() != Storage::Memory, nodata);
    if (GetParam() == Storage::DiskRows) grid.SetRowAccess();
    if (GetParam() == Storage::DiskCells) grid.SetCellAccess();
  }
  // The access view an extreme found the grid in is the one it leaves.
  void ExpectViewKept(const Grid_header& grid) {
    // For a grid in memory both comparisons expect false, so an operation that switches a view on
    // there fails too.
    EXPECT_EQ(grid.rowAccess(), GetParam() == Storage::DiskRows);
    EXPECT_EQ(grid.cellAccess(), GetParam() == Storage::DiskCells);
  }
  // As a fixture member it is made before the test body and destroyed after it, so it outlives the
  // grids local to that body.
  grid_test::ScratchFolder folder_;
};

TEST_P(GridExtremesTest, MinR4CountsTheCellsItsOptionsName) {
  R4Grid_type grid;
  Make<float>(grid, 2, {kNd, 3.0f, 7.0f, -2.0f});
  EXPECT_EQ(MinR4(grid), -2.0f);
  EXPECT_EQ(MinR4(grid, {.greaterThanZero = true}), 3.0f);
  EXPECT_EQ(MinR4(grid, {.greaterThan = 5.0f}), 7.0f);
  // An explicit false differs from leaving greaterThanZero out: greaterThan = 5 then has no
  // effect, and the answer is -2 rather than 7.
  EXPECT_EQ(MinR4(grid, {.greaterThanZero = false, .greaterThan = 5.0f}), -2.0f);
  EXPECT_EQ(MinR4(grid, {.IncludeNodata = true}), kNd);
  ExpectViewKept(grid);

  // Starts away from 0, so the 0 expected below must come from the refused call.
  float result = 1.0f;
  const std::string screen =
      ScreenOutput([&] { result = MinR4(grid, {.greaterThanZero = true, .IncludeNodata = true}); });
  EXPECT_EQ(result, 0.0f);
  EXPECT_NE(screen.find("MinR4 in GridModule"), std::string::npos);
  EXPECT_NE(screen.find("Cannot specify greaterThanZero and IncludeNodata"), std::string::npos);
}

// The start value takes part in every comparison, so it is the answer when
// no cell counts, and a maximum never falls below it.
TEST_P(GridExtremesTest, StartValuesAnswerWhenNoCellCounts) {
  R4Grid_type allNodata;
  Make<float>(allNodata, 2, {kNd, kNd});
  EXPECT_EQ(MinR4(allNodata), kLargest);
  R4Grid_type deep;
  // Both cells lie below the start value of -9999, so the maximum is the start value and not
  // -10000.
  Make<float>(deep, 2, {-10000.0f, -10000.0f});
  EXPECT_EQ(MaxR4(deep), -9999.0f);

  I1Grid_type bytes;
  Make<int8_t>(bytes, 2, {-20, -20});
  EXPECT_EQ(MaxI1(bytes), -15);
  I8Grid_type longs;
  Make<int64_t>(longs, 2, {-9999, -9999});
  EXPECT_EQ(maxI8(longs), -9999);
  I4Grid_type ints;
  // -9999 is nodata and -5 fails greaterThanZero, so no cell counts although one holds data.
  Make<int32_t>(ints, 2, {-9999, -5});
  EXPECT_EQ(MinI4(ints, {.greaterThanZero = true}), std::numeric_limits<int32_t>::max());
  ExpectViewKept(ints);
}

TEST_P(GridExtremesTest, ValueOptionsOfMaxR4AndMinI4) {
  R4Grid_type grid;
  Make<float>(grid, 3, {1.0f, 5.0f, 9.0f});
  EXPECT_EQ(MaxR4(grid), 9.0f);
  EXPECT_EQ(MaxR4(grid, {.lessThan = 6.0f}), 5.0f);

  I4Grid_type ints;
  Make<int32_t>(ints, 2, {0, -3, 4, 2});
  EXPECT_EQ(MinI4(ints, {.greaterThanZero = true}), 2);
  EXPECT_EQ(MinI4(ints), -3);
  I8Grid_type longs;
  // 2^40 does not fit in 32 bits, so a maximum narrowed to a 4-byte integer on the way would show.
  Make<int64_t>(longs, 2, {int64_t{1} << 40, -9999, 3, -5});
  EXPECT_EQ(maxI8(longs), int64_t{1} << 40);
}

// Windows are inclusive and clipped to the grid; cells outside are never read.
TEST_P(GridExtremesTest, WindowsLookAtTheirCellsOnly) {
  // 4 columns x 5 rows holding col + 10 * row.
  std::vector<int32_t> cells;
  for (int32_t r = 1; r <= 5; ++r) {
    for (int32_t c = 1; c <= 4; ++c) cells.push_back(c + 10 * r);
  }
  I4Grid_type grid;
  Make<int32_t>(grid, 4, cells);
  struct Case {
    // Bounds run col1, col2, row1, row2, counted from 1. {2, 3, 4, 4} is columns 2 and 3 of row 4,
    // holding 42 and 43, so the minimum is 42.
    CellWindow window;
    int32_t min;
  };
  const Case cases[] = {
      {{2, 3, 4, 4}, 42},                                     // two cells
      {{3, 2, 1, 5}, std::numeric_limits<int32_t>::max()},  // last column before the first
      {{1, 4, 2, 3}, 21},                                     // rows 2 and 3
      {{-5, 100, -5, 100}, 11},                               // reaching past every edge
      {{3, 9, 5, 9}, 53},                                     // partly outside
      {{5, 9, 1, 5}, std::numeric_limits<int32_t>::max()},  // wholly outside
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MinI4(grid, {.window = c.window}), c.min)
        << c.window.col1 << ".." << c.window.col2 << " x " << c.window.row1 << ".." << c.window.row2;
  }
  R4Grid_type reals;
  Make<float>(reals, 2, {1.0f, 8.0f, 3.0f, 4.0f});
  EXPECT_EQ(MaxR4(reals, {.window = CellWindow{1, 1, 1, 2}}), 3.0f);
  // Rows 0..9 clip to 1..2, leaving 8 and 4 in column 2.
  EXPECT_EQ(MinR4(reals, {.window = CellWindow{2, 2, 0, 9}}), 4.0f);
  ExpectViewKept(grid);
}

TEST_P(GridExtremesTest, MinMaxR4InOnePass) {
  R4Grid_type grid;
  // The NaN must become neither extreme; the data around it gives -1 and 10.
  Make<float>(grid, 3, {kNd, 4.0f, 10.0f, -1.0f, std::nanf(""), 0.0f});
  float low = 0.0f;
  float high = 0.0f;
  MinMaxR4(grid, low, high);
  EXPECT_EQ(low, -1.0f);
  EXPECT_EQ(high, 10.0f);
  MinMaxR4(grid, low, high, {.greaterThanZero = true});
  EXPECT_EQ(low, 4.0f);
  MinMaxR4(grid, low, high, {.IncludeNodata = true});
  EXPECT_EQ(low, kNd);
  // The window holds nodata and 4, so one cell supplies both extremes.
  MinMaxR4(grid, low, high, {.window = CellWindow{1, 2, 1, 1}});
  EXPECT_EQ(low, 4.0f);
  EXPECT_EQ(high, 4.0f);
  // ExpectViewKept would fail here for a grid that started in cell access.
  if (grid.onDisk) {
    EXPECT_TRUE(grid.rowAccess());  // it reads by rows and stays there
  }

  R4Grid_type empty;
  Make<float>(empty, 2, {kNd, kNd});
  // low and high still hold 4 from the call above, so the start values expected next must have
  // been written by this one.
  MinMaxR4(empty, low, high);
  EXPECT_EQ(low, kLargest);
  EXPECT_EQ(high, -9999.0f);
}

TEST_P(GridExtremesTest, CountNonzeroCountsNodataNotZeros) {
  I4Grid_type grid;
  Make<int32_t>(grid, 3, {0, -9999, 5, 0, -1, 0});
  // -9999, 5 and -1 count; the three zeros do not.
  EXPECT_EQ(CountNonzeroI4(grid), 3);
  ExpectViewKept(grid);
}

TEST_P(GridExtremesTest, SignOperationsChangeTheirWindow) {
  R4Grid_type neg;
  Make<float>(neg, 3, {2.0f, -3.0f, 0.0f});
  SetNegativeR4(neg);
  const std::vector<float> negCells = Cells(neg);
  EXPECT_EQ(negCells, (std::vector<float>{-2.0f, -3.0f, 0.0f}));
  // -0.0 equals 0.0, so the comparison above cannot tell them apart; only the sign bit shows that
  // zero was negated as well.
  EXPECT_TRUE(std::signbit(negCells[2]));

  I4Grid_type negInt;
  // The smallest 4-byte integer has no positive counterpart, so taking its absolute value first
  // would overflow. Values already negative must come back as they were.
  Make<int32_t>(negInt, 4, {5, -9999, -7, std::numeric_limits<int32_t>::min()});
  SetNegativeI4(negInt);
  EXPECT_EQ(Cells(negInt),
            (std::vector<int32_t>{-5, -9999, -7, std::numeric_limits<int32_t>::min()}));

  R4Grid_type pos;  // only the exact nodata is left alone
  // Nodata is 9999 here, which makes -9999 ordinary data: it turns into 9999 and then equals
  // nodata.
  Make<float>(pos, 3, {-1.0f, 9999.0f, -9999.0f}, 9999.0f);
  SetPositiveR4(pos);
  EXPECT_EQ(Cells(pos), (std::vector<float>{1.0f, 9999.0f, 9999.0f}));

  // Windows: one cell; col1 alone (one column for the R4/I4 members, columns
  // to the last for SetPositiveI8); a window reaching outside, clipped.
  I4Grid_type cell;
  Make<int32_t>(cell, 5, std::vector<int32_t>(5 * 3, 1));
  SetNegativeI4(cell, {.col1 = 4, .col2 = 4, .row1 = 3, .row2 = 3});
  std::vector<int32_t> expected(5 * 3, 1);
  // Cells are stored row by row from index 0, so column 4 of row 3 is (3 - 1) * 5 + (4 - 1) = 13.
  expected[2 * 5 + 3] = -1;
  EXPECT_EQ(Cells(cell), expected);

  R4Grid_type column;
  Make<float>(column, 5, std::vector<float>(5 * 3, -1.0f));
  SetPositiveR4(column, {.col1 = 4});
  std::vector<float> oneColumn(5 * 3, -1.0f);
  for (int r = 0; r < 3; ++r) oneColumn[r * 5 + 3] = 1.0f;
  EXPECT_EQ(Cells(column), oneColumn);

  I8Grid_type toLast;
  Make<int64_t>(toLast, 5, std::vector<int64_t>(5 * 3, -1));
  SetPositiveI8(toLast, {.col1 = 4});
  std::vector<int64_t> lastColumns(5 * 3, -1);
  for (int r = 0; r < 3; ++r) lastColumns[r * 5 + 3] = lastColumns[r * 5 + 4] = 1;
  EXPECT_EQ(Cells(toLast), lastColumns);

  R4Grid_type clipped;
  Make<float>(clipped, 5, std::vector<float>(5 * 3, -1.0f));
  // Columns 3..50 clip to 3..5 and rows -2..1 to row 1, which are indexes 2, 3 and 4.
  SetPositiveR4(clipped, {.col1 = 3, .col2 = 50, .row1 = -2, .row2 = 1});
  std::vector<float> corner(5 * 3, -1.0f);
  corner[2] = corner[3] = corner[4] = 1.0f;
  EXPECT_EQ(Cells(clipped), corner);
}

INSTANTIATE_TEST_SUITE_P(Storage, GridExtremesTest,
                         ::testing::Values(Storage::Memory, Storage::DiskRows, Storage::DiskCells),
                         StorageName);

}  // namespace
}  // namespace stormreach
