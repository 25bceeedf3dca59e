#include "grid/io/raster_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/scratch.h"
#include "grid/grid.h"
#include "grid/io/alternate_read.h"
#include "grid/io/flt_write.h"
#include "grid/row_access.h"
#include "raster_test_support.h"

namespace stormreach {
namespace {

using testing_support::FillGrid;
using testing_support::HeaderText;
using testing_support::PlainHeader;
using testing_support::WriteBody;
using testing_support::WriteText;

class RasterReadTest : public testing_support::RasterFolderTest {
 protected:
  // Every value of a grid, row 1 first.
  template <class T>
  static std::vector<T> Values(TypedGrid<T>& grid) {
    std::vector<T> all;
    std::vector<T> row(static_cast<size_t>(grid.ncols));
    for (int32_t r = 1; r <= grid.nrows; ++r) {
      ExtractRowInto<T>(grid, r, row, T{});
      all.insert(all.end(), row.begin(), row.end());
    }
    return all;
  }

  // A raster of ncols x nrows with a raw body of V and header lines `extra`.
  template <class V>
  void MakeRaster(const std::string& name, const std::string& ext, int32_t ncols, int32_t nrows,
                  const std::vector<V>& body, const std::string& extra = "") {
    WriteText(Path(name + ".hdr"), HeaderText(ncols, nrows, 100, 200, 5, extra));
    WriteBody(Path(name + ext), body);
  }

