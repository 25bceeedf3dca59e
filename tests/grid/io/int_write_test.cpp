/*
 * Checks the writers of integer rasters, a binary .int body with a text .hdr beside it. WriteIntI4
 * and WriteIntI8 each serve one grid type and report through the grid's status, while WriteGridInt
 * takes different grid types and is also handed an ErrorRecord. The tests fill small grids by a
 * formula of column and row, write them, and compare body values and header text, or read them
 * back with ReadGrid and ReadHeader. The last two tests cover refusals and failed writes, where
 * the status must be -1 and no partial or altered raster may be left.
 */
#include "grid/io/int_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "grid/io/raster_header.h"
#include "grid/io/raster_read.h"
#include "grid/row_access.h"
#include "grid/io/raster_test_files.h"
#include "raster_test_support.h"

namespace stormreach {
namespace {

using testing_support::FillGrid;
using testing_support::PlainHeader;
using testing_support::ReadBody;
using testing_support::FileNamesIn;
using testing_support::FileSizeLimit;
using testing_support::ReadText;

class IntWriteTest : public testing_support::RasterFolderTest {};

TEST_F(IntWriteTest, WriteIntI8WritesItsBodyAndHeaderLayout) {
  I8Grid_type grid;
  // The formula gets column and row counted from 1. Multiplying the row by 2^40 puts it beyond 32
  // bits, so a body narrowed to 4 bytes would lose it and keep only the column. The shift needs
  // the 64-bit operand, as a plain 32-bit int cannot be shifted by 40.
  FillGrid(grid, 2, 2, 500000.0, 10.0, 5.0, [](int c, int r) { return (int64_t{1} << 40) * r + c; });
  WriteIntI8(grid, Path("i8"));
  ASSERT_EQ(grid.status, 0);
  EXPECT_EQ(ReadBody<int64_t>(Path("i8.int")),
            (std::vector<int64_t>{(int64_t{1} << 40) + 1, (int64_t{1} << 40) + 2,
                                  (int64_t{2} << 40) + 1, (int64_t{2} << 40) + 2}));
  // Compared as a whole because spacing, key order and the blank lines at the end are part of the
  // layout. It differs from the WriteGridInt header for 4-byte cells below, which has no BITDEPTH
  // line and prints nodata without a decimal.
  EXPECT_EQ(ReadText(Path("i8.hdr")),
            "NCOLS        2\n"
            "NROWS        2\n"
            "XLLCORNER    500000.00000\n"
            "YLLCORNER        10.00000\n"
            "CELLSIZE         5.00000\n"
            "NODATA_VALUE  -9999.0\n"
            "BYTEORDER     LSBFIRST\n"
            "FILETYPE I8\n"
            "BITDEPTH 64\n" "NBITS 64\n" "PIXELTYPE SIGNEDINT\n"
            "\n"
            "\n");
}

TEST_F(IntWriteTest, WriteGridIntWritesTheGridsOwnWidth) {
  I1Grid_type i1;
  // Gives -2 and -1 in row 1, then -5 and -4 in row 2: negative values that fit one byte, read
  // back at one byte a cell.
  FillGrid(i1, 2, 2, 0.0, 0.0, 1.0, [](int c, int r) { return c - 3 * r; });
  ErrorRecord record;
  WriteGridInt(i1, Path("i1"), record);
  EXPECT_EQ(ReadBody<int8_t>(Path("i1.int")), (std::vector<int8_t>{-2, -1, -5, -4}));

  I4Grid_type i4;
  FillGrid(i4, 1, 1, 0.0, 0.0, 1.0, [](int, int) { return 7; });
  WriteGridInt(i4, Path("i4"), record);
  EXPECT_EQ(ReadText(Path("i4.hdr")),
            "NCOLS        1\n"
            "NROWS        1\n"
            "XLLCORNER         0.00000\n"
            "YLLCORNER         0.00000\n"
            "CELLSIZE         1.00000\n"
            "NODATA_VALUE        -9999\n"
            "BYTEORDER     LSBFIRST\n"
            "FILETYPE  INT\n" "NBITS 32\n" "PIXELTYPE SIGNEDINT\n"
            "\n"
            "\n");
  // The optional last argument takes the place of the grid's nodata in the header. For this
  // integer grid it is cut toward zero, so -9.7 becomes -9 and not -10, right-aligned in the same
  // 13 characters as -9999 above.
  WriteGridInt(i4, Path("i4"), record, -9.7f);
  EXPECT_NE(ReadText(Path("i4.hdr")).find("NODATA_VALUE           -9\n"), std::string::npos);
}

TEST_F(IntWriteTest, FeetAndUnequalCells) {
  I4Grid_type grid;
  // Unequal cells are reported but still written by both functions. WriteIntI4 gives the mean of
  // the two sides: (10 + 20) / 2 = 15 m, which is 49.2126 feet.
  CreateGrid(grid, {.ncols = 1, .nrows = 1, .x0 = 0.3048, .y0 = 0.0, .dx = 10.0, .dy = 20.0});
  grid.fromFeet = true;
  ::testing::internal::CaptureStdout();
  WriteIntI4(grid, Path("feet"));
  ErrorRecord record;
  WriteGridInt(grid, Path("metres"), record);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("WriteIntI4 cannot properly write raster with unequal cell dimensions"),
            std::string::npos);
  EXPECT_NE(out.find("WriteGridInt cannot write raster with unequal pixel dimensions"),
            std::string::npos);
  // Feet take the decimals they need to read back, wider than the field.
  EXPECT_NE(ReadText(Path("feet.hdr")).find("XLLCORNER 1.0000000076293947\n"), std::string::npos);
  EXPECT_NE(ReadText(Path("feet.hdr")).find("CELLSIZE 49.21259880065918\n"), std::string::npos);
  EXPECT_NE(ReadText(Path("feet.hdr")).find("BIT DEPTH 32\n"), std::string::npos);
  // WriteGridInt does not convert: with fromFeet set, the header still holds the metres of the
  // grid.
  EXPECT_NE(ReadText(Path("metres.hdr")).find("XLLCORNER         0.30480\n"), std::string::npos);
  // The conversion to feet must work on copies; a changed corner here would spoil each later use
  // of the grid.
  EXPECT_EQ(grid.x0, 0.3048);
}

TEST_F(IntWriteTest, BodiesReadBackThroughTheirSize) {
  I4Grid_type i4;
  FillGrid(i4, 3, 2, 1e9, -5.0, 2.0, [](int c, int r) { return c * 100 + r; });
  WriteIntI4(i4, Path("four"));
  I8Grid_type back;
  // Reads 4-byte cells into an 8-byte grid, so the values are widened on the way in. Row 2 is 100
  // * c + 2, giving 102, 202 and 302.
  ReadGrid(back, Path("four"));
  ASSERT_EQ(back.status, 0);
  EXPECT_EQ(back.x0, 1e9);  // too wide for its field, written in full
  EXPECT_EQ(back.y0, -5.0);
  std::vector<int64_t> row(3);
  ExtractRowInto<int64_t>(back, 2, row, 0);
  EXPECT_EQ(row, (std::vector<int64_t>{102, 202, 302}));

  Grid_header header;
  ReadHeader(header, Path("four"));
  // Neither the file type nor the bit depth is filled from a WriteIntI4 header, so these two
  // fields cannot tell the reader the cell width. The body can: 24 bytes for 3 x 2 cells make 4
  // bytes each.
  EXPECT_EQ(header.fileType, "  ");
  EXPECT_EQ(header.bitDepth, 0);

  I2Grid_type i2;
  FillGrid(i2, 1, 1, 0.0, 0.0, 1.0, [](int, int) { return 1; });
  ErrorRecord record;
  WriteGridInt(i2, Path("two"), record);
  I4Grid_type refused;
  ::testing::internal::CaptureStdout();
  // Two bytes for a single cell is a width that can be written but is refused when read into a
  // 4-byte grid.
  ReadGrid(refused, Path("two"));
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Unknown bit depth"), std::string::npos);
}

TEST_F(IntWriteTest, RefusalsAndFailures) {
  ErrorRecord record;
  R4Grid_type real;
  FillGrid(real, 1, 1, 0.0, 0.0, 1.0, [](int, int) { return 1.0f; });
  PlainHeader plain;
  I4Grid_type empty;
  I4Grid_type grid;
  FillGrid(grid, 1, 1, 0.0, 0.0, 1.0, [](int, int) { return 1; });

  ::testing::internal::CaptureStdout();
  // All four calls run under one capture and must fail. The checks search for each message on its
  // own, so they do not depend on the order of the reports.
  WriteGridInt(real, Path("r"), record);
  WriteGridInt(plain, Path("p"), record);
  WriteIntI4(empty, Path("e"));
  const int32_t emptyStatus = empty.status;
  WriteIntI4(grid, Path("missing/x"));
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_NE(out.find("WriteGridInt requires integer grid type"), std::string::npos);
  EXPECT_NE(out.find("Grid type not defined"), std::string::npos);
  // The type is refused before a body file is created.
  EXPECT_FALSE(std::filesystem::exists(Path("r.int")));
  EXPECT_NE(out.find("Grid does not exist"), std::string::npos);
  EXPECT_EQ(emptyStatus, -1);
  EXPECT_EQ(grid.status, -1);
  EXPECT_NE(out.find("File could not be opened for write-access"), std::string::npos);

  // A full disk leaves no partial file and no header.
  {
    // The single 4-byte cell does not fit into 2 bytes, so the body itself fails and no header may
    // follow.
    FileSizeLimit full(2);
    WriteIntI4(grid, Path("full"));
  }
  EXPECT_EQ(grid.status, -1);
  EXPECT_FALSE(std::filesystem::exists(Path("full.int")));
  EXPECT_FALSE(std::filesystem::exists(Path("full.hdr")));
  // A body left behind under a temporary .part name would count as a partial file too.
  for (const std::string& name : FileNamesIn(Path(""))) EXPECT_EQ(name.find(".part"), std::string::npos);
}

// Every refusal and failure of WriteGridInt, on a grid whose status was 0:
// the report is printed (and the record emptied), so the status is all a
// caller has to see it by; it is -1 after each, and the earlier raster at
// the name stays as it was.
TEST_F(IntWriteTest, EveryWriteGridIntRefusalSetsTheStatus) {
  // Taking the base type lets one helper serve the different grids and the bare header. The status
  // is cleared first, so a -1 can only come from this call. The check is EXPECT because a fatal
  // assertion cannot be used in a function that returns a value.
  const auto write = [](Grid_header& grid, const std::string& base) {
    grid.status = 0;
    ErrorRecord record;
    WriteGridInt(grid, base, record);
    EXPECT_FALSE(ErrorPresent(record)) << "printed and emptied";
    return grid.status;
  };
  // A 2 x 2 grid of 2-byte integers, changed by `adjust`, written to `base`.
  const auto writeI2 = [&](const std::string& base, const std::function<void(I2Grid_type&)>& adjust) {
    I2Grid_type grid;
    FillGrid(grid, 2, 2, 0.0, 0.0, 1.0, [](int c, int r) { return static_cast<int16_t>(c * r); });
    // Runs after the filling, so a case can spoil a field of an otherwise valid grid just before
    // the write.
    adjust(grid);
    return write(grid, base);
  };
  const auto unchanged = [](I2Grid_type&) {};
  // A folder where the write would put the file with this extension.
  const auto folderAt = [](const std::string& base, const char* extension) {
    // The test loop has already put an earlier file at this name, and a folder cannot be created
    // over a file.
    std::filesystem::remove(base + extension);
    std::filesystem::create_directory(base + extension);
  };
  // One way to fail: `run` does the write at the given base and returns the status, and `printed`
  // is text that must occur in the report.
  struct Case {
    const char* name;
    const char* printed;
    std::function<int32_t(const std::string& base)> run;
  };
  const Case cases[] = {
      {"4-byte real grid", "WriteGridInt requires integer grid type",
       [&](const std::string& base) {
         R4Grid_type grid;
         FillGrid(grid, 1, 1, 0.0, 0.0, 1.0, [](int, int) { return 1.0f; });
         return write(grid, base);
       }},
      {"8-byte real grid", "Grid type not defined",
       [&](const std::string& base) {
         R8Grid_type grid;
         FillGrid(grid, 1, 1, 0.0, 0.0, 1.0, [](int, int) { return 1.0; });
         return write(grid, base);
       }},
      {"header of no grid type", "Grid type not defined",
       [&](const std::string& base) {
         PlainHeader plain;
         return write(plain, base);
       }},
      {"grid without values", "Grid does not exist",
       [&](const std::string& base) {
         I4Grid_type empty;
         return write(empty, base);
       }},
      {"cell size no header holds", "Cell size no header can hold",
       [&](const std::string& base) { return writeI2(base, [](I2Grid_type& grid) { grid.cellsize = 0.0; }); }},
      {"body in a missing folder", "File could not be opened for write-access",
       [&](const std::string&) { return writeI2(Path("missing/out"), unchanged); }},
      {"folder at the header", "FILE: " ,
       [&](const std::string& base) {
         // Only the header is blocked here; the body could be written. Since the earlier .int must
         // survive, the new body may not replace it before the header has succeeded.
         folderAt(base, ".hdr");
         return writeI2(base, unchanged);
       }},
      {"folder at the projection", "Error writing projection file for",
       [&](const std::string& base) {
         folderAt(base, ".prj");
         return writeI2(base, [](I2Grid_type& grid) {
           // Gives the projection file something to hold. The count is kept apart from the lines,
           // so both have to be set together.
           grid.prj.lines = {"PROJCS[\"x\"]"};
           grid.prj.numLines = 1;
         });
       }},
      // The size limit holds for the captured screen output too: the report
      // is cut, and only the status tells.
      {"full disk", "",
       [&](const std::string& base) {
         // The body is 4 cells of 2 bytes, 8 in all, against a limit of 2. The return value is
         // worked out before `full` is destroyed, so the whole write runs under the limit.
         FileSizeLimit full(2);
         return writeI2(base, unchanged);
       }},
  };
  for (const Case& c : cases) {
    const std::string base = Path(c.name);
    const std::vector<std::string> parts = {".int", ".hdr", ".prj"};
    // Each part gets its own text, written before the case runs, so a part that is overwritten,
    // emptied or removed shows up below.
    for (const std::string& part : parts) test_support::WriteFile(base + part, "earlier " + part);
    int32_t status = 0;
    const std::string out = test_support::Printed([&] { status = c.run(base); });
    EXPECT_EQ(status, -1) << c.name << "\n" << out;
    EXPECT_NE(out.find(c.printed), std::string::npos) << c.name << "\n" << out;
    for (const std::string& part : parts) {
      // A part the case itself turned into a folder has no text to compare; the other parts are
      // still checked.
      if (std::filesystem::is_directory(base + part)) continue;
      EXPECT_EQ(ReadText(base + part), "earlier " + part) << c.name << ": " << part;
    }
  }
  // A write that succeeds says so too.
  EXPECT_EQ(writeI2(Path("fine"), unchanged), 0);
}

}  // namespace
}  // namespace stormreach
