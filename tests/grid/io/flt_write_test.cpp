/*
 * Writes small grids of each element type as a body of four-byte reals plus a text header, then
 * reads the files back from the test folder. The cell values are picked so that order, rounding
 * and overflow show in the result. The other tests cover what must survive a failed write: status
 * is -1, an earlier body and header stay as they were, and no partial file remains. Printed
 * messages are checked by capturing stdout around the call.
 */
#include "grid/io/flt_write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "foundation/scratch.h"
#include "grid/grid.h"
#include "grid/row_access.h"
#include "raster_test_support.h"

namespace stormreach {
namespace {

using testing_support::FillGrid;
using testing_support::PlainHeader;
using testing_support::ReadBody;
using testing_support::FileNamesIn;
using testing_support::FileSizeLimit;
using testing_support::ReadText;

// Adds nothing to the shared fixture but its own suite name.
class FltWriteTest : public testing_support::RasterFolderTest {};

TEST_F(FltWriteTest, BodyIsTopRowFirstLeastSignificantByteFirst) {
  R4Grid_type grid;
  // Each value spells its position, 10 * row + column, so 12 is row 1, column 2 and a swapped row
  // or column would show at once.
  FillGrid(grid, 3, 2, 0.0, 0.0, 1.0, [](int c, int r) { return 10 * r + c; });
  WritefltR4(grid, Path("out.flt"));
  ASSERT_EQ(grid.status, 0);
  // The writer appends .flt even to a name that already ends in it, and the header likewise
  // becomes out.flt.hdr.
  const std::string bytes = ReadText(Path("out.flt.flt"));
  ASSERT_EQ(bytes.size(), 24u);
  const float first = 11.0f;  // 0x41300000
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x00);
  EXPECT_EQ(static_cast<unsigned char>(bytes[3]), 0x41);
  float value = 0;
  // Copies the bytes in the host's own order, so the comparison with 11 presumes a little-endian
  // host; the two byte checks above do not.
  std::memcpy(&value, bytes.data(), 4);
  EXPECT_EQ(value, first);
  EXPECT_EQ(ReadBody<float>(Path("out.flt.flt")), (std::vector<float>{11, 12, 13, 21, 22, 23}));
  EXPECT_TRUE(std::filesystem::exists(Path("out.flt.hdr")));
}

TEST_F(FltWriteTest, EveryGridTypeIsWrittenAsFourByteReals) {
  I4Grid_type i4;
  // 16777217 is 2^24 + 1, the first whole number a four-byte real cannot hold. It lies midway
  // between two neighbours and rounds to the even one, 16777216.
  FillGrid(i4, 2, 1, 0.0, 0.0, 1.0, [](int c, int) { return c == 1 ? 16777217 : -16777217; });
  WritefltI4(i4, Path("i4"));
  EXPECT_EQ(ReadBody<float>(Path("i4.flt")), (std::vector<float>{16777216.0f, -16777216.0f}));

  R8Grid_type r8;
  // 1e39 is beyond the largest four-byte real, about 3.4e38, and must come out as infinity with
  // its sign kept; 0.1 is rounded to the nearest one.
  FillGrid(r8, 3, 1, 0.0, 0.0, 1.0,
           [](int c, int) { return c == 1 ? 1e39 : c == 2 ? -1e39 : 0.1; });
  WritefltR8(r8, Path("r8"));
  EXPECT_EQ(ReadBody<float>(Path("r8.flt")),
            (std::vector<float>{INFINITY, -INFINITY, 0.1f}));

  I1Grid_type i1;
  FillGrid(i1, 2, 1, 0.0, 0.0, 1.0, [](int c, int) { return c == 1 ? -128 : 127; });
  WritefltI1(i1, Path("i1"));
  EXPECT_EQ(ReadBody<float>(Path("i1.flt")), (std::vector<float>{-128.0f, 127.0f}));
  // The one-byte grid has nodata 0 instead of the -9999 of other grids, and the header must carry
  // it.
  EXPECT_NE(ReadText(Path("i1.hdr")).find(" NODATA_VALUE    0\n"), std::string::npos);

  I2Grid_type i2;
  FillGrid(i2, 1, 2, 0.0, 0.0, 1.0, [](int, int r) { return r == 1 ? -32768 : 32767; });
  WritefltI2(i2, Path("i2"));
  EXPECT_EQ(ReadBody<float>(Path("i2.flt")), (std::vector<float>{-32768.0f, 32767.0f}));

  I8Grid_type i8;
  // 2^40 needs far more than 24 bits but is a power of two, so it converts exactly.
  FillGrid(i8, 1, 1, 0.0, 0.0, 1.0, [](int, int) { return int64_t{1} << 40; });
  Writeflt(i8, Path("i8"));
  EXPECT_EQ(i8.status, 0);
  EXPECT_EQ(ReadBody<float>(Path("i8.flt")), (std::vector<float>{1099511627776.0f}));
  // The header names the type of the body, not of the grid in memory.
  for (const char* name : {"i4", "r8", "i2", "i8"}) {
    EXPECT_NE(ReadText(Path(std::string(name) + ".hdr")).find(" #_FILE_TYPE R4\n"),
              std::string::npos);
  }
}

TEST_F(FltWriteTest, GridWithoutValuesIsRefusedAndNoFileTouched) {
  // A file under the target name shows whether a refused write opened or replaced it.
  testing_support::WriteText(Path("old.flt"), "keep");
  R4Grid_type r4;
  ::testing::internal::CaptureStdout();
  WritefltR4(r4, Path("old"));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(r4.status, -1);
  EXPECT_NE(out.find("WritefltR4 in Grid_Modul"), std::string::npos);
  EXPECT_NE(out.find("Grid does not exist"), std::string::npos);
  EXPECT_EQ(ReadText(Path("old.flt")), "keep");

  I1Grid_type i1;
  ::testing::internal::CaptureStdout();
  WritefltI1(i1, Path("old"));
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(i1.status, -1);
  // Unlike WritefltR4, the one-byte writer refuses without a message, so status is the only sign.
  EXPECT_EQ(out, "");
  EXPECT_EQ(ReadText(Path("old.flt")), "keep");
}

TEST_F(FltWriteTest, GridOnDiskIsWrittenFromItsScratchFileAndStaysInRowAccess) {
  // The scratch location is set up before FillGrid, whose last argument asks for a grid on disk.
  int32_t status = 0;
  OpenBinaryScratchFile(status, {.scratchPath = folder_.path() + "/"});
  ASSERT_EQ(status, 0);
  ::testing::internal::CaptureStdout();
  R8Grid_type grid;
  FillGrid(grid, 2, 2, 0.0, 0.0, 1.0, [](int c, int r) { return c + 0.25 * r; }, true);
  // Starts the write from cell access, so that the row access found afterwards is the writer's
  // doing.
  grid.SetCellAccess();
  ASSERT_TRUE(grid.cellAccess());
  WritefltR8(grid, Path("disk"));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(grid.status, 0);
  EXPECT_TRUE(grid.rowAccess());
  EXPECT_FALSE(grid.cellAccess());
  EXPECT_EQ(ReadBody<float>(Path("disk.flt")), (std::vector<float>{1.25f, 2.25f, 1.5f, 2.5f}));
  DestroyGrid(grid);
  ForgetScratchPath();
}

TEST_F(FltWriteTest, FailedFilesAreReportedWithStatusMinusOne) {
  R4Grid_type grid;
  // Four cells of 1, told apart below from the larger grid's cells of 2.
  FillGrid(grid, 2, 2, 0.0, 0.0, 1.0, [](int, int) { return 1.0f; });

  // Body cannot be created.
  ::testing::internal::CaptureStdout();
  // The folder "missing" does not exist, so the body cannot be opened.
  WritefltR4(grid, Path("missing/out"));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(grid.status, -1);
  EXPECT_NE(out.find("File could not be opened for write-access"), std::string::npos);
  EXPECT_NE(out.find("Error code: "), std::string::npos);

  // A full disk, for the body and then for the header: the earlier result
  // stays whole and no partial file is left.
  WritefltR4(grid, Path("full"));
  ASSERT_EQ(grid.status, 0);
  const std::string earlierHeader = ReadText(Path("full.hdr"));
  R4Grid_type larger;
  FillGrid(larger, 3, 2, 0.0, 0.0, 1.0, [](int, int) { return 2.0f; });
  // The new body takes 3 * 2 * 4 = 24 bytes. A limit of 8 stops it part way; a limit of 40 lets it
  // through and stops the longer header, when a finished new body must still not replace the old
  // one.
  for (const rlim_t limit : {rlim_t{8}, rlim_t{40}}) {
    {
      // Lives only in this block, so the limit is gone before the results are read.
      FileSizeLimit full(limit);
      WritefltR4(larger, Path("full"));
    }
    EXPECT_EQ(larger.status, -1) << limit;
    EXPECT_EQ(ReadBody<float>(Path("full.flt")), std::vector<float>(4, 1.0f)) << limit;
    EXPECT_EQ(ReadText(Path("full.hdr")), earlierHeader) << limit;
    EXPECT_EQ(FileNamesIn(Path("")), (std::vector<std::string>{"full.flt", "full.hdr"})) << limit;
  }

  // Header cannot be put in place: the write fails, no body without it.
  std::filesystem::create_directory(Path("nohdr.hdr"));
  ::testing::internal::CaptureStdout();
  WritefltR4(grid, Path("nohdr"));
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(grid.status, -1);
  EXPECT_NE(out.find("FILE: " + Path("nohdr.hdr")), std::string::npos) << out;
  EXPECT_NE(out.find("writeHeader failed"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(Path("nohdr.flt")));
  for (const std::string& name : FileNamesIn(Path(""))) EXPECT_EQ(name.find(".part"), std::string::npos);
}

TEST_F(FltWriteTest, WriteGridfltDispatchesOnTheGridClass) {
  I4Grid_type grid;
  FillGrid(grid, 1, 1, 0.0, 0.0, 1.0, [](int, int) { return 3; });
  ErrorRecord record;
  WriteGridflt(grid, Path("any"), record);
  EXPECT_EQ(grid.status, 0);
  EXPECT_EQ(ReadBody<float>(Path("any.flt")), std::vector<float>{3.0f});

  PlainHeader plain;
  // The header has valid dimensions, which leaves the missing element type as the reason for the
  // refusal.
  plain.SetGridHeader(1, 1, 0, 0, {.cellsize = 1});
  ::testing::internal::CaptureStdout();
  WriteGridflt(plain, Path("plain"), record);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(plain.status, -1);
  EXPECT_NE(out.find("WriteGridflt in Grid_Modul"), std::string::npos);
  EXPECT_NE(out.find("Unrecognized grid type"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Path("plain.flt")));
}

}  // namespace
}  // namespace stormreach
