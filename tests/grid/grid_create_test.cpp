#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/units.h"
#include "grid/cell_access.h"
#include "grid/grid.h"
#include "grid/row_access.h"
#include "grid_test_support.h"

namespace stormreach {
namespace {

using grid_test::ScratchFolder;
using grid_test::ScreenOutput;
using ::testing::HasSubstr;

TEST(RealToInteger, TruncatesSaturatesAndMapsNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double in;
    int64_t i8;
    int32_t i4;
    int8_t i1;
  } cases[] = {
      {2.9, 2, 2, 2},
      {-2.9, -2, -2, -2},
      {127.9, 127, 127, 127},
      {128.0, 128, 128, 127},
      {-128.7, -128, -128, -128},
      {-1000.0, -1000, -1000, -128},
      {3e9, 3000000000, 2147483647, 127},
      {-3e9, -3000000000, -2147483647 - 1, -128},
      {1e30, std::numeric_limits<int64_t>::max(), 2147483647, 127},
      {nan, -7, -7, -7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RealToInteger<int64_t>(c.in, -7), c.i8) << c.in;
    EXPECT_EQ(RealToInteger<int32_t>(c.in, -7), c.i4) << c.in;
    EXPECT_EQ(RealToInteger<int8_t>(c.in, -7), c.i1) << c.in;
  }
}

TEST(NodataGetters, FollowTheElementType) {
  I4Grid_type i4;
  i4.nodata = -12.7f;
  EXPECT_EQ(GetNodataI4(i4), -12);
  I2Grid_type i2;
  EXPECT_EQ(GetNodataI2(i2), -9999);
  i2.nodata = 70000.0f;  // the low 16 bits of the 4-byte value
  EXPECT_EQ(GetNodataI2(i2), static_cast<int16_t>(70000 - 65536));
  I8Grid_type i8;
  i8.nodata = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(GetNodataI8(i8), -9999);
  I1Grid_type i1;
  i1.nodata = -5.0f;
  EXPECT_EQ(GetNodataI1(i1), 0);
  EXPECT_EQ(i1.nodata, 0.0f);
}

TEST(CreateGrid, InitialValuesByElementType) {
  I1Grid_type bytes;
  CreateGrid(bytes, {.ncols = 3, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0});
  EXPECT_EQ(bytes.status, 0);
  EXPECT_EQ(ExtractI1ValueColRow(bytes, 3, 2), 0);
  EXPECT_EQ(bytes.nodata, 0.0f);

  CreateGrid(bytes, {.ncols = 3, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                     .initialValue = 5.0f});
  EXPECT_EQ(ExtractI1ValueColRow(bytes, 1, 1), 5);
  EXPECT_EQ(bytes.nodata, -9999.0f);  // kept as set; only reading it through GetNodataI1 resets it

  I4Grid_type ints;
  CreateGrid(ints, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                    .initialValue = 2.9f});
  EXPECT_EQ(ExtractI4ValueColRow(ints, 2, 2), 2);
  CreateGrid(ints, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                    .initialValue = -2.9f});
  EXPECT_EQ(ExtractI4ValueColRow(ints, 2, 2), -2);
  CreateGrid(ints, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0});
  EXPECT_EQ(ExtractI4ValueColRow(ints, 1, 1), -9999);
  CreateGrid(ints, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                    .initialValue = std::numeric_limits<float>::quiet_NaN()});
  EXPECT_EQ(ExtractI4ValueColRow(ints, 1, 1), -9999);
  CreateGrid(ints, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                    .initialValue = 1e20f});
  EXPECT_EQ(ExtractI4ValueColRow(ints, 1, 1), std::numeric_limits<int32_t>::max());
}

