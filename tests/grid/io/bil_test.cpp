#include "grid/io/bil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "grid/cell_access.h"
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
using test_support::WriteFile;

// 3 columns, 2 rows, x0 100, ymax 210, cells of 10.
template <class T>
void MakeSmallGrid(TypedGrid<T>& grid, bool onDisk = false) {
  CreateGridOptions options;
  options.ncols = 3;
  options.nrows = 2;
  options.x0 = 100.0;
  options.y0 = 200.0;
  options.cellsize = 10.0;
  options.onDisk = onDisk;
  CreateGrid(grid, options);
  ASSERT_EQ(grid.status, 0);
}

// Keyword and number of a free-format header line.
std::pair<std::string, double> KeyAndNumber(const std::string& line) {
  std::istringstream in(line);
  std::string key;
  double value = std::nan("");
  in >> key >> value;
  return {key, value};
}

TEST(BilHeader, WritesCentreOfUpperLeftCellAndReadsBackTheEdges) {
  TempFolder dir;
  I1Grid_type grid;
  MakeSmallGrid(grid);
  writeBILheader(grid, dir / "small");

  const std::vector<std::string> lines = FileLines(dir / "small.hdr");
  ASSERT_EQ(lines.size(), 10u);
  const std::vector<std::pair<std::string, double>> expected = {
      {"ncols", 3}, {"nrows", 2}, {"ulxmap", 105}, {"ulymap", 215},
      {"xdim", 10}, {"ydim", 10}, {"nodata", 0}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i][0], ' ') << lines[i];  // free-format lines
    const auto [key, value] = KeyAndNumber(lines[i]);
    EXPECT_EQ(key, expected[i].first);
    EXPECT_DOUBLE_EQ(value, expected[i].second) << lines[i];
  }
  EXPECT_EQ(lines[7], " pixeltype signedint");
  EXPECT_EQ(lines[8], " nbands 1");
  EXPECT_EQ(lines[9], " nbits 8");

  Grid_header back;
  ReadBILHeader(back, dir / "small");
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.ncols, 3);
  EXPECT_EQ(back.nrows, 2);
  EXPECT_DOUBLE_EQ(back.x0, 100.0);
  EXPECT_DOUBLE_EQ(back.ymax, 210.0);
  EXPECT_DOUBLE_EQ(back.xmax, 120.0);
  EXPECT_DOUBLE_EQ(back.y0, 200.0);
  EXPECT_DOUBLE_EQ(back.cellsize, 10.0);
  EXPECT_FLOAT_EQ(back.nodata, 0.0f);
}

TEST(BilHeader, BitCountAndNameWithExtension) {
  TempFolder dir;
  R4Grid_type grid;
  MakeSmallGrid(grid);
  grid.fromFeet = true;  // written as held: no conversion back to feet
  writeBILheader(grid, dir / "b.hdr", 16);
  const std::vector<std::string> lines = FileLines(dir / "b.hdr");
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(KeyAndNumber(lines[9]), std::make_pair(std::string("nbits"), 16.0));
  EXPECT_DOUBLE_EQ(KeyAndNumber(lines[2]).second, 105.0);
}

// Only a trailing ".hdr" is the extension: a ".hdr" in a folder's name is
// part of the name, so another raster's header beside the folder stays as it
// was. A name too long to be taken whole is refused, never cut.
TEST(BilHeader, NamesAreTakenWholeOrRefused) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "run.hdr_v2");
  WriteFile(dir / "run.hdr", "another raster's header\n");
  I1Grid_type grid;
  MakeSmallGrid(grid);
  writeBIL(grid, dir / "run.hdr_v2/classes");
  EXPECT_EQ(grid.status, 0);
  EXPECT_EQ(ReadFile(dir / "run.hdr"), "another raster's header\n");
  EXPECT_EQ(FileLines(dir / "run.hdr_v2/classes.hdr").size(), 10u);
  EXPECT_TRUE(test_support::FileExists(dir / "run.hdr_v2/classes.bil"));
  for (const char* name : {"run.hdr_v2/classes", "run.hdr_v2/classes.hdr"}) {
    Grid_header back;
    ReadBILHeader(back, dir / name);
    EXPECT_EQ(back.status, 0) << name;
    EXPECT_EQ(back.ncols, 3) << name;
  }

  // 256 characters are taken; one more is refused by the writers and the reader.
  const std::string prefix = dir / "";
  const std::string longest = prefix + std::string(256 - prefix.size(), 'n');
  writeBILheader(grid, longest);
  EXPECT_EQ(FileLines(longest + ".hdr").size(), 10u);
  const std::string over = longest + "x";
  std::string out = Printed([&] { writeBIL(grid, over); });
  EXPECT_EQ(grid.status, -1);
  EXPECT_NE(out.find("File name longer than 256 characters"), std::string::npos) << out;
  out = Printed([&] { writeBILheader(grid, over); });
  EXPECT_NE(out.find("writeBILheader in Grid_Module"), std::string::npos) << out;
  Grid_header back;
  out = Printed([&] { ReadBILHeader(back, over); });
  EXPECT_EQ(back.status, -1);
  EXPECT_NE(out.find("File name longer than 256 characters"), std::string::npos) << out;
  // Nothing under a cut name: the folder, the other header and the longest.
  EXPECT_EQ(testing_support::FileNamesIn(dir.path()).size(), 3u);
}

