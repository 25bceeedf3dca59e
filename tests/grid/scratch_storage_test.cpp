#include "grid/scratch_storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "foundation/process.h"
#include "foundation/units.h"
#include "grid/cell_access.h"
#include "grid/cell_update.h"
#include "grid/row_access.h"
#include "grid/row_pass.h"
#include "grid_test_support.h"

namespace stormreach {
namespace {

using grid_test::ScratchFolder;
using grid_test::ScreenOutput;
using ::testing::HasSubstr;

template <class T>
class ScratchStorage : public grid_test::EveryElementTypeTest<T> {};
TYPED_TEST_SUITE(ScratchStorage, grid_test::ElementTypes);

// Cells written in one view read back in the other, for every element type:
// both views address the same bytes, row 1 first, each row in column order.
TYPED_TEST(ScratchStorage, BothViewsAddressTheSameBytes) {
  using T = TypeParam;
  TypedGrid<T> g;
  CreateGrid(g, {.ncols = 3, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                 .initialValue = 1.0f, .onDisk = true});
  ASSERT_EQ(g.status, 0);
  EXPECT_TRUE(g.rowAccess());
  EXPECT_FALSE(g.hasValues());
  EXPECT_TRUE(std::filesystem::exists(g.scratchFile()));
  EXPECT_EQ(std::filesystem::file_size(g.scratchFile()), 6 * sizeof(T));
  EXPECT_EQ(RecordLength(g.scratchUnit()), static_cast<int64_t>(3 * sizeof(T)));

  const std::vector<T> row2{T(4), T(5), T(6)};
  ASSERT_EQ(SetRowFrom<T>(g, 2, row2), 0);

  g.SetCellAccess();
  EXPECT_EQ(g.status, 0);
  EXPECT_TRUE(g.cellAccess());
  EXPECT_FALSE(g.rowAccess());
  EXPECT_EQ(RecordLength(g.scratchUnit()), static_cast<int64_t>(sizeof(T)));
  grid_cells::SetCell<T>(g, 2, 1, T(9), nullptr, nullptr);
  EXPECT_EQ((grid_cells::GetCell<T>(g, 3, 2, T(0), "")), T(6));

  std::vector<T> row(3);
  EXPECT_EQ(ExtractRowInto<T>(g, 1, row, T(0)), 0);
  EXPECT_TRUE(g.rowAccess());
  EXPECT_EQ(row, (std::vector<T>{T(1), T(9), T(1)}));

  // The raw bytes follow the documented layout: cell (col, row) at ((row-1)*ncols + col-1)*e.
  T raw{};
  ASSERT_EQ(ReadBytes(g.scratchUnit(), (1 * 3 + 1) * sizeof(T), &raw, sizeof(T)), 0);
  EXPECT_EQ(raw, T(5));
}

TYPED_TEST(ScratchStorage, CellViewOnRequestAndRetryAfterLostUnit) {
  using T = TypeParam;
  TypedGrid<T> g;
  CreateGrid(g, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                 .initialValue = 3.0f, .onDisk = true, .cellAccess = true});
  ASSERT_EQ(g.status, 0);
  EXPECT_TRUE(g.cellAccess());
  // The unit closed behind the grid's back: the next access reopens the same file.
  CloseUnit(g.scratchUnit());
  EXPECT_EQ((grid_cells::GetCell<T>(g, 2, 2, T(0), "")), T(3));
  EXPECT_TRUE(IsUnitOpen(g.scratchUnit()));
}

TEST(ScratchSwitch, InMemoryOnlySetsStatus) {
  R4Grid_type g;
  CreateGrid(g, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0});
  g.status = 5;
  g.SetRowAccess();
  EXPECT_EQ(g.status, 0);
  g.status = 5;
  g.SetCellAccess();
  EXPECT_EQ(g.status, 0);
  EXPECT_FALSE(g.rowAccess() || g.cellAccess());
}

TEST(ScratchSwitch, FirstSwitchCreatesTheFile) {
  ScratchFolder folder;
  I4Grid_type g;
  g.SetGridHeader(2, 2, 0.0, 0.0, {.cellsize = 1.0});
  g.onDisk = true;
  const std::string out = ScreenOutput([&] { g.SetCellAccess(); });
  EXPECT_THAT(out, HasSubstr("SetCellAccess: created scratch file"));
  EXPECT_EQ(g.status, 0);
  EXPECT_GT(g.scratchUnit(), 0);
  SetI4Cell(g, 2, 2, 8);
  EXPECT_EQ(ExtractI4ValueColRow(g, 2, 2), 8);
}