TEST(CreateGrid, GeometryFromArgumentsOrTemplate) {
  R4Grid_type a;
  CreateGrid(a, {.ncols = 4, .nrows = 3, .x0 = 1.0, .y0 = 2.0, .dx = 10.0, .dy = 20.0,
                 .units = "feet"});
  EXPECT_EQ(a.cellsize, 15.0);
  EXPECT_EQ(a.xmax, 31.0);
  EXPECT_EQ(a.ymax, 42.0);
  EXPECT_EQ(a.units, 'f');

  R4Grid_type source;
  CreateGrid(source, {.ncols = 2, .nrows = 2, .x0 = 5.0, .y0 = 6.0, .cellsize = 10.0,
                      .nodata = -1.0f, .units = "m"});
  source.fromFeet = true;
  source.provenance.createdBy = "maker";
  source.prj.lines = {"PROJCS"};
  source.prj.numLines = 1;

  I4Grid_type copy;
  CreateGrid(copy, {.gridTemplate = &source, .units = "feet"});
  EXPECT_EQ(copy.status, 0);
  EXPECT_EQ(copy.ncols, 2);
  EXPECT_EQ(copy.x0, 5.0);
  EXPECT_EQ(copy.nodata, -1.0f);
  EXPECT_EQ(copy.units, 'm');
  EXPECT_TRUE(copy.fromFeet);
  EXPECT_EQ(copy.provenance.createdBy, "maker");
  EXPECT_EQ(copy.prj.NumLines(), 1);
  EXPECT_EQ(ExtractI4ValueColRow(copy, 1, 1), -1);

  // The grid may be its own template.
  CreateGrid(copy, {.gridTemplate = &copy, .nodata = -3.0f});
  EXPECT_EQ(copy.status, 0);
  EXPECT_EQ(copy.ncols, 2);
  EXPECT_EQ(ExtractI4ValueColRow(copy, 2, 2), -3);
}

TEST(CreateGrid, MissingArgumentsAreReported) {
  R4Grid_type g;
  std::string out = ScreenOutput([&] { CreateGrid(g, {.x0 = 0.0}); });
  EXPECT_THAT(out, HasSubstr("Missing required arguments"));
  EXPECT_EQ(g.status, -1);
  EXPECT_FALSE(g.HeaderExists());

  out = ScreenOutput([&] { CreateGrid(g, {.ncols = 3, .nrows = 3, .x0 = 0.0, .y0 = 0.0}); });
  EXPECT_THAT(out, HasSubstr("Missing required arguments"));
  EXPECT_EQ(g.status, -1);

  out = ScreenOutput(
      [&] { CreateGrid(g, {.ncols = 0, .nrows = 3, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0}); });
  EXPECT_EQ(g.status, -1);
  EXPECT_FALSE(hasDataR4(g));
}

TEST(CreateGrid, ReplacingAGridAnnouncesIt) {
  ScratchFolder folder;
  R4Grid_type g;
  CreateGrid(g, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .onDisk = true});
  const std::string out = ScreenOutput(
      [&] { CreateGrid(g, {.ncols = 3, .nrows = 1, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0}); });
  EXPECT_THAT(out, HasSubstr("CreateGrid in Grid_Module: Grid-to-be-created already exists"));
  EXPECT_THAT(out, HasSubstr("  Existing grid will be destroyed"));
  EXPECT_THAT(out, HasSubstr("DestroyGrid: deleted scratch file"));
  // onDisk survives destruction: the new grid is on disk too, in a new file.
  EXPECT_TRUE(g.onDisk);
  EXPECT_THAT(out, HasSubstr("CreateGrid: created scratch file"));
  EXPECT_EQ(folder.FileCount(), 1);

  CreateGrid(g, {.ncols = 3, .nrows = 1, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .onDisk = false});
  EXPECT_FALSE(g.onDisk);
  EXPECT_TRUE(g.hasValues());
  EXPECT_EQ(folder.FileCount(), 0);
}

