/*
 * Adds to, subtracts from and negates single grid cells in place, with values in memory and on
 * disk. An update reads the cell, changes it and writes it back, so the reading rule that turns
 * NaN into nodata shapes the result. Additions and subtractions outside the grid set the status to
 * -1.
 */
#include "grid/cell_update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "grid_test_support.h"

namespace stormreach {
namespace {

using grid_test::MakeGrid;
using grid_test::ScratchFolder;
using grid_test::ScreenOutput;
using ::testing::HasSubstr;

class CellUpdate : public grid_test::InMemoryAndOnDiskTest {};
INSTANTIATE_TEST_SUITE_P(InMemoryAndOnDisk, CellUpdate, ::testing::Bool(), grid_test::StorageName);

TEST_P(CellUpdate, AddAndSubtractOnRealCells) {
  // cells: 0, nodata, NaN, 5
  R4Grid_type g;
  MakeGrid<float>(g, 4, {0.0f, -9999.0f, std::nanf(""), 5.0f}, onDisk());
  // 0.5 and 0.25 are exact in binary, so their sum can be compared for equality.
  AddR4(g, 1, 1, 0.5f);
  AddR4(g, 1, 1, 0.25f);
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(ExtractR4ValueColRow(g, 1, 1), 0.75f);
  AddR4(g, 2, 1, 1.0f);
  EXPECT_EQ(ExtractR4ValueColRow(g, 2, 1), -9998.0f);  // nodata is not skipped
  AddR4(g, 3, 1, 1.0f);
  EXPECT_EQ(ExtractR4ValueColRow(g, 3, 1), -9998.0f);  // NaN reads as nodata first
  SubtractR4(g, 4, 1, 2.0f);
  EXPECT_EQ(ExtractR4ValueColRow(g, 4, 1), 3.0f);
  EXPECT_EQ(g.status, 0);

  // One step past each side of a grid of 4 columns and 1 row.
  for (const auto& cell : {std::pair{0, 1}, std::pair{5, 1}, std::pair{1, 0}, std::pair{1, 2}}) {
    const std::string out = ScreenOutput([&] {
      AddR4(g, cell.first, cell.second, 1.0f);
      EXPECT_EQ(g.status, -1);
      SubtractR4(g, cell.first, cell.second, 1.0f);
      EXPECT_EQ(g.status, -1);
    });
    // Unlike the plain setters for real grids, these updates refuse a cell without printing.
    EXPECT_EQ(out, "");
  }
  if (onDisk()) {
    EXPECT_TRUE(g.cellAccess());
  }

  R8Grid_type r8;
  MakeGrid<double>(r8, 1, {1e-300}, onDisk());
  AddR8(r8, 1, 1, 1.0);
  // 1e-300 is far below the precision of a double near 1, so both sides round to exactly 1.0.
  EXPECT_EQ(extractR8ValueColRow(r8, 1, 1), 1.0 + 1e-300);
  AddR8(r8, 2, 1, 1.0);
  EXPECT_EQ(r8.status, -1);
}

TEST_P(CellUpdate, IntegerSumsWrapInTheirWidth) {
  I1Grid_type i1;
  MakeGrid<int8_t>(i1, 2, {127, -128}, onDisk());
  // 127 + 1 = 128 wraps to -128, and -128 - 1 = -129 wraps to 127.
  AddColRowI1(i1, 1, 1, 1);
  AddColRowI1(i1, 2, 1, -1);
  EXPECT_EQ(ExtractI1ValueColRow(i1, 1, 1), -128);
  EXPECT_EQ(ExtractI1ValueColRow(i1, 2, 1), 127);

  I4Grid_type i4;
  MakeGrid<int32_t>(i4, 1, {std::numeric_limits<int32_t>::max()}, onDisk());
  // Signed overflow is undefined in C++, so the wrap to the minimum cannot rest on a plain int32
  // addition.
  AddColRowI4(i4, 1, 1, 1);
  EXPECT_EQ(ExtractI4ValueColRow(i4, 1, 1), std::numeric_limits<int32_t>::min());
  I8Grid_type i8;
  MakeGrid<int64_t>(i8, 1, {40}, onDisk());
  AddColRowI8(i8, 1, 1, 2);
  EXPECT_EQ(ExtractI8ValueColRow(i8, 1, 1), 42);
  AddColRowI8(i8, 1, 9, 2);
  EXPECT_EQ(i8.status, -1);
}

TEST_P(CellUpdate, NegationLeavesNonPositiveCellsAlone) {
  I8Grid_type i8;
  // The int64 minimum has no positive counterpart, so negating it would overflow; being below
  // zero, it is left as it is.
  MakeGrid<int64_t>(i8, 4, {7, -7, 0, std::numeric_limits<int64_t>::min()}, onDisk());
  for (int32_t c = 1; c <= 4; ++c) SetI8Negative(i8, c, 1);
  EXPECT_EQ(ExtractI8ValueColRow(i8, 1, 1), -7);
  EXPECT_EQ(ExtractI8ValueColRow(i8, 2, 1), -7);
  EXPECT_EQ(ExtractI8ValueColRow(i8, 3, 1), 0);
  EXPECT_EQ(ExtractI8ValueColRow(i8, 4, 1), std::numeric_limits<int64_t>::min());
  EXPECT_THAT(ScreenOutput([&] { SetI8Negative(i8, 5, 1); }), HasSubstr("Cell outside grid extent"));

  I4Grid_type i4;
  MakeGrid<int32_t>(i4, 2, {3, -3}, onDisk());
  SetI4Negative(i4, 1, 1);
  SetI4Negative(i4, 2, 1);
  SetI4Negative(i4, 3, 1);  // ignored
  SetI4Negative(i4, 0, 0);
  // The calls for column 3 and for column 0, row 0 must not spill into the two real cells.
  EXPECT_EQ(ExtractI4ValueColRow(i4, 1, 1), -3);
  EXPECT_EQ(ExtractI4ValueColRow(i4, 2, 1), -3);
}

}  // namespace
}  // namespace stormreach