  template <class G>
  std::string ReadCapturing(G& grid, const std::string& name, const ReadGridOptions& options = {}) {
    ::testing::internal::CaptureStdout();
    ReadGrid(grid, name, options);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(RasterReadTest, WrittenRasterReadsBackWithTheGridsOwnNodata) {
  R4Grid_type source;
  FillGrid(source, 3, 2, 500000.0, 4000000.0, 10.0, [](int c, int r) { return c * 0.5f - r; });
  WritefltR4(source, Path("dem"));
  ASSERT_EQ(source.status, 0);
  WriteText(Path("dem.hdr"), testing_support::ReadText(Path("dem.hdr")) + " NODATA 0\n");

  R4Grid_type grid;
  grid.nodata = -32768.0f;  // a caller's choice for a foreign DEM
  grid.units = 'f';
  ReadGrid(grid, "  " + Path("dem.FLT") + "  ");
  ASSERT_EQ(grid.status, 0);
  EXPECT_EQ(grid.ncols, 3);
  EXPECT_EQ(grid.nrows, 2);
  EXPECT_EQ(grid.x0, 500000.0);
  EXPECT_EQ(grid.ymax, 4000010.0);
  EXPECT_EQ(grid.dx, 10.0);
  EXPECT_EQ(grid.nodata, -32768.0f);
  EXPECT_EQ(grid.units, 'f');
  EXPECT_FALSE(grid.onDisk);
  EXPECT_EQ(Values(grid), (std::vector<float>{-0.5f, 0.0f, 0.5f, -1.5f, -1.0f, -0.5f}));

  R8Grid_type wide;
  ReadGrid(wide, Path("dem"));
  ASSERT_EQ(wide.status, 0);
  EXPECT_EQ(Values(wide), (std::vector<double>{-0.5, 0.0, 0.5, -1.5, -1.0, -0.5}));
}

// Values that do not fit in the memory allowed go to a scratch file, for the
// readers as for CreateGrid (the same storage decision), and read back whole.
TEST_F(RasterReadTest, ReadersMoveToDiskWhenMemoryIsShort) {
  int32_t status = 0;
  OpenBinaryScratchFile(status, {.scratchPath = folder_.path() + "/"});
  ASSERT_EQ(status, 0);
  MakeRaster<float>("r", ".flt", 2, 3, {1, 2, 3, 4, 5, 6});
  SetGridMemoryLimit(8);

  R4Grid_type read;
  const std::string out = ReadCapturing(read, Path("r"));
  ASSERT_EQ(read.status, 0);
  EXPECT_NE(out.find("ReadGrid: unable to allocate memory for grid; using scratch space"),
            std::string::npos);
  EXPECT_TRUE(read.onDisk);
  EXPECT_EQ(Values(read), (std::vector<float>{1, 2, 3, 4, 5, 6}));

  R4Grid_type opened = OpenR4Grid(Path("r"));
  ASSERT_EQ(opened.status, 0);
  EXPECT_TRUE(opened.onDisk);
  EXPECT_NE(opened.scratchFile(), read.scratchFile());
  EXPECT_EQ(Values(opened), (std::vector<float>{1, 2, 3, 4, 5, 6}));

  SetGridMemoryLimit();
  DestroyGrid(read);
  DestroyGrid(opened);
  ForgetScratchPath();
}

TEST_F(RasterReadTest, OnDiskReadAnnouncesItsScratchFile) {
  int32_t status = 0;
  OpenBinaryScratchFile(status, {.scratchPath = folder_.path() + "/"});
  ASSERT_EQ(status, 0);
  MakeRaster<float>("r", ".flt", 2, 2, {1, 2, 3, 4});

  R4Grid_type rows;
  std::string out = ReadCapturing(rows, Path("r"), {.onDisk = true});
  ASSERT_EQ(rows.status, 0);
  EXPECT_NE(out.find("ReadGrid: created scratch file: " + rows.scratchFile()), std::string::npos);
  EXPECT_NE(out.find("  For file: " + Path("r")), std::string::npos);
  EXPECT_NE(out.find("  RowAccess"), std::string::npos);
  EXPECT_NE(out.find("  Unit: "), std::string::npos);
  EXPECT_TRUE(rows.onDisk);
  EXPECT_TRUE(rows.rowAccess());
  EXPECT_EQ(Values(rows), (std::vector<float>{1, 2, 3, 4}));

  I8Grid_type cells;
  out = ReadCapturing(cells, Path("r"), {.onDisk = true, .cellAccess = true});
  ASSERT_EQ(cells.status, 0);
  EXPECT_NE(out.find("  CellAccess"), std::string::npos);
  EXPECT_TRUE(cells.cellAccess());
  EXPECT_FALSE(cells.rowAccess());
  EXPECT_EQ(Values(cells), (std::vector<int64_t>{1, 2, 3, 4}));
  DestroyGrid(rows);
  DestroyGrid(cells);
  ForgetScratchPath();
}

TEST_F(RasterReadTest, BodyValuesConvertToTheGridType) {
  MakeRaster<float>("r4", ".int", 4, 1, {-2.7f, 2.7f, -9999.0f, 3e9f}, "#_FILE_TYPE R4\n");
  MakeRaster<double>("r8", ".flt", 2, 1, {1e300, -1.25});
  MakeRaster<int64_t>("i8", ".int", 2, 1, {(int64_t{1} << 32) + 5, -7});
  MakeRaster<int32_t>("i4", ".int", 2, 1, {16777217, -3});
  MakeRaster<int16_t>("i2", ".int", 2, 1, {-300, 300}, "\"# FILE TYPE\" IN\n#_BIT_DEPTH 16\n");

  I4Grid_type i4;
  ReadGrid(i4, Path("r4"));  // reals truncate toward zero, beyond the range saturate
  EXPECT_EQ(Values(i4), (std::vector<int32_t>{-2, 2, -9999, 2147483647}));
  ReadGrid(i4, Path("i8"));  // low 32 bits
  EXPECT_EQ(Values(i4), (std::vector<int32_t>{5, -7}));
  ReadGrid(i4, Path("i2"));
  EXPECT_EQ(Values(i4), (std::vector<int32_t>{-300, 300}));

  I8Grid_type i8;
  ReadGrid(i8, Path("i4"));
  EXPECT_EQ(Values(i8), (std::vector<int64_t>{16777217, -3}));

  // Real grids from integer bodies convert by value.
  R4Grid_type r4;
  ReadGrid(r4, Path("r8"));
  EXPECT_EQ(Values(r4), (std::vector<float>{INFINITY, -1.25f}));
  WriteText(Path("i4.flt"), "");  // keep only the .int body as a real raster body
  std::filesystem::copy_file(Path("i4.int"), Path("i4b.flt"));
  WriteText(Path("i4b.hdr"), HeaderText(2, 1, 0, 0, 1, "#_FILE_TYPE I4\n#_BIT_DEPTH 32\n"));
  ReadGrid(r4, Path("i4b"));
  ASSERT_EQ(r4.status, 0);
  EXPECT_EQ(Values(r4), (std::vector<float>{16777216.0f, -3.0f}));
  R8Grid_type r8;
  ReadGrid(r8, Path("i4b"));
  EXPECT_EQ(Values(r8), (std::vector<double>{16777217.0, -3.0}));
}

// The bytes of each value in the given order (the test hosts are little-endian).
template <class V>
std::string BodyInOrder(const std::vector<V>& values, bool bigEndian) {
  std::string bytes = test_support::LittleEndianBytes(values);
  if (bigEndian) {
    for (size_t at = 0; at < bytes.size(); at += sizeof(V)) {
      std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + sizeof(V)));
    }
  }
  return bytes;
}

// A header's byte-order line decides how the body is read, in every element
// type and on every path of the reader (straight into the grid, converted,
// into a scratch file, through the alternate reader); a byte order it does
// not know is refused, naming the line, instead of guessed.
TEST_F(RasterReadTest, ByteOrderLinesChooseHowTheBodyIsRead) {
  struct Order {
    const char* line;
    bool big;
  };
  const Order orders[] = {
      {"", false},
      {"byteorder     LSBFIRST\n", false},
      {"BYTEORDER      I\n", false},
      {"byteorder     MSBFIRST\n", true},
      {"BYTEORDER      M\n", true},
      {"ByteOrder msbfirst\n", true},
  };
  const std::vector<float> r4 = {1.5f, -2.25f, 3e9f, -9999.0f};
  const std::vector<double> r8 = {1e300, -1.25};
  const std::vector<int16_t> i2 = {-300, 258};
  int32_t status = 0;
  OpenBinaryScratchFile(status, {.scratchPath = folder_.path() + "/"});
  ASSERT_EQ(status, 0);
  for (const Order& o : orders) {
    SCOPED_TRACE(o.line);
    WriteText(Path("r4.hdr"), HeaderText(2, 2, 100, 200, 5, o.line));
    test_support::WriteFile(Path("r4.flt"), BodyInOrder(r4, o.big));
    WriteText(Path("r8.hdr"), HeaderText(2, 1, 100, 200, 5, o.line));
    test_support::WriteFile(Path("r8.flt"), BodyInOrder(r8, o.big));
    WriteText(Path("i2.hdr"), HeaderText(2, 1, 100, 200, 5, "#_BIT_DEPTH 16\n" + std::string(o.line)));
    test_support::WriteFile(Path("i2.int"), BodyInOrder(i2, o.big));

    R4Grid_type straight, onDisk, narrowed;
    ReadGrid(straight, Path("r4"));
    EXPECT_EQ(Values(straight), r4);
    ReadCapturing(onDisk, Path("r4"), {.onDisk = true});
    EXPECT_EQ(Values(onDisk), r4);
    DestroyGrid(onDisk);
    ReadGrid(narrowed, Path("r8"));
    EXPECT_EQ(Values(narrowed), (std::vector<float>{INFINITY, -1.25f}));
    I4Grid_type widened;
    ReadGrid(widened, Path("i2"));
    EXPECT_EQ(Values(widened), (std::vector<int32_t>{-300, 258}));
    R4Grid_type alternate = OpenR4Grid(Path("r4"));
    ASSERT_EQ(alternate.status, 0);
    EXPECT_EQ(Values(alternate), r4);
  }

  WriteText(Path("r4.hdr"), HeaderText(2, 2, 100, 200, 5, "byteorder VAX\n"));
  R4Grid_type refused;
  const std::string out = ReadCapturing(refused, Path("r4"));
  EXPECT_EQ(refused.status, -1);
  EXPECT_NE(out.find(" FILE: " + Path("r4.hdr") + "\n Unknown byte order: byteorder VAX\n"),
            std::string::npos)
      << out;
  ::testing::internal::CaptureStdout();
  R4Grid_type alternate = OpenR4Grid(Path("r4"));
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Unknown byte order: byteorder VAX"),
            std::string::npos);
  EXPECT_EQ(alternate.status, -1);
}

// A header value is one number or one known word, read whole: "cellsize
// 10,5" taken as 10 would misplace every cell, and "byteorder MSBFIRST junk"
// or a second, different byte order would read the body in a guessed order.
// Such a header is refused, naming its line (a decimal comma with a hint);
// numbers in any notation, trailing blanks, CRLF line ends and a byte order
// given twice alike are read as before.
TEST_F(RasterReadTest, HeaderValuesAreReadWholeOrRefusedByTheirLine) {
  struct Case {
    const char* lines;  // after the columns, rows, corner and nodata
    double cellsize;    // read; 0: refused
    bool big = false;   // the body's byte order
    std::vector<std::string> report{};
  };
  const Case cases[] = {
      {"cellsize 10.5\n", 10.5},
      {"cellsize 1e1\n", 10.0},
      {"cellsize 10.5   \t\n", 10.5},
      {"cellsize 10.5,\n", 10.5},
      {"cellsize 10.5\r\nbyteorder LSBFIRST\r\n", 10.5},
      {"cellsize 10\nbyteorder LSBFIRST  \n", 10.0},
      {"cellsize 10\nbyteorder MSBFIRST\nBYTEORDER     MSBFIRST\r\n", 10.0, true},
      {"cellsize 10\nbyteorder LSBFIRST\nbyteorder I\n", 10.0},
      {"cellsize 10,5\n", 0, false,
       {"Error reading CELLSIZE in " + Path("r.hdr") + "\n Line: cellsize 10,5\n",
        "A decimal comma? Numbers take a decimal point: 10.5\n"}},
      {"cellsize 10 5\n", 0, false, {"Error reading CELLSIZE in ", "Line: cellsize 10 5\n"}},
      {"cellsize 10\nxllcorner -500000,25\n", 0, false,
       {"Error reading XLLCORNER in ", "Line: xllcorner -500000,25\n", "point: -500000.25\n"}},
      {"cellsize 10\nNODATA_VALUE -9999 0\n", 0, false,
       {"Error reading NODATA in ", "Line: NODATA_VALUE -9999 0\n"}},
      {"cellsize\n10 5\n", 0, false, {"Error reading CELLSIZE in ", "Line: cellsize 10 5\n"}},
      {"cellsize 10\nbyteorder MSBFIRST junk\n", 0, true,
       {" FILE: " + Path("r.hdr") + "\n Unknown byte order: byteorder MSBFIRST junk\n"}},
      {"cellsize 10\nbyteorder LSBFIRST\nbyteorder MSBFIRST\n", 0, false,
       {"Two different byte orders: byteorder LSBFIRST\n and: byteorder MSBFIRST\n"}},
      {"cellsize 10\nbyteorder M\nbyteorder I\r\n", 0, true,
       {"Two different byte orders: byteorder M\n and: byteorder I\n"}},
  };
  const std::vector<float> values = {1.5f, -2.25f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    WriteText(Path("r.hdr"), std::string("ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\nNODATA_value -9999\n") +
                                 c.lines);
    test_support::WriteFile(Path("r.flt"), BodyInOrder(values, c.big));
    R4Grid_type grid;
    const std::string out = ReadCapturing(grid, Path("r"));
    if (c.cellsize == 0) {
      EXPECT_EQ(grid.status, -1);
      for (const std::string& text : c.report) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
      if (c.report.size() == 2 && c.report[1].find("decimal") == std::string::npos) {
        EXPECT_EQ(out.find("decimal"), std::string::npos) << out;
      }
      continue;
    }
    ASSERT_EQ(grid.status, 0) << out;
    EXPECT_EQ(grid.cellsize, c.cellsize);
    EXPECT_EQ(Values(grid), values);
  }
}

TEST_F(RasterReadTest, ElementTypeSelectionFailures) {
  struct Case {
    const char* extra;
    int bytesPerCell;
    const char* message;
  };
  const Case cases[] = {
      {"#_FILE_TYPE R4\n#_BIT_DEPTH 64\n", 8, "grid header file type and bit depth do not match"},
      {"#_FILE_TYPE XY\n", 4, "Unrecognized raster file type: XY"},
      {"#_FILE_TYPE IN\n#_BIT_DEPTH 24\n", 4, "Unrecognized raster file type\n"},
      {"", 2, "Unknown bit depth"},
      {"#_BIT_DEPTH 16\n", 2, "Unknown file type"},  // a 2-byte .flt body has no code
  };
  for (const Case& c : cases) {
    const std::string name = Path("t");
    WriteText(name + ".hdr", HeaderText(3, 2, 0, 0, 1, c.extra));
    WriteText(name + ".flt", std::string(6 * c.bytesPerCell, '\0'));
    R4Grid_type grid;
    const std::string out = ReadCapturing(grid, name);
    EXPECT_EQ(grid.status, -1) << c.extra;
    EXPECT_NE(out.find("ReadGrid in Grid_Module"), std::string::npos) << c.extra;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.extra << out;
  }
}

TEST_F(RasterReadTest, SmallIntegerBodiesAndGrids) {
  MakeRaster<int8_t>("i1", ".int", 2, 1, {1, 2}, "#_BIT_DEPTH 12\n#_FILE_TYPE I1\n");
  I4Grid_type i4;
  EXPECT_NE(ReadCapturing(i4, Path("i1")).find("Unsupported grid type for this operation"),
            std::string::npos);
  EXPECT_EQ(i4.status, -1);

  MakeRaster<int32_t>("i4", ".int", 2, 1, {1, 2});
  I2Grid_type i2;
  EXPECT_NE(ReadCapturing(i2, Path("i4")).find("Not implemented for this grid type"),
            std::string::npos);
  EXPECT_EQ(i2.status, -1);
  I1Grid_type i1;
  EXPECT_NE(ReadCapturing(i1, Path("i4"), {.onDisk = true}).find("Not implemented"),
            std::string::npos);
  EXPECT_TRUE(i1.scratchFile().empty());
}

// A header that lies about the body, or cannot describe a raster, is refused
// before anything is allocated, and the grid keeps what it held.
TEST_F(RasterReadTest, BadHeadersAndBodiesAreRefusedBeforeAllocating) {
  struct Case {
    std::string header;
    size_t bodyBytes;
    const char* message;
    // Refusals of the header leave the grid alone; once the element type is
    // settled the old grid is gone, and a short body leaves it without values.
    bool keepsGrid = true;
  };
  // Every header places its grid: the refusals are of what follows.
  const std::string kCorner = "xllcorner 0\nyllcorner 0\n";
  const Case cases[] = {
      {kCorner + "ncols 3\nnrows 2\ncellsize 1\n", 20, "Unknown bit depth"},
      {kCorner + "ncols 3\nnrows 2\ncellsize 1\n#_BIT_DEPTH 32\n", 20,
       "Raster file is shorter than its header says", false},
      {kCorner + "ncols 3\nnrows 2\ncellsize 1\n#_BIT_DEPTH 64\n#_FILE_TYPE R8\n", 40,
       "Raster file is shorter than its header says", false},
      {kCorner + "ncols 2000000000\nnrows 2000000000\ncellsize 1\n#_BIT_DEPTH 32\n", 24,
       "Raster file is shorter than its header says", false},
      // The element type is checked against the bit depth before the body's size.
      {kCorner + "ncols 3\nnrows 2\ncellsize 1\n#_FILE_TYPE R4\n#_BIT_DEPTH 64\n", 4,
       "grid header file type and bit depth do not match", false},
      {kCorner + "nrows 2\ncellsize 1\n", 24, "Error reading NCOLS in "},
      {kCorner + "NCOLS -3\nnrows 2\ncellsize 1\n", 24, "Error reading NCOLS in "},
      {kCorner + "ncols 3\nnrows 0\ncellsize 1\n", 24, "Error reading NROWS in "},
      {kCorner + "ncols 3\nnrows 2\n", 24, "Error reading CELLSIZE in "},
      {kCorner + "ncols 3\nnrows 2\ncellsize Infinity\n", 24, "Error reading CELLSIZE in "},
      {kCorner + "ncols 3\nnrows 2\ncellsize NaN\n", 24, "Error reading CELLSIZE in "},
      {kCorner + "ncols 3\nnrows 2\nXCELLSIZE 1\nYCELLSIZE inf\n", 24, "Error reading Y CELLSIZE in "},
      {kCorner + "ncols three\nnrows 2\ncellsize 1\n", 24, "Error reading NCOLS in "},
  };
  MakeRaster<float>("good", ".flt", 1, 1, {7.0f});
  for (const Case& c : cases) {
    R4Grid_type grid;
    ReadGrid(grid, Path("good"));
    ASSERT_EQ(grid.status, 0);
    WriteText(Path("bad.hdr"), c.header);
    WriteText(Path("bad.flt"), std::string(c.bodyBytes, '\0'));
    const std::string out = ReadCapturing(grid, Path("bad"));
    EXPECT_EQ(grid.status, -1) << c.header;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.header << out;
    if (c.keepsGrid) {
      EXPECT_EQ(grid.ncols, 1) << c.header;
      EXPECT_EQ(Values(grid), std::vector<float>{7.0f}) << c.header;
    } else {
      EXPECT_FALSE(HasData(grid)) << c.header;
    }
  }

  // A header that fails to read is refused for its own fault alone.
  WriteText(Path("bad.hdr"), "ncols 3\nnrows 2\ncellsize 1\nNODATA none\n");
  WriteText(Path("bad.flt"), std::string(24, '\0'));
  R4Grid_type grid;
  const std::string out = ReadCapturing(grid, Path("bad"));
  EXPECT_EQ(grid.status, -1);
  EXPECT_NE(out.find("Error reading NODATA in " + Path("bad.hdr")), std::string::npos) << out;
  EXPECT_EQ(out.find("CELLSIZE"), std::string::npos) << out;
}

TEST_F(RasterReadTest, NamesAndMissingFiles) {
  MakeRaster<float>("dem", ".flt", 1, 1, {1.0f});
  R4Grid_type grid;
  std::string out = ReadCapturing(grid, Path("dem.Flt"));
  EXPECT_EQ(grid.status, -1);
  EXPECT_NE(out.find("Cannot find raster file " + Path("dem.Flt")), std::string::npos);

  out = ReadCapturing(grid, Path("dem.int"));
  EXPECT_NE(out.find("Cannot find raster file " + Path("dem.int")), std::string::npos);

  out = ReadCapturing(grid, "   ");
  EXPECT_NE(out.find("No file name provided"), std::string::npos);

  // Never cut to a shorter name that may name another raster.
  out = ReadCapturing(grid, Path("dem") + std::string(300, 'x'));
  EXPECT_NE(out.find("File name longer than 256 characters"), std::string::npos) << out;

  PlainHeader plain;
  out = ReadCapturing(plain, Path("dem"));
  EXPECT_NE(out.find("Unknown grid type"), std::string::npos);
  EXPECT_EQ(plain.status, -1);

  // A header without its body, and a body without its header.
  WriteText(Path("lonely.hdr"), HeaderText(1, 1, 0, 0, 1));
  out = ReadCapturing(grid, Path("lonely"));
  EXPECT_NE(out.find("Cannot find raster file"), std::string::npos);
  WriteBody<int32_t>(Path("nohdr.int"), {1});
  I4Grid_type i4;
  out = ReadCapturing(i4, Path("nohdr.INT"));
  EXPECT_EQ(i4.status, -1);
  EXPECT_NE(out.find("File could not be opened for read-access"), std::string::npos);

  // An integer grid prefers the .int body and falls back on the .flt one.
  MakeRaster<int32_t>("both", ".int", 1, 1, {5});
  WriteBody<float>(Path("both.flt"), {9.5f});
  ReadGrid(i4, Path("both"));
  EXPECT_EQ(Values(i4), std::vector<int32_t>{5});
  ReadGrid(i4, Path("dem"));
  EXPECT_EQ(Values(i4), std::vector<int32_t>{1});

  // A ".hdr" in a folder's name is part of the name: the raster in the folder
  // is read, not the header of a raster "v" beside it.
  std::filesystem::create_directory(Path("v.hdr_2024"));
  MakeRaster<float>("v", ".flt", 1, 1, {7.0f});
  MakeRaster<float>("v.hdr_2024/dem", ".flt", 2, 1, {3.0f, 4.0f});
  R4Grid_type inFolder;
  ReadGrid(inFolder, Path("v.hdr_2024/dem"));
  ASSERT_EQ(inFolder.status, 0);
  EXPECT_EQ(inFolder.ncols, 2);
  EXPECT_EQ(Values(inFolder), (std::vector<float>{3.0f, 4.0f}));
}

TEST_F(RasterReadTest, ClipGridChoosesTheWindowAndPadsWithMinus9999) {
  // File 4 x 3 cells of 5 m from (100, 200): values 10*row + col.
  std::vector<float> body;
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 4; ++c) body.push_back(10.0f * r + c);
  MakeRaster<float>("f", ".flt", 4, 3, body);