TEST(BilHeader, ReaderKeywordsAndDefaults) {
  TempFolder dir;
  // CRLF line ends, a quoted keyword with a blank, an unquoted one that is
  // skipped, unknown keywords, no YDIM.
  WriteFile(dir / "k.hdr",
            "NCOLS 4\r\nnrows 5\r\nULXMAP 1005\r\nulymap 2045\r\nXDIM 10\r\n"
            "'# FILETYPE' I1\r\n# BITDEPTH 8\r\n'NO DATA' -1\r\nbyteorder I\r\nnbands 1\r\n"
            "NoData\r\n-7\r\n");
  WriteFile(dir / "k.prj", "PROJCS[\"local\"]\n");
  Grid_header h;
  h.bitDepth = 3;
  ReadBILHeader(h, dir / "k");
  ASSERT_EQ(h.status, 0);
  EXPECT_EQ(h.ncols, 4);
  EXPECT_EQ(h.nrows, 5);
  EXPECT_EQ(h.fileType, "I1");
  EXPECT_EQ(h.bitDepth, 3);  // "# BITDEPTH" unquoted is the keyword "#"
  EXPECT_FLOAT_EQ(h.nodata, -7.0f);  // a keyword alone takes the next line's value
  EXPECT_DOUBLE_EQ(h.dy, 10.0);      // no YDIM: dy = dx
  EXPECT_DOUBLE_EQ(h.x0, 1000.0);
  EXPECT_DOUBLE_EQ(h.ymax, 2040.0);
  EXPECT_DOUBLE_EQ(h.y0, 2000.0);
  EXPECT_DOUBLE_EQ(h.xmax, 1030.0);
  EXPECT_EQ(h.prj.NumLines(), 1);

  // Without NODATA the reset value stays.
  WriteFile(dir / "plain.hdr", "ncols 1\nnrows 1\nxdim 2\nulxmap 1\nulymap 1\n");
  Grid_header p;
  ReadBILHeader(p, dir / "plain");
  EXPECT_EQ(p.status, 0);
  EXPECT_FLOAT_EQ(p.nodata, -9999.0f);
}

// A header without columns, rows or a positive cell describes no grid and is
// refused like every other header reader refuses it, naming what is wrong.
TEST(BilHeader, HeadersThatDescribeNoGridAreRefused) {
  TempFolder dir;
  const std::string corner = "ulxmap 5\nulymap 5\n";
  struct Case {
    const char* what;
    std::string text;
    std::string message;  // empty: the source line alone
  };
  const std::vector<Case> cases = {
      {"empty file", "", "Error reading NCOLS in "},
      {"corner only", corner, "Error reading NCOLS in "},
      {"no columns", "ncols 0\nnrows 2\nxdim 1\n" + corner, "Error reading NCOLS in "},
      {"no rows line", "ncols 2\nxdim 1\n" + corner, "Error reading NROWS in "},
      {"counts at the end of the range", "ncols -2147483648\nnrows -2147483648\nxdim 1\n" + corner,
       "Error reading NCOLS in "},
      {"negative rows", "ncols 2\nnrows -3\nxdim 1\n" + corner, "Error reading NROWS in "},
      {"no cell width", "ncols 2\nnrows 2\n" + corner, "Error reading XDIM in "},
      {"negative cell width", "ncols 2\nnrows 2\nxdim -10\n" + corner, "Error reading XDIM in "},
      {"zero cell width", "ncols 2\nnrows 2\nxdim 0\nydim 10\n" + corner, "Error reading XDIM in "},
      {"zero cell height", "ncols 2\nnrows 2\nxdim 10\nydim 0\n" + corner, ""},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "none.hdr", c.text);
    Grid_header h;
    const std::string out = Printed([&] { ReadBILHeader(h, dir / "none"); });
    EXPECT_EQ(h.status, -1) << c.what;
    EXPECT_NE(out.find("ReadBILHeader in Grid_Module"), std::string::npos) << c.what << out;
    if (!c.message.empty()) {
      EXPECT_NE(out.find(c.message + dir / "none.hdr"), std::string::npos) << c.what << out;
    }
  }
  // A negative height is no height given: the width serves for both.
  WriteFile(dir / "tall.hdr", "ncols 2\nnrows 2\nxdim 10\nydim -5\n" + corner);
  Grid_header tall;
  ReadBILHeader(tall, dir / "tall");
  EXPECT_EQ(tall.status, 0);
  EXPECT_DOUBLE_EQ(tall.dy, 10.0);
}