TEST(CreateGrid, OnDiskAccessModeAndItsConflicts) {
  ScratchFolder folder;
  const CreateGridOptions base{.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                               .onDisk = true};
  struct Case {
    std::optional<bool> cellAccess, rowAccess;
    int32_t status;
    bool cell, row;
  } cases[] = {
      {{}, {}, 0, false, true},
      {{}, false, 0, true, false},
      {true, {}, 0, true, false},
      {false, false, 0, false, true},
      {true, true, -1, false, true},
  };
  for (const Case& c : cases) {
    R4Grid_type g;
    CreateGridOptions o = base;
    o.cellAccess = c.cellAccess;
    o.rowAccess = c.rowAccess;
    const std::string out = ScreenOutput([&] { CreateGrid(g, o); });
    EXPECT_EQ(g.status, c.status);
    EXPECT_EQ(g.cellAccess(), c.cell);
    EXPECT_EQ(g.rowAccess(), c.row);
    if (c.status != 0) {
      EXPECT_THAT(out, HasSubstr("Cannot have cellAccess and rowAccess both true"));
    }
  }

  // In memory the flags are ignored.
  R4Grid_type m;
  CreateGrid(m, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                 .cellAccess = true, .rowAccess = true});
  EXPECT_EQ(m.status, 0);

  R4Grid_type padded;
  const std::string out = ScreenOutput([&] {
    CreateGrid(padded, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                        .padCells = 1, .onDisk = true});
  });
  EXPECT_THAT(out, HasSubstr("On-disk storage cannot pad grid edges"));
  EXPECT_EQ(padded.status, -1);
  EXPECT_EQ(padded.scratchUnit(), 0);
  EXPECT_EQ(folder.FileCount(), 0);
}

TEST(CreateGrid, PaddingSurroundsTheCellsInMemory) {
  R4Grid_type g;
  CreateGrid(g, {.ncols = 3, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0,
                 .padDistance = 25.0, .initialValue = 1.0f});
  ASSERT_EQ(g.status, 0);
  EXPECT_EQ(g.padCells(), 2);
  EXPECT_EQ(g.rowStride(), 7);
  EXPECT_EQ(g.storedCellCount(), 7 * 6);
  EXPECT_EQ(g.index(-1, -1), 0);
  EXPECT_EQ(g.index(1, 1), 2 * 7 + 2);
  EXPECT_EQ(g.data()[g.index(5, 4)], 1.0f);  // padding holds the initial value too
  SetR4CellColRow(g, 3, 2, 8.0f);
  EXPECT_EQ(g.data()[g.index(3, 2)], 8.0f);
  EXPECT_EQ(ExtractR4ValueColRow(g, 4, 2), -9999.0f);  // padding is not a cell of the grid
}

// Grids of several megabytes take the huge-page allocation; every cell up to
// the last one (padding included) is there and holds the initial value.
TEST(CreateGrid, LargeGridsHoldEveryCell) {
  for (const int32_t pad : {0, 1}) {
    I4Grid_type g;
    CreateGrid(g, {.ncols = 1500, .nrows = 1001, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                   .padCells = pad, .initialValue = 7.0f});
    ASSERT_EQ(g.status, 0);
    ASSERT_TRUE(g.hasValues());
    EXPECT_EQ(g.data()[0], 7);
    EXPECT_EQ(g.data()[g.storedCellCount() - 1], 7);
    SetI4Cell(g, 1500, 1001, -3);
    EXPECT_EQ(ExtractI4ValueColRow(g, 1500, 1001), -3);
    EXPECT_EQ(ExtractI4ValueColRow(g, 1, 1), 7);
    DestroyGrid(g);
    EXPECT_FALSE(g.hasValues());
  }
}

