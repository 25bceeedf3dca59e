/*
 * Reads and writes single cells of grids of five number types, by column and row or by x and y,
 * and checks what happens inside and outside the grid. The parameterized tests run against values
 * held in memory and on disk, which must behave alike. Setters leave their outcome in the grid's
 * status, 0 or -1, while getters answer an outside cell with a substitute value. Columns count
 * from 1 at the left and rows from 1 at the top, whereas y grows upwards.
 */
#include "grid/cell_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "foundation/units.h"
#include "grid_test_support.h"

namespace stormreach {
namespace {

using grid_test::MakeGrid;
using grid_test::ScratchFolder;
using grid_test::ScreenOutput;
using ::testing::HasSubstr;

// Column and row pairs outside a grid of 3 columns and 2 rows: one step past each side, beyond the
// corner, and at the ends of the int32 range, where arithmetic done before the range check could
// overflow. In a larger grid, {4, 1} or {1, 3} could lie inside.
const int32_t kOutside[][2] = {{0, 1}, {4, 1}, {1, 0}, {1, 3}, {0, 0}, {-1, -1},
                               {std::numeric_limits<int32_t>::max(), 1},
                               {1, std::numeric_limits<int32_t>::min()}};

class CellAccess : public grid_test::InMemoryAndOnDiskTest {};
// Bool() runs each TEST_P of this suite twice, with false and with true.
INSTANTIATE_TEST_SUITE_P(InMemoryAndOnDisk, CellAccess, ::testing::Bool(), grid_test::StorageName);

TEST_P(CellAccess, GettersGiveTheirOutsideValueWithoutTouchingTheGrid) {
  R4Grid_type r4;
  // The last argument is the nodata value. It differs from grid to grid so that the checks can
  // tell a grid's own nodata from a fixed substitute.
  MakeGrid<float>(r4, 3, {1, 2, 3, 4, std::nanf(""), 6}, onDisk(), 0.5f);
  I8Grid_type i8;
  MakeGrid<int64_t>(i8, 3, {1, 2, 3, 4, 5, 6}, onDisk(), 7.0f);
  I1Grid_type i1;
  MakeGrid<int8_t>(i1, 3, {1, 2, 3, 4, 5, 6}, onDisk());
  I4Grid_type i4;
  MakeGrid<int32_t>(i4, 3, {1, 2, 3, 4, 5, 6}, onDisk(), -12.7f);
  R8Grid_type r8;
  MakeGrid<double>(r8, 3, {1, 2, 3, 4, 5, 6}, onDisk(), -1.0f);

  for (const auto& cell : kOutside) {
    EXPECT_EQ(ExtractR4ValueColRow(r4, cell[0], cell[1]), 0.5f);
    EXPECT_EQ(extractR8ValueColRow(r8, cell[0], cell[1]), -1.0);
    // The nodata value -12.7 is cut toward zero for an integer grid, giving -12 and not -13.
    EXPECT_EQ(ExtractI4ValueColRow(i4, cell[0], cell[1]), -12);
    // The grid's nodata value of 7 plays no part here: the result is -9999 unless the caller
    // passes a substitute, such as the 0 on the next line.
    EXPECT_EQ(ExtractI8ValueColRow(i8, cell[0], cell[1]), -9999);
    EXPECT_EQ(ExtractI8ValueColRow(i8, cell[0], cell[1], 0), 0);
    EXPECT_EQ(ExtractI1ValueColRow(i1, cell[0], cell[1]), -9);
  }
  // Values were given row by row from the top, so column 3 of row 2 is the sixth.
  EXPECT_EQ(ExtractR4ValueColRow(r4, 3, 2), 6.0f);
  EXPECT_EQ(ExtractR4ValueColRow(r4, 2, 2), 0.5f);  // a NaN cell reads as nodata
  EXPECT_EQ(extractR8ValueColRow(r8, 1, 2), 4.0);
  EXPECT_EQ(ExtractI4ValueColRow(i4, 2, 1), 2);
  EXPECT_EQ(ExtractI8ValueColRow(i8, 3, 1), 3);
  EXPECT_EQ(ExtractI1ValueColRow(i1, 1, 2), 4);
}

TEST_P(CellAccess, SettersRefuseCellsOutsideWithTheirReports) {
  // The grids have different types, so each case wraps its setter and its status in functions that
  // refer to the grid. A null text means that the refusal prints nothing.
  struct Case {
    const char* text;
    std::function<void(int32_t, int32_t)> set;
    std::function<int32_t()> status;
  };
  R4Grid_type r4;
  MakeGrid<float>(r4, 3, {0, 0, 0, 0, 0, 0}, onDisk());
  R8Grid_type r8;
  MakeGrid<double>(r8, 3, {0, 0, 0, 0, 0, 0}, onDisk());
  I4Grid_type i4;
  MakeGrid<int32_t>(i4, 3, {0, 0, 0, 0, 0, 0}, onDisk());
  I8Grid_type i8;
  MakeGrid<int64_t>(i8, 3, {0, 0, 0, 0, 0, 0}, onDisk());
  I1Grid_type i1;
  MakeGrid<int8_t>(i1, 3, {0, 0, 0, 0, 0, 0}, onDisk());
  const Case cases[] = {
      {"SetR4CellColRow in Grid_Module", [&](int32_t c, int32_t r) { SetR4CellColRow(r4, c, r, 1); },
       [&] { return r4.status; }},
      {"SetR8Cell in Grid_Module", [&](int32_t c, int32_t r) { SetR8Cell(r8, c, r, 1); },
       [&] { return r8.status; }},
      {"SetI4Cell in Grid_Module", [&](int32_t c, int32_t r) { SetI4Cell(i4, c, r, 1); },
       [&] { return i4.status; }},
      {"SetI8CellColRow in Grid_Module",
       [&](int32_t c, int32_t r) { SetI8CellColRow(i8, c, r, 1); }, [&] { return i8.status; }},
      {nullptr, [&](int32_t c, int32_t r) { SetI1CellColRow(i1, c, r, 1); },
       [&] { return i1.status; }},
  };
  for (const Case& c : cases) {
    for (const auto& cell : kOutside) {
      const std::string out = ScreenOutput([&] { c.set(cell[0], cell[1]); });
      EXPECT_EQ(c.status(), -1);
      if (c.text != nullptr) EXPECT_THAT(out, HasSubstr(c.text));
      else EXPECT_EQ(out, "");
    }
    // The status is still -1 from the last refused cell, so a successful set has to put it back to
    // 0.
    c.set(3, 2);
    EXPECT_EQ(c.status(), 0);
  }
  // Only the one cell inside changed.
  for (int32_t r = 1; r <= 2; ++r) {
    for (int32_t c = 1; c <= 3; ++c) {
      const float expected = (c == 3 && r == 2) ? 1.0f : 0.0f;
      EXPECT_EQ(ExtractR4ValueColRow(r4, c, r), expected);
      EXPECT_EQ(ExtractI1ValueColRow(i1, c, r), static_cast<int8_t>(expected));
    }
  }
}

TEST_P(CellAccess, ByCoordinates) {
  // 4 x 3 cells of 10 at the origin: reference points 0..30 by 0..20.
  R4Grid_type r4;
  MakeGrid<float>(r4, 4, std::vector<float>(12, 0.0f), onDisk());
  // x = 35 lies in the fourth column (30 to 40) and y = 25 in the highest of three rows (20 to
  // 30), which is row 1.
  SetR4CellXY(r4, 35.0, 25.0, 5.0f);  // interior of the top row
  EXPECT_EQ(r4.status, 0);
  EXPECT_EQ(ExtractR4ValueColRow(r4, 4, 1), 5.0f);
  // The upper edge does not belong to the grid: 3 rows of 10 end at y = 30, so that exact value is
  // refused.
  const std::string out = ScreenOutput([&] { SetR4CellXY(r4, 35.0, 30.0, 6.0f); });
  EXPECT_THAT(out, HasSubstr("SetR4CellXY in Grid_Module"));
  EXPECT_THAT(out, HasSubstr("Location outside of grid extent"));
  EXPECT_EQ(r4.status, -1);

  I4Grid_type i4;
  MakeGrid<int32_t>(i4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, onDisk(), -1.0f);
  EXPECT_EQ(ExtractI4ValueXY(i4, 35.0, 5.0), -9999);  // beyond xmax, inside the last column
  // The largest reference point, (30, 20), is column 4 of row 1 and holds the fourth value. The
  // origin below is column 1 of row 3, which holds the ninth.
  EXPECT_EQ(ExtractI4ValueXY(i4, 30.0, 20.0), 4);
  EXPECT_EQ(ExtractI4ValueXY(i4, 0.0, 0.0), 9);
  EXPECT_THAT(ScreenOutput([&] { SetI4CellXY(i4, -1.0, 0.0, 3); }),
              HasSubstr("Location out of range"));
  SetI4CellXY(i4, 12.0, 12.0, 77);
  EXPECT_EQ(ExtractI4ValueColRow(i4, 2, 2), 77);

  I8Grid_type i8;
  MakeGrid<int64_t>(i8, 4, std::vector<int64_t>(12, 0), onDisk());
  // 2^40 does not fit in 32 bits, so a narrowing step on the way in or out would change it.
  SetI8CellXY(i8, 0.0, 20.0, int64_t{1} << 40);
  EXPECT_EQ(ExtractI8ValueXY(i8, 0.0, 20.0), int64_t{1} << 40);
  // y = -0.5 is a twentieth of a cell below the origin. Cutting -0.05 toward zero would place it
  // in the bottom row, so the test for outside must come before such a cut.
  EXPECT_THAT(ScreenOutput([&] { SetI8CellXY(i8, 0.0, -0.5, 1); }),
              HasSubstr("SetI8CellXY in Grid_Module"));
}

TEST(CellAccessOnDisk, OneSwitchForARunOfCellOperations) {
  ScratchFolder folder;
  I4Grid_type g;
  CreateGrid(g, {.ncols = 3, .nrows = 3, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .onDisk = true});
  // A new grid on disk starts in row access. The first cell operation switches it to cell access,
  // where a record is one 4-byte value instead of a row of three.
  ASSERT_TRUE(g.rowAccess());
  const int32_t unit = g.scratchUnit();
  SetI4Cell(g, 2, 3, 42);
  EXPECT_TRUE(g.cellAccess());
  EXPECT_FALSE(g.rowAccess());
  EXPECT_EQ(RecordLength(unit), 4);
  EXPECT_EQ(ExtractI4ValueColRow(g, 2, 3), 42);
  EXPECT_EQ(g.scratchUnit(), unit);  // the same file, never reopened under another unit
}

// A grid of more than 2^31 cells needs 64-bit linear indices; the 1-byte grid
// keeps it at 2 GiB. Skipped where that much memory is not available.
TEST(CellAccessLarge, MoreThanTwoToThe31Cells) {
  constexpr int32_t kCols = 65536, kRows = 32769;  // 2^31 + 65536 cells
  if (AvailableGridMemory() < int64_t{6} << 30) GTEST_SKIP() << "not enough memory";
  I1Grid_type g;
  CreateGrid(g, {.ncols = kCols, .nrows = kRows, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                 .initialValue = 0.0f, .onDisk = false});
  ASSERT_EQ(g.status, 0);
  ASSERT_TRUE(g.hasValues());
  SetI1CellColRow(g, kCols, kRows, 5);
  // The index counts from 0, so the last cell is 2^31 + 65535, past the int32 range. One factor is
  // widened before multiplying because the product would overflow in 32 bits.
  EXPECT_EQ(g.index(kCols, kRows), int64_t{kCols} * kRows - 1);
  EXPECT_EQ(ExtractI1ValueColRow(g, kCols, kRows), 5);
  EXPECT_EQ(ExtractI1ValueColRow(g, kCols, kRows - 1), 0);
}

}  // namespace
}  // namespace stormreach