  // One cell west and one cell north of the file, 3 x 3.
  Grid_header clip;
  clip.SetGridHeader(3, 3, 95, 205, {.cellsize = 5});
  R4Grid_type grid;
  ReadGrid(grid, Path("f"), {.clipGrid = &clip});
  ASSERT_EQ(grid.status, 0);
  EXPECT_EQ(grid.x0, 95);
  EXPECT_EQ(grid.y0, 205);
  EXPECT_EQ(Values(grid), (std::vector<float>{-9999, -9999, -9999,  //
                                              -9999, 11, 12,        //
                                              -9999, 21, 22}));

  // Inside the file: every cell comes from it.
  clip.SetGridHeader(2, 2, 105, 200, {.cellsize = 5});
  I4Grid_type inner;
  ReadGrid(inner, Path("f"), {.clipGrid = &clip});
  ASSERT_EQ(inner.status, 0);
  EXPECT_EQ(Values(inner), (std::vector<int32_t>{22, 23, 32, 33}));

  Grid_header far;
  far.SetGridHeader(2, 2, 1000, 1000, {.cellsize = 5});
  const std::string out = ReadCapturing(grid, Path("f"), {.clipGrid = &far});
  EXPECT_NE(out.find("Clipgrid does not overlap"), std::string::npos);
  EXPECT_EQ(grid.status, -1);
  const Grid_header unset;
  const std::string unassigned = ReadCapturing(grid, Path("f"), {.clipGrid = &unset});
  EXPECT_NE(unassigned.find("Clipgrid not assigned"), std::string::npos);
}

}  // namespace
}  // namespace stormreach
