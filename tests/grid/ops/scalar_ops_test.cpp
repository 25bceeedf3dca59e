/*
 * Checks operations that combine a grid's cells with one number or replace chosen cells. MakeRow
 * builds a grid one row high, the operation under test changes it in place, and Row copies the
 * cells back for comparison with a short vector; PositiveOnlyR4 writes to a second grid instead.
 * Comparisons are exact except for one logarithm, so expected values repeat the same single or
 * double precision arithmetic. Tests with grids on disk call UseScratchFolder first.
 */
#include "grid/ops/scalar_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "foundation/scratch.h"
#include "foundation/temp_folder.h"
#include "grid/cell_access.h"
#include "grid/grid_test_support.h"
#include "grid/row_access.h"

namespace stormreach {
namespace {

using grid_test::kNd;

// A grid of one row holding `cells`, in memory or in a scratch file.
template <class T>
void MakeRow(TypedGrid<T>& grid, const std::vector<T>& cells, float nodata = kNd,
             bool onDisk = false) {
  // The grid may still hold an earlier row, as tests call this repeatedly on one object with other
  // lengths and nodata values. A failed ASSERT returns from this helper only, so the calling test
  // carries on.
  CreateGridOptions options;
  options.ncols = static_cast<int32_t>(cells.size());
  options.nrows = 1;
  options.x0 = 0.0;
  options.y0 = 0.0;
  options.cellsize = 1.0;
  options.nodata = nodata;
  options.onDisk = onDisk;
  CreateGrid(grid, options);
  ASSERT_EQ(grid.status, 0);
  ASSERT_EQ(grid.onDisk, onDisk);
  ASSERT_EQ(SetRowFrom(grid, 1, std::span<const T>(cells)), 0);
}

template <class T>
std::vector<T> Row(TypedGrid<T>& grid) {
  std::vector<T> row(static_cast<size_t>(grid.ncols));
  ExtractRowInto(grid, 1, std::span<T>(row), T{});
  return row;
}

class ScalarOpsTest : public ::testing::Test {
 protected:
  void UseScratchFolder() {
    // MakeRow passes no path, so this call must come before it makes a grid on disk. The status
    // starts at -1 so that a value left unset fails the assertion.
    int32_t status = -1;
    OpenBinaryScratchFileOptions options;
    options.scratchPath = folder_.path() + "/";
    OpenBinaryScratchFile(status, options);
    ASSERT_EQ(status, 0);
  }
  // The scratch path is kept outside the fixture, so it is dropped here, before folder_ is
  // destroyed, and the next test does not inherit it.
  void TearDown() override { ForgetScratchPath(); }
  test_support::TempFolder folder_;
};

// Feet to metres on an elevation grid: data cells multiplied in single
// precision, nodata cells untouched, the same in memory and on disk.
TEST_F(ScalarOpsTest, MultiplyLeavesNodataAndAgreesOnDisk) {
  UseScratchFolder();
  const std::vector<float> cells = {10.0f, kNd, -9998.999f, 0.0f};
  const std::vector<float> expected = {10.0f * 0.3048f, kNd, -9998.999f * 0.3048f, 0.0f};
  for (bool onDisk : {false, true}) {
    R4Grid_type grid;
    MakeRow(grid, cells, kNd, onDisk);
    scalarMultiplyR4(grid, 0.3048f);
    EXPECT_EQ(grid.status, 0);
    EXPECT_EQ(Row(grid), expected) << "onDisk " << onDisk;
  }
}

TEST_F(ScalarOpsTest, ScalarMembersSkipExactNodataOnly) {
  R4Grid_type add;
  // nextafter gives the float closest to kNd on the side of zero: a comparison with a tolerance
  // would skip this cell, which must change.
  MakeRow(add, {1.0f, kNd, std::nextafter(kNd, 0.0f)});
  scalarAddR4(add, 1.0f);
  EXPECT_EQ(Row(add), (std::vector<float>{2.0f, kNd, std::nextafter(kNd, 0.0f) + 1.0f}));

  R4Grid_type divide;
  MakeRow(divide, {4.0f, kNd});
  scalarDivideR4(divide, 2.0f);
  EXPECT_EQ(Row(divide), (std::vector<float>{2.0f, kNd}));
  scalarDivideR4(divide, -0.0f);  // no quotient: nodata, never an infinity
  EXPECT_EQ(Row(divide), (std::vector<float>{kNd, kNd}));

  // An 8-byte cell is nodata only when it equals the widened 4-byte nodata.
  R8Grid_type wide;
  // Narrowed to a float, -9999.0000001 would round to -9999 and pass for nodata; compared as a
  // double it is data and gets doubled.
  MakeRow(wide, {-9999.0, -9999.0000001, 3.0});
  scalarMultiplyR8(wide, 2.0);
  EXPECT_EQ(Row(wide), (std::vector<double>{-9999.0, -9999.0000001 * 2.0, 6.0}));
  R8GridMinusValue(wide, 1.0);
  EXPECT_EQ(Row(wide)[2], 5.0);
  ValueMinusR8Grid(wide, 1.0);
  EXPECT_EQ(Row(wide)[2], -4.0);
  EXPECT_EQ(Row(wide)[0], -9999.0);
}

TEST_F(ScalarOpsTest, ValueMinusWithAndWithoutPositiveOnly) {
  R4Grid_type grid;
  // The option acts by its presence: a given false selects positive cells too.
  for (bool given : {true, false}) {
    // With the option present only the 3 changes, to 10 - 3 = 7. Without it, further down, 0 and
    // -2 become 10 and 12 as well.
    MakeRow(grid, {3.0f, 0.0f, -2.0f, kNd});
    ValueMinusR4Grid(grid, 10.0f, {.positiveOnly = given});
    EXPECT_EQ(Row(grid), (std::vector<float>{7.0f, 0.0f, -2.0f, kNd})) << given;
  }
  MakeRow(grid, {3.0f, 0.0f, -2.0f, kNd});
  ValueMinusR4Grid(grid, 10.0f);
  EXPECT_EQ(Row(grid), (std::vector<float>{7.0f, 10.0f, 12.0f, kNd}));
}

TEST_F(ScalarOpsTest, ResetNodataReplacesEverythingAtOrBelowTheMarker) {
  R4Grid_type grid;
  // lowest() lies below the -3.4e38 marker, so a test for equality would leave it in the grid.
  MakeRow(grid, {-3.4e38f, std::numeric_limits<float>::lowest(), 5.0f}, -3.4e38f);
  resetNodataValueR4(grid, kNd);
  EXPECT_EQ(Row(grid), (std::vector<float>{kNd, kNd, 5.0f}));
  EXPECT_EQ(grid.nodata, kNd);

  MakeRow(grid, {-3.4e38f, 5.0f}, -3.4e38f);
  resetNodataValueR4(grid, kNd, {.setHeaderNodata = false});
  EXPECT_EQ(Row(grid), (std::vector<float>{kNd, 5.0f}));
  EXPECT_EQ(grid.nodata, -3.4e38f);

  MakeRow(grid, {-10000.0f, -9998.0f, std::nanf("")});
  resetNodataValueR4(grid, -1.0f);
  EXPECT_EQ(Row(grid)[0], -1.0f);
  EXPECT_EQ(Row(grid)[1], -9998.0f);
  EXPECT_EQ(grid.nodata, -1.0f);

  R8Grid_type wide;
  MakeRow(wide, {-9999.0, 2.0});
  resetNodataValueR8(wide, -1.0f, {.oldNodata = -9999.0f});
  EXPECT_EQ(Row(wide), (std::vector<double>{-1.0, 2.0}));
  EXPECT_EQ(wide.nodata, -1.0f);
}

TEST_F(ScalarOpsTest, SingleCellOperations) {
  R4Grid_type grid;
  MakeRow(grid, {kNd, 3.0f});
  // Cleared so that the -1 below can only come from the call outside the grid; the later valid
  // call sets it back to 0.
  grid.status = 0;
  multiplyCellR4(grid, 3, 1, 2.0f);  // east of the grid: nothing, silently
  EXPECT_EQ(grid.status, -1);
  multiplyCellR4(grid, 0, 1, 2.0f);
  EXPECT_EQ(grid.status, -1);
  EXPECT_EQ(Row(grid), (std::vector<float>{kNd, 3.0f}));
  multiplyCellR4(grid, 1, 1, 2.0f);  // a nodata cell is multiplied too
  EXPECT_EQ(grid.status, 0);
  EXPECT_EQ(Row(grid)[0], kNd * 2.0f);

  MaxCellR4(grid, 2, 1, 5.0f);
  EXPECT_EQ(Row(grid)[1], 5.0f);
  MaxCellR4(grid, 2, 1, 1.0f);
  EXPECT_EQ(Row(grid)[1], 5.0f);
  MaxCellR4(grid, 9, 1, 1.0f);  // outside: left alone

  R8Grid_type wide;
  MakeRow(wide, {1.5});
  multiplyCellR8(wide, 1, 1, 2.0);
  EXPECT_EQ(Row(wide)[0], 3.0);
}

TEST_F(ScalarOpsTest, WholeGridFillsAndCaps) {
  R4Grid_type grid;
  MakeRow(grid, {150.0f, 50.0f, kNd, std::nanf("")});
  // The value is an upper limit: 150 comes down to 100, 50 stays, and a NaN takes the limit too.
  SetToMinR4(grid, 100.0f);
  EXPECT_EQ(Row(grid), (std::vector<float>{100.0f, 50.0f, kNd, 100.0f}));

  MakeRow(grid, {0.0f, -0.5f, 0.001f});
  SetNonPositiveToNodataR4(grid);
  EXPECT_EQ(Row(grid), (std::vector<float>{kNd, kNd, 0.001f}));

  // Without a value this writes 0, and unlike SetDataCellsI4 below it overwrites nodata cells.
  SetAllR4(grid);
  EXPECT_EQ(Row(grid), (std::vector<float>{0.0f, 0.0f, 0.0f}));

  I4Grid_type labels;
  MakeRow(labels, {-5, -9999, 7});
  AbsValI4(labels);
  EXPECT_EQ(Row(labels), (std::vector<int32_t>{5, -9999, 7}));
  SetDataCellsI4(labels);
  EXPECT_EQ(Row(labels), (std::vector<int32_t>{0, -9999, 0}));

  I8Grid_type big;
  // The lowest int64_t has no positive counterpart that fits the type, so it must come back
  // unchanged.
  MakeRow(big, {int64_t{-5}, int64_t{-9999}, std::numeric_limits<int64_t>::min()});
  AbsValI8(big);
  EXPECT_EQ(Row(big), (std::vector<int64_t>{5, -9999, std::numeric_limits<int64_t>::min()}));
}

TEST_F(ScalarOpsTest, ZeroToNodataThenNegativeToZero) {
  R4Grid_type grid;
  const std::vector<float> cells = {5e-5f, -9e-5f, 1.0e-4f, -3.0f, 2.0f};
  // Magnitudes under 1e-4 count as zero, so 5e-5 and -9e-5 go and 1.0e-4 stays. They become kNd,
  // not the header's -1; with negativeToZero they become 0, as does -3.
  MakeRow(grid, cells, -1.0f);
  ZeroToNodataR4(grid);
  EXPECT_EQ(Row(grid), (std::vector<float>{kNd, kNd, 1.0e-4f, -3.0f, 2.0f}));
  MakeRow(grid, cells, -1.0f);
  ZeroToNodataR4(grid, {.negativeToZero = true});
  EXPECT_EQ(Row(grid), (std::vector<float>{0.0f, 0.0f, 1.0e-4f, 0.0f, 2.0f}));
}

TEST_F(ScalarOpsTest, PositiveOnlyTakesLogarithmsOnTheInputsHeader) {
  R4Grid_type grid;
  MakeRow(grid, {1.0f, static_cast<float>(M_E), 0.0f, -4.0f, -1.0f}, -1.0f);
  R4Grid_type logs;
  PositiveOnlyR4(grid, logs);
  EXPECT_EQ(logs.status, 0);
  EXPECT_EQ(logs.nodata, -1.0f);
  const std::vector<float> row = Row(logs);
  EXPECT_EQ(row[0], 0.0f);
  // M_E was rounded to a float, so its logarithm may miss 1 by about one float step.
  EXPECT_NEAR(row[1], 1.0f, 1.2e-7f);
  EXPECT_EQ(row[2], kNd);
  EXPECT_EQ(row[3], kNd);
  EXPECT_EQ(row[4], kNd);
}

TEST_F(ScalarOpsTest, RowWiseMembersWorkOnDisk) {
  UseScratchFolder();
  R4Grid_type grid;
  // Each step starts from the row the last one stored: 10 - 3 = 7 is capped to 5, then tripled to
  // 15. The nodata cell becomes -1 at the reset and 0 at the end, although -1 is the header's
  // nodata by then.
  MakeRow(grid, {3.0f, kNd, 150.0f}, kNd, true);
  ValueMinusR4Grid(grid, 10.0f);
  EXPECT_EQ(Row(grid), (std::vector<float>{7.0f, kNd, -140.0f}));
  SetToMinR4(grid, 5.0f);
  EXPECT_EQ(Row(grid), (std::vector<float>{5.0f, kNd, -140.0f}));
  resetNodataValueR4(grid, -1.0f);
  EXPECT_EQ(Row(grid), (std::vector<float>{5.0f, -1.0f, -140.0f}));
  multiplyCellR4(grid, 1, 1, 3.0f);
  EXPECT_EQ(ExtractR4ValueColRow(grid, 1, 1), 15.0f);
  ZeroToNodataR4(grid, {.negativeToZero = true});
  EXPECT_EQ(Row(grid), (std::vector<float>{15.0f, 0.0f, 0.0f}));  // -1 and -140 are negative
}

// A grid that has a header but was never given values (a header read alone)
// has no cells to change: the in-place members leave it without touching memory.
TEST_F(ScalarOpsTest, HeaderWithoutValuesIsLeftAlone) {
  R4Grid_type r4;
  CreateGridHeader(r4, 4, 3, 0.0, 0.0, {.cellsize = 1.0});
  // The header gives 4 by 3 cells while no values exist, so a member that looped on ncols and
  // nrows alone would reach for cells that are not there.
  ASSERT_FALSE(r4.hasValues());
  scalarMultiplyR4(r4, 2.0f);
  scalarAddR4(r4, 1.0f);
  SetToMinR4(r4, 1.0f);
  ZeroToNodataR4(r4);
  EXPECT_FALSE(r4.hasValues());
  I4Grid_type i4;
  CreateGridHeader(i4, 4, 3, 0.0, 0.0, {.cellsize = 1.0});
  AbsValI4(i4);
  SetDataCellsI4(i4, 1);
  EXPECT_FALSE(i4.hasValues());
}

}  // namespace
}  // namespace stormreach
