/*
 * Checks whole-row reads and writes for six cell types, in memory and on disk. The parameterised
 * tests write rows and read them back, then try rows outside the grid and rows of the wrong
 * length; refused writes are judged by the return value, the captured screen output and cells left
 * unchanged. On disk a grid holds its scratch file in a row view or a cell view, and row and cell
 * calls switch to the view they need. The later tests lean on that switch: they mix both kinds of
 * call, or close the unit under a grid in cell view and then use a row.
 */
#include "grid/row_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "grid/cell_access.h"
#include "foundation/units.h"
#include "grid_test_support.h"

namespace stormreach {
namespace {

using grid_test::ScratchFolder;
using grid_test::ScreenOutput;
using ::testing::HasSubstr;

class RowAccess : public grid_test::InMemoryAndOnDiskTest {
 protected:
  // Three columns by two rows, so swapped indices would show, and 0 in every cell, so a stray
  // write would too. A failed ASSERT here leaves only this helper, not the test that called it.
  template <class T>
  void Create(TypedGrid<T>& g, float nodata = -9999.0f) {
    CreateGrid(g, {.ncols = 3, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                   .nodata = nodata, .initialValue = 0.0f, .onDisk = onDisk()});
    ASSERT_EQ(g.status, 0);
  }
};

INSTANTIATE_TEST_SUITE_P(InMemoryAndOnDisk, RowAccess, ::testing::Bool(),
                         grid_test::StorageName);

TEST_P(RowAccess, RowsRoundTripForEveryMember) {
  R4Grid_type r4;
  Create(r4);
  EXPECT_EQ(SetR4row(r4, 2, std::vector<float>{1.5f, 2.5f, 3.5f}), 0);
  EXPECT_EQ(r4.status, 0);
  EXPECT_EQ(ExtractR4row(r4, 2), (std::vector<float>{1.5f, 2.5f, 3.5f}));
  EXPECT_EQ(ExtractR4ValueColRow(r4, 2, 2), 2.5f);

  R8Grid_type r8;
  Create(r8);
  // 1e300 is beyond a 4-byte real, so a detour through one would show. The rows below do the same
  // with 2^50 for 4-byte integers, 300 for a single byte and the two limits of int8_t.
  SetR8Row(r8, 1, std::vector<double>{1e300, -2.0, 3.0});
  EXPECT_EQ(ExtractR8row(r8, 1), (std::vector<double>{1e300, -2.0, 3.0}));
  I4Grid_type i4;
  Create(i4);
  SetI4row(i4, 1, std::vector<int32_t>{-1, 2, 3});
  EXPECT_EQ(ExtractI4row(i4, 1), (std::vector<int32_t>{-1, 2, 3}));
  I8Grid_type i8;
  Create(i8);
  SetI8row(i8, 2, std::vector<int64_t>{int64_t{1} << 50, 0, -7});
  EXPECT_EQ(ExtractI8row(i8, 2), (std::vector<int64_t>{int64_t{1} << 50, 0, -7}));
  I2Grid_type i2;
  Create(i2);
  SetI2Row(i2, 2, std::vector<int16_t>{-300, 0, 300});
  EXPECT_EQ(ExtractI2Row(i2, 2), (std::vector<int16_t>{-300, 0, 300}));
  I1Grid_type i1;
  Create(i1);
  SetI1Row(i1, 1, std::vector<int8_t>{-128, 0, 127});
  EXPECT_EQ(ExtractI1Row(i1, 1), (std::vector<int8_t>{-128, 0, 127}));
  // Writing row 1 leaves row 2 at its initial zeros.
  EXPECT_EQ(ExtractI1Row(i1, 2), (std::vector<int8_t>{0, 0, 0}));
}

TEST_P(RowAccess, RowsOutsideGiveTheFillValue) {
  R4Grid_type r4;
  Create(r4, 0.0f);
  I4Grid_type i4;
  Create(i4);
  I2Grid_type i2;
  Create(i2);
  I1Grid_type i1;
  Create(i1);
  R8Grid_type r8;
  Create(r8);
  I8Grid_type i8;
  Create(i8);
  // 0 and 3 are the nearest rows outside 1..2. The fill goes by cell type: -9999 would not fit in
  // int8_t, which gets -1.
  for (int32_t row : {0, 3, -5}) {
    EXPECT_EQ(ExtractR4row(r4, row), std::vector<float>(3, -9999.0f)) << row;  // not nodata 0
    EXPECT_EQ(r4.status, -1);
    EXPECT_EQ(ExtractR8row(r8, row), std::vector<double>(3, -9999.0));
    EXPECT_EQ(ExtractI4row(i4, row), std::vector<int32_t>(3, -9999));
    EXPECT_EQ(ExtractI8row(i8, row), std::vector<int64_t>(3, -9999));
    EXPECT_EQ(ExtractI2Row(i2, row), std::vector<int16_t>(3, -9));
    EXPECT_EQ(ExtractI1Row(i1, row), std::vector<int8_t>(3, -1));
  }
}

TEST_P(RowAccess, SetRowRefusesRowsOutsideAndWrongLengths) {
  struct Case {
    const char* name;
    std::function<int32_t(int32_t, size_t)> set;  // row, length -> result
    const char* source;
    // True where a row outside the grid is reported as well as refused; the other setters return
    // -1 and print nothing.
    bool reportsRowOutside;
  };
  R4Grid_type r4;
  Create(r4);
  R8Grid_type r8;
  Create(r8);
  I4Grid_type i4;
  Create(i4);
  I8Grid_type i8;
  Create(i8);
  I2Grid_type i2;
  Create(i2);
  I1Grid_type i1;
  Create(i1);
  // The lambdas hold the grids by reference, so the checks after the loop see what the calls did
  // to them. They offer 5s to grids of 0s, which makes a write visible.
  const Case cases[] = {
      {"R4", [&](int32_t r, size_t n) { return SetR4row(r4, r, std::vector<float>(n, 5)); },
       "SetR4row in Grid_Module", false},
      {"R8", [&](int32_t r, size_t n) { return SetR8Row(r8, r, std::vector<double>(n, 5)); },
       "SetR8Row in Grid_Module", true},
      {"I4", [&](int32_t r, size_t n) { return SetI4row(i4, r, std::vector<int32_t>(n, 5)); },
       "SetI4row in Grid_Module", false},
      {"I8", [&](int32_t r, size_t n) { return SetI8row(i8, r, std::vector<int64_t>(n, 5)); },
       "SetI8row in Grid_Module", false},
      {"I2", [&](int32_t r, size_t n) { return SetI2Row(i2, r, std::vector<int16_t>(n, 5)); },
       "SetI4row in Grid_Module", false},
      {"I1", [&](int32_t r, size_t n) { return SetI1Row(i1, r, std::vector<int8_t>(n, 5)); },
       "SetI1Row in Grid_Module", false},
  };
  for (const Case& c : cases) {
    for (size_t length : {size_t{0}, size_t{2}, size_t{4}}) {
      if (c.name == std::string("I4") && length == 4 && !GetParam()) continue;  // see below
      int32_t result = 0;
      const std::string out = ScreenOutput([&] { result = c.set(1, length); });
      EXPECT_EQ(result, -1) << c.name << " length " << length;
      EXPECT_THAT(out, HasSubstr(c.source)) << c.name;
      EXPECT_THAT(out, HasSubstr("Input row does not match grid number of columns")) << c.name;
    }
    // The length is right here, so only the row can cause the refusal.
    for (int32_t row : {0, 3}) {
      int32_t result = 0;
      const std::string out = ScreenOutput([&] { result = c.set(row, 3); });
      EXPECT_EQ(result, -1) << c.name << " row " << row;
      if (c.reportsRowOutside) {
        EXPECT_THAT(out, HasSubstr("Input row outside of grid range"));
      } else {
        EXPECT_EQ(out, "") << c.name;
      }
    }
  }
  // Nothing was written anywhere.
  EXPECT_EQ(ExtractR4row(r4, 1), std::vector<float>(3, 0.0f));
  EXPECT_EQ(ExtractR4row(r4, 2), std::vector<float>(3, 0.0f));
  EXPECT_EQ(ExtractI1Row(i1, 1), std::vector<int8_t>(3, 0));
  EXPECT_EQ(ExtractI4row(i4, 2), std::vector<int32_t>(3, 0));

  // In memory SetI4row takes the first ncols values of a longer array.
  if (GetParam()) return;
  // Starts at -1 so that the 0 has to come from the call. On disk the same length is refused, as
  // the loop above checks.
  int32_t result = -1;
  const std::string out =
      ScreenOutput([&] { result = SetI4row(i4, 2, std::vector<int32_t>{1, 2, 3, 4}); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(ExtractI4row(i4, 2), (std::vector<int32_t>{1, 2, 3}));
}

TEST(RowAccessOnDisk, RowAndCellOperationsShareTheFile) {
  ScratchFolder folder;
  R4Grid_type g;
  CreateGrid(g, {.ncols = 3, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                 .initialValue = 0.0f, .onDisk = true, .cellAccess = true});
  // From here the calls alternate between the cell view and the row view. The 6 and the 9 come
  // back only if each switch keeps what was written through the other view.
  SetR4CellColRow(g, 1, 2, 9.0f);
  SetR4row(g, 1, std::vector<float>{4.0f, 5.0f, 6.0f});
  EXPECT_TRUE(g.rowAccess());
  EXPECT_EQ(ExtractR4ValueColRow(g, 3, 1), 6.0f);
  EXPECT_TRUE(g.cellAccess());
  EXPECT_EQ(ExtractR4row(g, 2), (std::vector<float>{9.0f, 0.0f, 0.0f}));
}

TEST(RowAccessOnDisk, ScratchFileLostBetweenRowsIsReported) {
  ScratchFolder folder;
  R8Grid_type g;
  CreateGrid(g, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                 .initialValue = 1.0f, .onDisk = true, .cellAccess = true});
  // The grid is still in cell view, so the row read has to switch views first and meets the closed
  // unit. The cells were filled with 1, so a row of -9999 can only be the fill.
  CloseUnit(g.scratchUnit(), true);
  std::vector<double> row;
  std::string out = ScreenOutput([&] { row = ExtractR8row(g, 1); });
  EXPECT_THAT(out, HasSubstr("ExtractR8row in Grid_Module"));
  EXPECT_THAT(out, HasSubstr("Error in reading file"));
  EXPECT_EQ(row, std::vector<double>(2, -9999.0));
  EXPECT_EQ(g.status, -1);

  // SetR8Row looks at the outcome of the switch, so the run goes on with a report and status -1.
  out = ScreenOutput([&] { SetR8Row(g, 1, std::vector<double>{1, 2}); });
  EXPECT_THAT(out, HasSubstr("SetRowAccess failed"));
  EXPECT_EQ(g.status, -1);
}

// SetR4row and SetI8row do not look at the switch to the row view: when it
// fails, their row write fails in turn and the run stops (exit status 1).
TEST(RowAccessOnDiskDeathTest, UncheckedSwitchLeadsToAFatalWrite) {
  // The threadsafe style runs the test program afresh for the child instead of only forking, which
  // holds up when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::function<void()>> cases = {
      [] {
        R4Grid_type g;
        CreateGrid(g, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                       .onDisk = true, .cellAccess = true});
        CloseUnit(g.scratchUnit(), true);
        SetR4row(g, 1, std::vector<float>{1.0f, 2.0f});
      },
      [] {
        I8Grid_type g;
        CreateGrid(g, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                       .onDisk = true, .cellAccess = true});
        CloseUnit(g.scratchUnit(), true);
        SetI8row(g, 1, std::vector<int64_t>{1, 2});
      },
  };
  for (const auto& run : cases) {
    // The statement runs in a child process, so the folder and the grid are made there and the
    // parent lives on to try the next case.
    EXPECT_EXIT(
        {
          ScratchFolder folder;
          run();
        },
        ::testing::ExitedWithCode(1), "");
  }
}

}  // namespace
}  // namespace stormreach
