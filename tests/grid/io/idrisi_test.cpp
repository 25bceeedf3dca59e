/*
 * Checks what WriterstI2 leaves on disk for a grid of 2-byte integers: a binary .rst image and a
 * .rdc text file that describes it. Apart from one grid left empty, the tests start from the small
 * grid of MakeD8Grid, change its fields directly where a case needs it, write it into a temporary
 * folder and compare bytes or lines with fixed expectations. The outcome of a write is read from
 * the status of the grid itself. The failure cases also look at the printed report and at which
 * files remain.
 */
#include "grid/io/idrisi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "grid/io/raster_test_files.h"
#include "grid/io/raster_test_support.h"
#include "grid/row_access.h"

namespace stormreach {
namespace {

using test_support::FileLines;
using test_support::Printed;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::ValuesFromBytes;

// 4 columns, 3 rows of D8 codes; x0 100, y0 200, cells of 10.
void MakeD8Grid(I2Grid_type& grid, bool onDisk = false) {
  CreateGridOptions options;
  options.ncols = 4;
  options.nrows = 3;
  options.x0 = 100.0;
  options.y0 = 200.0;
  options.cellsize = 10.0;
  options.onDisk = onDisk;
  CreateGrid(grid, options);
  // A fatal assertion returns from this helper only; the calling test carries on after it.
  ASSERT_EQ(grid.status, 0);
  SetI2Row(grid, 1, std::vector<int16_t>{1, 2, 4, 8});
  SetI2Row(grid, 2, std::vector<int16_t>{16, 32, 64, 128});
  // -1 is the documented flag value. -300 needs both bytes of a cell, so narrowed or swapped bytes
  // would show. It also lies below the expected "min. value  : 1", so that line does not follow
  // the cells.
  SetI2Row(grid, 3, std::vector<int16_t>{-1, -300, 0, 5});
}

TEST(Idrisi, ImageIsTopRowFirstAndDocumentationDescribesIt) {
  TempFolder dir;
  I2Grid_type grid;
  MakeD8Grid(grid);
  WriterstI2(grid, dir / "d8");
  EXPECT_EQ(grid.status, 0);
  // Row 1 of the grid is the top row, and rows follow each other without padding: 4 x 3 cells of 2
  // bytes make 24 bytes.
  EXPECT_EQ(ValuesFromBytes<int16_t>(ReadFile(dir / "d8.rst")),
            (std::vector<int16_t>{1, 2, 4, 8, 16, 32, 64, 128, -1, -300, 0, 5}));
  // Keywords start in the first column, where readers of the format look.
  const std::vector<std::string> expected = {
      "file format : IDRISI Raster A.1",
      "file title  : D8 flow directions",
      "data type   : integer",
      "file type   : binary",
      "columns     :      4",
      "rows        :      3",
      "ref. system : plane",
      "ref. units  : m",
      "unit dist.  : 1",
      "min. X      :     100.000",
      "max. X      :     140.000",
      "min. Y      :     200.000",
      "max. Y      :     230.000",
      "posn error  : unknown",
      "resolution  :  10.000",
      "min. value  : 1",
      "max. value  : 128",
      "display min : 0.",
      "display max : 128.",
      "value units : meters",
      "value error : unknown",
      "flag value  : -1",
      "flag def'n  : nodata",
      "legend cats : 0",
  };
  // The upper limits are derived from the corner: max. X is 100 + 4 * 10 = 140 and max. Y is 200 +
  // 3 * 10 = 230. Comparing the whole list also catches a line that is added, lost or moved.
  EXPECT_EQ(FileLines(dir / "d8.rdc"), expected);
}

TEST(Idrisi, GridFromFeetIsDocumentedInFeet) {
  TempFolder dir;
  I2Grid_type grid;
  MakeD8Grid(grid);
  // The grid still holds metres; the writer converts on output with about 3.28083992 feet to the
  // metre. The right edge, 140 m, becomes 459.3176 and the top, 230 m, becomes 754.5932.
  grid.fromFeet = true;
  grid.units = 'f';
  WriterstI2(grid, dir / "feet");
  const std::vector<std::string> lines = FileLines(dir / "feet.rdc");
  // Must be fatal, since the lines are indexed below and a shorter file would be read past its
  // end.
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[7], "ref. units  : f");
  // Feet take the decimals they need to read back, wider than the fields.
  EXPECT_EQ(lines[9], "min. X      : 328.08399200439453");
  EXPECT_EQ(lines[10], "max. X      : 459.31758880615234");
  EXPECT_EQ(lines[12], "max. Y      : 754.5931816101074");
  EXPECT_EQ(lines[14], "resolution  : 32.80839920043945");
  EXPECT_EQ(lines[19], "value units : feet");
  EXPECT_DOUBLE_EQ(grid.x0, 100.0);  // the grid keeps metres
}

TEST(Idrisi, NumbersTooWideForTheirFieldsAreWrittenInFull) {
  TempFolder dir;
  I2Grid_type grid;
  MakeD8Grid(grid);
  // Changed after creation, so the writer has to take geometry from the fields as they stand. The
  // ordinary layout gives a coordinate 11 characters and the resolution 7; here they need 13 and
  // 8, and must not be cut.
  grid.cellsize = 1000.0;
  grid.x0 = 1e8;
  WriterstI2(grid, dir / "wide");
  const std::vector<std::string> lines = FileLines(dir / "wide.rdc");
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[9], "min. X      : 100000000.000");
  EXPECT_EQ(lines[14], "resolution  : 1000.000");
}