TEST(CreateGrid, GoesToDiskWhenMemoryIsShort) {
  ScratchFolder folder;
  SetGridMemoryLimit(1000);
  R8Grid_type g;
  const std::string out = ScreenOutput([&] {
    CreateGrid(g, {.ncols = 20, .nrows = 20, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                   .initialValue = 4.0f});
  });
  SetGridMemoryLimit();
  EXPECT_THAT(out, HasSubstr("WARNING: CreateGrid unable to allocate memory for r8Grid"));
  EXPECT_THAT(out, HasSubstr("  Using on-disk scratch space"));
  EXPECT_THAT(out, HasSubstr("  R8Grid_type, rowAccess"));
  EXPECT_EQ(g.status, 0);
  EXPECT_TRUE(g.onDisk);
  EXPECT_FALSE(g.hasValues());
  EXPECT_EQ(extractR8ValueColRow(g, 20, 20), 4.0);
  EXPECT_GT(AvailableGridMemory(), 0);
}

TEST(CreateGrid, WithoutScratchFolderOnDiskCreationFails) {
  ForgetScratchPath();
  I4Grid_type g;
  const std::string out = ScreenOutput([&] {
    CreateGrid(g, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .onDisk = true});
  });
  EXPECT_THAT(out, HasSubstr("Scratch-file path has not been initialized"));
  EXPECT_THAT(out, HasSubstr("OpenBinaryScratchFile failed"));
  EXPECT_EQ(g.status, -1);
  EXPECT_EQ(g.scratchUnit(), 0);
  EXPECT_FALSE(g.hasValues());
}

TEST(DestroyGrid, ReleasesStorageAndKeepsSettings) {
  R4Grid_type never;
  EXPECT_FALSE(hasDataR4(never));
  EXPECT_EQ(ScreenOutput([&] { DestroyGrid(never); }), "");

  ScratchFolder folder;
  R4Grid_type g;
  CreateGrid(g, {.ncols = 2, .nrows = 2, .x0 = 3.0, .y0 = 0.0, .cellsize = 1.0, .nodata = -5.0f,
                 .onDisk = true, .units = "f"});
  EXPECT_TRUE(hasDataR4(g));
  const std::string path = g.scratchFile();
  const std::string out = ScreenOutput([&] { DestroyGrid(g); });
  EXPECT_THAT(out, HasSubstr("DestroyGrid: deleted scratch file"));
  EXPECT_THAT(out, HasSubstr("  File: " + path));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(hasDataR4(g));
  EXPECT_FALSE(g.HeaderExists());
  EXPECT_EQ(g.x0, 0.0);
  EXPECT_EQ(g.scratchUnit(), 0);
  EXPECT_TRUE(g.onDisk);
  EXPECT_EQ(g.nodata, -5.0f);
  EXPECT_EQ(g.units, 'f');

  // A scratch unit closed behind the grid's back is forgotten without a message.
  CreateGrid(g, {.ncols = 2, .nrows = 2, .x0 = 3.0, .y0 = 0.0, .cellsize = 1.0});
  ASSERT_GT(g.scratchUnit(), 0);
  CloseUnit(g.scratchUnit(), true);
  EXPECT_EQ(ScreenOutput([&] { DestroyGrid(g); }), "");
  EXPECT_EQ(g.scratchUnit(), 0);
  EXPECT_EQ(g.scratchFile(), "");
}