TEST(ScratchSwitch, HeaderWithoutCellsIsAnUnknownGridType) {
  Grid_header h;
  h.onDisk = true;
  const std::string out = ScreenOutput([&] { h.SetCellAccess(); });
  EXPECT_THAT(out, HasSubstr("Unknown grid type"));
  EXPECT_EQ(h.status, -1);
}

TEST(ScratchSwitch, FailedReopenClearsBothViews) {
  ScratchFolder folder;
  R4Grid_type g;
  CreateGrid(g, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .onDisk = true});
  CloseUnit(g.scratchUnit(), true);  // file gone as well
  const std::string out = ScreenOutput([&] { g.SetCellAccess(); });
  EXPECT_THAT(out, HasSubstr("File could not be opened for write-access"));
  EXPECT_EQ(g.status, -1);
  EXPECT_FALSE(g.cellAccess());
  EXPECT_FALSE(g.rowAccess());
}

// A scratch transfer that fails stops the run with exit status 1 after naming
// the operation, the file, the unit and the error: a cell read, and a row read
// of a pass over a const grid.
TEST(ScratchFailureDeathTest, FailedTransfersAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::function<void(R4Grid_type&)> transfers[] = {
      [](R4Grid_type& g) { ExtractR4ValueColRow(g, 1, 1); },
      [](R4Grid_type& g) {
        VisitRows({.source = "test"}, [](std::span<const float>) {}, std::as_const(g));
      },
  };
  for (const auto& transfer : transfers) {
    EXPECT_EXIT(
        {
          ScratchFolder folder;
          R4Grid_type g;
          CreateGrid(g, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                         .onDisk = true});
          CloseUnit(g.scratchUnit(), true);
          WriteMessage({.toScreen = true});
          transfer(g);
        },
        ::testing::ExitedWithCode(1), "");
  }
}

TEST(ScratchFailure, ReportNamesOperationFileUnitAndError) {
  ScratchFolder folder;
  R4Grid_type g;
  CreateGrid(g, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .onDisk = true});
  const std::string out = ScreenOutput(
      [&] { Report(ScratchFailure(g, "ExtractR4ValueColRow in Grid_module", true, 5)); });
  EXPECT_EQ(out, " ERROR: ExtractR4ValueColRow in Grid_module\n"
                 "   Error reading scratch file\n"
                 "   File: " + g.scratchFile() + "\n"
                 "   Unit: " + std::to_string(g.scratchUnit()) + "\n"
                 "   Error: 5\n");
}

TEST(ScratchFailure, ByteGetterReportsAndGoesOn) {
  ScratchFolder folder;
  I1Grid_type g;
  CreateGrid(g, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .onDisk = true});
  CloseUnit(g.scratchUnit(), true);
  int8_t v = 0;
  const std::string out = ScreenOutput([&] { v = ExtractI1ValueColRow(g, 1, 1); });
  EXPECT_EQ(v, -9);
  EXPECT_THAT(out, HasSubstr("ERROR: ExtractI1ValueColRow in Grid_Module"));
  EXPECT_THAT(out, HasSubstr("  Error reading scratch file"));
}

}  // namespace
}  // namespace stormreach

namespace stormreach {
namespace {

// The folder removed while a grid lives in it: the open file keeps working,
// destruction warns that the file could not be deleted, and a new on-disk
// grid is refused with status -1.
TEST(ScratchFolderLost, GridsKeepWorkingAndNewOnesAreRefused) {
  ScratchFolder folder;
  R4Grid_type g;
  CreateGrid(g, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                 .initialValue = 1.0f, .onDisk = true});
  std::filesystem::remove_all(folder.path());

  AddR4(g, 2, 2, 1.0f);
  EXPECT_EQ(ExtractR4ValueColRow(g, 2, 2), 2.0f);
  EXPECT_EQ(ExtractR4row(g, 2), (std::vector<float>{1.0f, 2.0f}));

  R4Grid_type h;
  std::string out = ScreenOutput([&] {
    CreateGrid(h, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .onDisk = true});
  });
  EXPECT_THAT(out, HasSubstr("OpenBinaryScratchFile failed"));
  EXPECT_EQ(h.status, -1);

  out = ScreenOutput([&] { DestroyGrid(g); });
  EXPECT_THAT(out, HasSubstr("WARNING: DestroyGrid unable to delete scratch file"));
  EXPECT_EQ(g.scratchUnit(), 0);
}

}  // namespace
}  // namespace stormreach

namespace stormreach {
namespace {

// A grid that lives until the process ends (module state of a program) is
// torn down after a fatal stop without touching the file-unit table.
TEST(ScratchFailureDeathTest, StopWithALiveOnDiskGridExitsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchFolder folder;
  EXPECT_EXIT(
      {
        static R4Grid_type kept;
        CreateGrid(kept, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                          .onDisk = true});
        StopProgram();
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace stormreach