TEST(BilHeader, BadValuesAreReportedWithTheHeaderName) {
  TempFolder dir;
  struct Case {
    std::string text;
    std::string message;  // empty: the source line alone
    std::string more{};   // further lines of the report: the header line, a hint
  };
  const std::vector<Case> cases = {
      {"ncols x\n", "Error reading NCOLS in "},
      {"nrows 1.5\n", "Error reading NROWS in "},
      {"ulxmap east\n", "Error reading ULXMAP in "},
      {"xdim ten\n", "Error reading XDIM in "},
      {"NODATA VALUE\n", "Error reading NODATA in "},
      {"ydim ?\n", ""},
      // Numbers that are not finite.
      {"ulxmap nan\n", "Error reading ULXMAP in "},
      {"ulymap -Infinity\n", "Error reading ULYMAP in "},
      {"xdim inf\n", "Error reading XDIM in "},
      {"ydim 1e999\n", ""},
      {"nodata 1e39\n", "Error reading NODATA in "},
      {"nrows 2\nulxmap 1e308\nulymap 0\nxdim 1e308\n", "Error reading XDIM in "},
      // A value is one item on its line, named when it is not.
      {"xdim 10,5\n", "Error reading XDIM in ",
       "\n Line: xdim 10,5\n A decimal comma? Numbers take a decimal point: 10.5\n"},
      {"nrows 2 3\n", "Error reading NROWS in ", "\n Line: nrows 2 3\n"},
      {"ydim 1 2\n", "", " Line: ydim 1 2\n"},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "bad.hdr", "ncols 3\n" + c.text);
    Grid_header h;
    const std::string out = Printed([&] { ReadBILHeader(h, dir / "bad"); });
    EXPECT_EQ(h.status, -1) << c.text;
    EXPECT_NE(out.find("ReadBILHeader in Grid_Module"), std::string::npos) << out;
    if (!c.message.empty()) {
      EXPECT_NE(out.find(c.message + dir / "bad.hdr" + c.more), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find(c.more), std::string::npos) << out;
    }
  }

  Grid_header missing;
  missing.SetDimensions(7, 8);
  const std::string out = Printed([&] { ReadBILHeader(missing, dir / "none"); });
  EXPECT_EQ(missing.status, -1);
  EXPECT_EQ(missing.ncols, 7);  // untouched
  EXPECT_NE(out.find("File could not be opened for read-access"), std::string::npos) << out;
}

TEST(BilBody, TopRowFirstSignedBytesFromMemoryOrDisk) {
  for (bool onDisk : {false, true}) {
    TempFolder dir;
    test_support::UseScratchFolder(dir.path());
    I1Grid_type grid;
    MakeSmallGrid(grid, onDisk);
    const std::vector<int8_t> top = {1, -2, 127}, bottom = {-128, 0, 5};
    SetI1Row(grid, 1, top);
    SetI1Row(grid, 2, bottom);
    grid.status = 42;  // a successful write leaves it alone
    writeBIL(grid, dir / "body");
    EXPECT_EQ(grid.status, 42);
    EXPECT_EQ(ValuesFromBytes<int8_t>(ReadFile(dir / "body.bil")),
              (std::vector<int8_t>{1, -2, 127, -128, 0, 5}))
        << "onDisk " << onDisk;
    EXPECT_EQ(FileLines(dir / "body.hdr").size(), 10u);
  }
}