// A copy of a header, or of a grid used as a template, carries the geometry
// and settings but never the scratch file: destroying the copy must leave the
// original's file alone.
TEST(GridHeaderCopy, NeverTakesTheScratchFile) {
  ScratchFolder folder;
  R4Grid_type disk;
  CreateGrid(disk, {.ncols = 3, .nrows = 2, .x0 = 5.0, .y0 = 7.0, .cellsize = 2.0,
                    .nodata = -1.0f, .initialValue = 4.0f, .onDisk = true, .units = "f"});
  ASSERT_EQ(disk.status, 0);
  disk.prj.lines = {"PROJCS[\"x\"]"};
  disk.prj.numLines = 1;

  Grid_header copy = disk;
  EXPECT_TRUE(SameGrid(copy, disk));
  EXPECT_EQ(copy.nodata, -1.0f);
  EXPECT_EQ(copy.units, 'f');
  EXPECT_EQ(copy.prj.NumLines(), 1);
  EXPECT_EQ(copy.scratchUnit(), 0);
  EXPECT_EQ(copy.scratchFile(), "");
  EXPECT_FALSE(copy.onDisk || copy.rowAccess() || copy.cellAccess());

  EXPECT_EQ(ScreenOutput([&] { DestroyGrid(copy); }), "");
  SetR4CellColRow(disk, 3, 2, 9.0f);
  EXPECT_EQ(disk.status, 0);
  EXPECT_EQ(ExtractR4ValueColRow(disk, 3, 2), 9.0f);
  EXPECT_EQ(ExtractR4ValueColRow(disk, 1, 1), 4.0f);

  // Assigning a header to an on-disk grid changes its header, not its storage.
  R4Grid_type other;
  CreateGrid(other, {.ncols = 3, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                     .onDisk = true});
  const std::string otherFile = other.scratchFile();
  static_cast<Grid_header&>(other) = disk;
  EXPECT_EQ(other.x0, 5.0);
  EXPECT_EQ(other.scratchFile(), otherFile);
  EXPECT_NE(other.scratchUnit(), disk.scratchUnit());
  EXPECT_TRUE(other.onDisk);
  EXPECT_EQ(folder.FileCount(), 2);
}

// Clones of an on-disk grid (new grids on its header) get files of their own,
// so each one lives and dies alone.
TEST(GridHeaderCopy, ClonesOfAnOnDiskGridOwnTheirFiles) {
  ScratchFolder folder;
  I4Grid_type disk;
  CreateGrid(disk, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                    .initialValue = 1.0f, .onDisk = true});
  I4Grid_type diskClone, memoryClone;
  CreateGrid(diskClone, {.gridTemplate = &disk, .initialValue = 2.0f, .onDisk = true});
  CreateGrid(memoryClone, {.gridTemplate = &disk, .initialValue = 3.0f});
  ASSERT_EQ(diskClone.status, 0);
  EXPECT_NE(diskClone.scratchFile(), disk.scratchFile());
  EXPECT_FALSE(memoryClone.onDisk);
  EXPECT_EQ(memoryClone.scratchUnit(), 0);
  EXPECT_EQ(folder.FileCount(), 2);

  DestroyGrid(diskClone);
  DestroyGrid(memoryClone);
  EXPECT_EQ(folder.FileCount(), 1);
  SetI4Cell(disk, 2, 2, 8);
  EXPECT_EQ(ExtractI4ValueColRow(disk, 2, 2), 8);
  EXPECT_EQ(ExtractI4ValueColRow(disk, 1, 1), 1);
}

TEST(TypedGrid, MovingHandsOverValuesAndScratchFile) {
  ScratchFolder folder;
  I8Grid_type a;
  CreateGrid(a, {.ncols = 2, .nrows = 1, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                 .initialValue = 9.0f, .onDisk = true});
  I8Grid_type b = std::move(a);
  EXPECT_EQ(a.scratchUnit(), 0);
  EXPECT_EQ(ExtractI8ValueColRow(b, 2, 1), 9);
  {
    I8Grid_type c;
    c = std::move(b);
    EXPECT_EQ(folder.FileCount(), 1);
  }
  // A grid that goes out of scope without DestroyGrid leaves no scratch file.
  EXPECT_EQ(folder.FileCount(), 0);
}

TEST(SetAllI1, SetsEveryCellInMemoryAndOnDisk) {
  ScratchFolder folder;
  for (bool onDisk : {false, true}) {
    I1Grid_type g;
    CreateGrid(g, {.ncols = 3, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                   .onDisk = onDisk});
    SetAllI1(g, 7);
    EXPECT_EQ(ExtractI1Row(g, 2), (std::vector<int8_t>{7, 7, 7})) << onDisk;
    SetAllI1(g);
    EXPECT_EQ(ExtractI1ValueColRow(g, 3, 1), 0) << onDisk;
  }
}

}  // namespace
}  // namespace stormreach
