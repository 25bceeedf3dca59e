/*
 * Checks block and 3 x 3 neighbourhood access to grids in memory and on disk. A block is given as
 * first and last column, then first and last row, counted from 1 with both ends included, and its
 * values run row by row. Cells off the grid read as a no-data value and are skipped on writing,
 * and a block that reaches over the edge leaves status -1. On disk these calls also switch the
 * scratch file to the cell view, which the last test checks.
 */
#include "grid/window_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "grid/row_access.h"
#include "grid_test_support.h"

namespace stormreach {
namespace {

using grid_test::MakeGrid;
using grid_test::ScratchFolder;
using grid_test::ScreenOutput;
using ::testing::HasSubstr;

using grid_test::kNd;

class WindowAccess : public grid_test::InMemoryAndOnDiskTest {};
INSTANTIATE_TEST_SUITE_P(InMemoryAndOnDisk, WindowAccess, ::testing::Bool(), grid_test::StorageName);

// 3 x 3 grid:  1 2 3 / 4 5 6 / 7 8 9
TEST_P(WindowAccess, NeighbourhoodsHoldNodataOffTheGrid) {
  R4Grid_type r4;
  MakeGrid<float>(r4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, onDisk());
  // The nine values run row by row with the centre at index 4. Around (1, 1) the row above and the
  // column to the left are off the grid, which leaves 1, 2, 4 and 5.
  EXPECT_EQ(ExtractR4Neighborhood(r4, 1, 1),
            (std::array<float, 9>{kNd, kNd, kNd, kNd, 1, 2, kNd, 4, 5}));
  EXPECT_EQ(ExtractR4Neighborhood(r4, 0, 2),  // centre off the grid still sees column 1
            (std::array<float, 9>{kNd, kNd, 1, kNd, kNd, 4, kNd, kNd, 7}));

  I4Grid_type i4;
  // The last argument sets the grid's no-data value, so the off-grid neighbours below read -1 and
  // not -9999.
  MakeGrid<int32_t>(i4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, onDisk(), -1.0f);
  EXPECT_EQ(ExtractI4Neighborhood(i4, 3, 3), (std::array<int32_t, 9>{5, 6, -1, 8, 9, -1, -1, -1, -1}));
  I8Grid_type i8;
  MakeGrid<int64_t>(i8, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, onDisk());
  EXPECT_EQ(ExtractI8Neighborhood(i8, 2, 2), (std::array<int64_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_P(WindowAccess, BlockReadsClipToTheGrid) {
  R4Grid_type r4;
  MakeGrid<float>(r4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, onDisk());
  EXPECT_EQ(ExtractR4Window(r4, 2, 3, 2, 3), (std::vector<float>{5, 6, 8, 9}));
  EXPECT_EQ(r4.status, 0);
  // The result keeps the full size asked for, 3 columns by 2 rows: row 0 gives three no-data
  // values, row 1 gives 2, 3 and one more for column 4.
  EXPECT_EQ(ExtractR4Window(r4, 2, 4, 0, 1), (std::vector<float>{kNd, kNd, kNd, 2, 3, kNd}));
  EXPECT_EQ(r4.status, -1);
  // A first column beyond the last one gives an empty result.
  EXPECT_TRUE(ExtractR4Window(r4, 3, 2, 1, 3).empty());

  R8Grid_type r8;
  MakeGrid<double>(r8, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, onDisk());
  EXPECT_EQ(ExtractR8Window(r8, 1, 1, 1, 3), (std::vector<double>{1, 4, 7}));
  I4Grid_type i4;
  MakeGrid<int32_t>(i4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, onDisk());
  EXPECT_EQ(ExtractI4Window(i4, 3, 3, 3, 4), (std::vector<int32_t>{9, -9999}));
  // The 8-byte cell getter answers -9999 off the grid, whatever the nodata.
  I8Grid_type i8;
  MakeGrid<int64_t>(i8, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, onDisk(), -1.0f);
  EXPECT_EQ(ExtractI8Window(i8, -100, -99, 1, 1), (std::vector<int64_t>{-9999, -9999}));
  EXPECT_EQ(ExtractI8Window(i8, 3, 4, 1, 1), (std::vector<int64_t>{3, -9999}));
}

TEST_P(WindowAccess, NaNCellsReadRawInMemoryAndAsNodataOnDisk) {
  R4Grid_type r4;
  MakeGrid<float>(r4, 2, {std::nanf(""), 1}, onDisk());
  const std::vector<float> w = ExtractR4Window(r4, 1, 2, 1, 1);
  if (onDisk()) {
    EXPECT_EQ(w[0], kNd);
  } else {
    // NaN is unequal even to itself, so an equality check could not confirm it.
    EXPECT_TRUE(std::isnan(w[0]));
  }
}

TEST_P(WindowAccess, BlockWritesSkipCellsOffTheGridAndRefuseWrongArrays) {
  R4Grid_type r4;
  MakeGrid<float>(r4, 3, std::vector<float>(9, 0.0f), onDisk());
  // Values 1 and 2 go to columns 2 and 3 of row 1, 3 and 4 to the same columns of row 2.
  setWindowR4(r4, 2, 3, 1, 2, std::vector<float>{1, 2, 3, 4});
  EXPECT_EQ(r4.status, 0);
  EXPECT_EQ(ExtractR4Window(r4, 1, 3, 1, 3), (std::vector<float>{0, 1, 2, 0, 3, 4, 0, 0, 0}));

  // Only (3, 3) of this block lies on the grid. It is still written, while the status reports the
  // three skipped cells.
  ScreenOutput([&] { setWindowR4(r4, 3, 4, 3, 4, std::vector<float>{7, 7, 7, 7}); });
  EXPECT_EQ(r4.status, -1);
  EXPECT_EQ(ExtractR4ValueColRow(r4, 3, 3), 7.0f);

  // Three values for a block of four cells: the whole write is refused, so even cell (1, 1) keeps
  // its 0.
  const std::string out =
      ScreenOutput([&] { setWindowR4(r4, 1, 2, 1, 2, std::vector<float>{9, 9, 9}); });
  EXPECT_THAT(out, HasSubstr("setWindowR4 in Grid_Module"));
  EXPECT_EQ(r4.status, -1);
  EXPECT_EQ(ExtractR4ValueColRow(r4, 1, 1), 0.0f);

  I1Grid_type i1;
  MakeGrid<int8_t>(i1, 2, {0, 0, 0, 0}, onDisk());
  setWindowI1(i1, 1, 2, 2, 2, std::vector<int8_t>{5, 6});
  EXPECT_EQ(ExtractI1Row(i1, 2), (std::vector<int8_t>{5, 6}));
  I8Grid_type i8;
  MakeGrid<int64_t>(i8, 2, {0, 0, 0, 0}, onDisk());
  setWindowI8(i8, 1, 1, 1, 2, std::vector<int64_t>{5, 6});
  EXPECT_EQ(ExtractI8Window(i8, 1, 2, 1, 2), (std::vector<int64_t>{5, 0, 6, 0}));
  SetI8WindowValue(i8, 2, 2, 1, 5, 3);  // reaches past the last row
  EXPECT_EQ(i8.status, -1);
  EXPECT_EQ(ExtractI8Window(i8, 1, 2, 1, 2), (std::vector<int64_t>{5, 3, 6, 3}));
  I4Grid_type i4;
  MakeGrid<int32_t>(i4, 2, {0, 0, 0, 0}, onDisk());
  setWindowI4(i4, 1, 2, 1, 1, std::vector<int32_t>{8, 9});
  EXPECT_EQ(ExtractI4row(i4, 1), (std::vector<int32_t>{8, 9}));
}

TEST_P(WindowAccess, BlockUpdates) {
  R8Grid_type r8;
  MakeGrid<double>(r8, 2, {1, 2, -9999, 4}, onDisk());
  // The cell holding -9999 is multiplied like any other number and becomes -19998.
  MultiplyWindowR8(r8, 1, 2, 1, 2, std::vector<double>{2, 3, 2, 0.5});
  EXPECT_EQ(ExtractR8Window(r8, 1, 2, 1, 2), (std::vector<double>{2, 6, -19998, 2}));

  I4Grid_type i4;
  MakeGrid<int32_t>(i4, 2, {5, 5, 5, 5}, onDisk());
  // Each cell keeps the larger of its old and its new value, so only the 9 replaces a 5.
  setWindowMaxI4(i4, 1, 2, 1, 2, std::vector<int32_t>{1, 9, 5, -3});
  EXPECT_EQ(ExtractI4Window(i4, 1, 2, 1, 2), (std::vector<int32_t>{5, 9, 5, 5}));

  // Only values above zero are stored, whatever the cell held: 0 and -1 leave 5 and 9 alone, while
  // 2 replaces a larger 5.
  SetI4WindowPositive(i4, 1, 2, 1, 2, std::vector<int32_t>{0, -1, 7, 2});
  EXPECT_EQ(ExtractI4Window(i4, 1, 2, 1, 2), (std::vector<int32_t>{5, 9, 7, 2}));

  R4Grid_type r4;
  MakeGrid<float>(r4, 2, {0, 0, 0, 0}, onDisk());
  // One cell is listed twice; the value is assigned, not added, so it ends at 4 and not 8.
  const GridCell cells[] = {{2, 1}, {1, 2}, {2, 1}, {3, 1}, {0, 0}};
  SetR4CellList(r4, cells, 4.0f);
  EXPECT_EQ(r4.status, -1);  // two listed cells lie off the grid
  EXPECT_EQ(ExtractR4Window(r4, 1, 2, 1, 2), (std::vector<float>{0, 4, 4, 0}));
}

TEST(WindowAccessOnDisk, LeaveTheFileInTheCellView) {
  ScratchFolder folder;
  I8Grid_type g;
  CreateGrid(g, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .onDisk = true});
  ASSERT_TRUE(g.rowAccess());
  SetI8WindowValue(g, 1, 1, 1, 1, 4);
  EXPECT_TRUE(g.cellAccess());
  EXPECT_FALSE(g.rowAccess());

  // A neighbourhood read switches too, even one with no cell on the grid.
  g.SetRowAccess();
  // Without the row view as starting point, the checks below could not show that the read made the
  // switch.
  ASSERT_TRUE(g.rowAccess());
  std::array<int64_t, 9> allNodata;
  allNodata.fill(-9999);
  EXPECT_EQ(ExtractI8Neighborhood(g, 10, 10), allNodata);
  EXPECT_TRUE(g.cellAccess());
  EXPECT_FALSE(g.rowAccess());
}

}  // namespace
}  // namespace stormreach