TEST(Idrisi, GridOnDiskGivesTheSameFiles) {
  TempFolder dir;
  test_support::UseScratchFolder(dir.path());
  I2Grid_type memory, disk;
  MakeD8Grid(memory);
  MakeD8Grid(disk, true);
  // Were this grid held in memory too, the comparisons below would prove nothing about the disk
  // path.
  ASSERT_TRUE(disk.onDisk);
  WriterstI2(memory, dir / "m");
  WriterstI2(disk, dir / "d");
  EXPECT_EQ(disk.status, 0);
  EXPECT_EQ(ReadFile(dir / "d.rst"), ReadFile(dir / "m.rst"));
  EXPECT_EQ(ReadFile(dir / "d.rdc"), ReadFile(dir / "m.rdc"));
}

TEST(Idrisi, FailuresLeaveStatusMinusOne) {
  TempFolder dir;
  I2Grid_type grid;
  MakeD8Grid(grid);
  std::string out = Printed([&] { WriterstI2(grid, dir / "missing/folder/x"); });
  EXPECT_EQ(grid.status, -1);
  EXPECT_NE(out.find("File could not be opened for write-access"), std::string::npos) << out;
  EXPECT_NE(out.find("Error code: "), std::string::npos) << out;

  // The documentation file cannot be created: no image without it, status -1.
  std::filesystem::create_directory(dir / "busy.rdc");
  out = Printed([&] { WriterstI2(grid, dir / "busy"); });
  EXPECT_EQ(grid.status, -1);
  EXPECT_FALSE(test_support::FileExists(dir / "busy.rst"));
  EXPECT_NE(out.find("busy.rdc"), std::string::npos) << out;

  // A full disk (no file may grow past a few bytes), for the image and then
  // for the documentation: the earlier pair stays whole, nothing is left over.
  TempFolder fullDir;
  // The grid still carries -1 from the failures above, so the 0 asserted next also shows that an
  // old failure neither blocks a later write nor sticks.
  WriterstI2(grid, fullDir / "full");
  ASSERT_EQ(grid.status, 0);
  const std::string image = ReadFile(fullDir / "full.rst"), doc = ReadFile(fullDir / "full.rdc");
  // Makes the new image differ from the earlier one; otherwise a rewrite that wrongly went through
  // could not be told from one that left the file alone.
  grid.cell(1, 1) = 99;
  // The image takes 24 bytes: a limit of 8 stops it, while 40 lets it through and stops the longer
  // documentation text.
  for (const rlim_t limit : {rlim_t{8}, rlim_t{40}}) {
    {
      // Scoped to the write alone, so that the checks after the block run without the limit.
      testing_support::FileSizeLimit full(limit);
      WriterstI2(grid, fullDir / "full");
    }
    EXPECT_EQ(grid.status, -1) << limit;
    EXPECT_EQ(ReadFile(fullDir / "full.rst"), image) << limit;
    EXPECT_EQ(ReadFile(fullDir / "full.rdc"), doc) << limit;
    // The listing can be exact because this folder is separate from `dir`, which already holds the
    // busy.rdc folder. A forgotten temporary file would appear here.
    EXPECT_EQ(testing_support::FileNamesIn(fullDir.path()),
              (std::vector<std::string>{"full.rdc", "full.rst"}))
        << limit;
  }

  I2Grid_type empty;
  Printed([&] { WriterstI2(empty, dir / "empty"); });
  EXPECT_EQ(empty.status, -1);
  EXPECT_FALSE(test_support::FileExists(dir / "empty.rst"));
}

}  // namespace
}  // namespace stormreach