TEST(BilBody, BodyThatCannotBeCreatedIsReported) {
  TempFolder dir;
  I1Grid_type grid;
  MakeSmallGrid(grid);
  std::string out = Printed([&] { writeBIL(grid, dir / "no/such/folder/x"); });
  EXPECT_EQ(grid.status, -1);
  EXPECT_NE(out.find("writeBILheader in Grid_Module"), std::string::npos) << out;
  EXPECT_NE(out.find("writeBIL failed"), std::string::npos) << out;

  // A header that cannot be put in place leaves no body without it.
  std::filesystem::create_directory(dir / "headless.hdr");
  grid.status = 0;
  out = Printed([&] { writeBIL(grid, dir / "headless"); });
  EXPECT_EQ(grid.status, -1);
  EXPECT_FALSE(test_support::FileExists(dir / "headless.bil"));

  I1Grid_type empty;
  Printed([&] { writeBIL(empty, dir / "empty"); });
  EXPECT_EQ(empty.status, -1);
  EXPECT_FALSE(test_support::FileExists(dir / "empty.bil"));
}

// A full disk (no file may grow past a few bytes): the write fails, the
// earlier header and body stay whole, as a pair, and no temporary file is
// left. A 3 x 2 raster is rewritten as 30 x 20: the new header (under 400
// bytes) fits, its 600-byte body does not, and the old header must not be
// replaced by one of the new dimensions; with room for the body but not the
// header the old body stays.
TEST(BilBody, FailedWriteLeavesTheEarlierPairWhole) {
  TempFolder dir;
  I1Grid_type small;
  MakeSmallGrid(small);
  writeBIL(small, dir / "r");
  ASSERT_EQ(small.status, 0);
  const std::string body = ReadFile(dir / "r.bil"), header = ReadFile(dir / "r.hdr");
  ASSERT_LT(header.size(), 400u);

  I1Grid_type large;
  CreateGrid(large, {.ncols = 30, .nrows = 20, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0});
  small.cell(1, 1) = 7;
  struct Case {
    I1Grid_type* grid;
    rlim_t limit;  // bytes a file may hold
  };
  for (const Case& c : {Case{&large, 400}, Case{&small, 4}, Case{&small, 40}}) {
    c.grid->status = 0;
    {
      testing_support::FileSizeLimit full(c.limit);
      writeBIL(*c.grid, dir / "r");
    }
    EXPECT_EQ(c.grid->status, -1) << c.limit;
    EXPECT_EQ(ReadFile(dir / "r.bil"), body) << c.limit;
    EXPECT_EQ(ReadFile(dir / "r.hdr"), header) << c.limit;
    EXPECT_EQ(testing_support::FileNamesIn(dir.path()),
              (std::vector<std::string>{"r.bil", "r.hdr"}));
  }
}

TEST(Reclassify, ClassesByThresholdsWrittenAsEightBitBil) {
  TempFolder dir;
  R4Grid_type grid;
  MakeSmallGrid(grid);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  SetR4row(grid, 1, std::vector<float>{10.0f, 10.5f, 30.0f});
  SetR4row(grid, 2, std::vector<float>{30.5f, -9999.0f, nan});
  const std::vector<float> thresholds = {10.0f, 20.0f, 30.0f};
  Reclassify(grid, thresholds, dir / "classes");
  EXPECT_EQ(ValuesFromBytes<int8_t>(ReadFile(dir / "classes.bil")),
            (std::vector<int8_t>{1, 2, 3, 0, 0, 0}));
  const std::vector<std::string> lines = FileLines(dir / "classes.hdr");
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_DOUBLE_EQ(KeyAndNumber(lines[6]).second, 0.0);  // the class grid's nodata
  EXPECT_EQ(lines[9], " nbits 8");
}

TEST(Reclassify, ThresholdListMustFitSignedByteClasses) {
  TempFolder dir;
  R4Grid_type grid;
  MakeSmallGrid(grid);
  for (size_t count : {size_t{0}, size_t{128}}) {
    const std::vector<float> thresholds(count, 1.0f);
    const std::string out = Printed([&] { Reclassify(grid, thresholds, dir / "r"); });
    EXPECT_NE(out.find("Reclassify in Grid_Module"), std::string::npos) << out;
    EXPECT_FALSE(test_support::FileExists(dir / "r.bil"));
  }
}

}  // namespace
}  // namespace stormreach
