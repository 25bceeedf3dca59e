/*
 * Exercises how raster headers and their projection files are written, read back and refused,
 * using real files in a test folder. The first half builds grids, writes their headers and
 * compares the resulting text, down to column widths, or reads it back into a fresh header. The
 * second half goes the other way: a small helper stores a hand-written header text, reads it and
 * returns the parsed fields for comparison. Failures are checked in two places, the status field
 * of the grid or header and the message captured from standard output, so captures must be paired
 * before the next one starts.
 */
#include "grid/io/raster_header.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "grid/grid.h"
#include "grid/io/bil.h"
#include "grid/io/flt_write.h"
#include "grid/io/raster_read.h"
#include "grid/io/raster_test_files.h"
#include "raster_test_support.h"

namespace stormreach {
namespace {

using testing_support::HeaderText;
using testing_support::PlainHeader;
using testing_support::FileNamesIn;
using testing_support::FileSizeLimit;
using testing_support::ReadText;
using testing_support::WriteBody;
using testing_support::WriteText;
using test_support::Printed;

class RasterHeaderTest : public testing_support::RasterFolderTest {};

// The comparison covers the whole file, so a change in blanks, blank lines or line order fails it.
// Counts are right-aligned in nine columns after the keyword: five blanks before 1000, eight
// before 2. Corners carry nine decimals whatever their value.
TEST_F(RasterHeaderTest, WritesTheFltHeaderLayout) {
  R4Grid_type grid;
  CreateGrid(grid, {.ncols = 1000, .nrows = 2, .x0 = 500000.0, .y0 = 4000000.5, .cellsize = 10.0});
  grid.provenance = {"stormreach", "0.1", "2026-01-01", "2026-12-16 10:00"};
  // The trailing blanks are no part of the file name: the header must appear as dem.hdr, not with
  // blanks before the extension.
  WriteGridHeader(grid, Path("dem") + "   ");
  EXPECT_EQ(grid.status, 0);
  EXPECT_EQ(ReadText(Path("dem.hdr")),
            " NCOLS     1000\n"
            " NROWS        2\n"
            " XLLCORNER 500000.000000000\n"
            " YLLCORNER 4000000.500000000\n"
            " CELLSIZE         10.000000000\n"
            " NODATA_VALUE  -9999.0\n"
            " BYTEORDER     LSBFIRST\n"
            "\n"
            " #_FILE_TYPE R4\n"
            " #_BIT_DEPTH 32\n"
            "\n"
            " #  Created on: 2026-12-16 10:00\n"
            " #  Created by: stormreach\n"
            " #     Version: 0.1\n"
            " # Compiled on: 2026-01-01\n");
  // The grid was given no projection lines, so the header write must not leave an empty .prj
  // behind.
  EXPECT_FALSE(std::filesystem::exists(Path("dem.prj")));
}

// Writes a 1 x 1 grid of type G and cuts its nodata line out of the header, from the leading blank
// up to but not including the line end. The path must come without .hdr, which is appended here
// for reading. If the line were absent, find would give npos and substr would throw, ending the
// test with an exception rather than a mismatch.
template <class G>
std::string NodataLine(const std::string& path) {
  G grid;
  CreateGrid(grid, {.ncols = 1, .nrows = 1, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0});
  WriteGridHeader(grid, path);
  const std::string text = ReadText(path + ".hdr");
  const size_t at = text.find(" NODATA_VALUE");
  return text.substr(at, text.find('\n', at) - at);
}

// No nodata value is passed to CreateGrid, so each line shows the default of its grid type as well
// as its layout. Real types print a decimal, integer types do not. The blanks differ too: I4 fills
// nine columns, I8 and I2 seven, and I1 has 0 in place of -9999.
TEST_F(RasterHeaderTest, NodataLayoutFollowsTheGridType) {
  EXPECT_EQ(NodataLine<R8Grid_type>(Path("r8")), " NODATA_VALUE  -9999.0");
  EXPECT_EQ(NodataLine<R4Grid_type>(Path("r4")), " NODATA_VALUE  -9999.0");
  EXPECT_EQ(NodataLine<I8Grid_type>(Path("i8")), " NODATA_VALUE  -9999");
  EXPECT_EQ(NodataLine<I4Grid_type>(Path("i4")), " NODATA_VALUE    -9999");
  EXPECT_EQ(NodataLine<I2Grid_type>(Path("i2")), " NODATA_VALUE  -9999");
  EXPECT_EQ(NodataLine<I1Grid_type>(Path("i1")), " NODATA_VALUE    0");
}

// A header class the writer does not recognise is only a notice: the message is printed, yet
// status stays 0 and the file is complete. The nodata value comes from the header object, with
// -1.5 right-aligned in nine columns like the -9999.0 of a real grid.
TEST_F(RasterHeaderTest, AnotherHeaderClassIsReportedAndWrittenWithItsOwnNodata) {
  PlainHeader header;
  header.SetGridHeader(2, 2, 0.0, 0.0, {.cellsize = 1.0});
  header.nodata = -1.5f;
  ::testing::internal::CaptureStdout();
  WriteGridHeader(header, Path("plain"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Unknown grid type"), std::string::npos);
  EXPECT_EQ(header.status, 0);
  EXPECT_NE(ReadText(Path("plain.hdr")).find(" NODATA_VALUE     -1.5\n"), std::string::npos);
}

TEST_F(RasterHeaderTest, WrittenHeaderReadsBack) {
  R4Grid_type grid;
  CreateGrid(grid, {.ncols = 7, .nrows = 5, .x0 = 123.456, .y0 = -78.9, .cellsize = 2.5,
                    .nodata = -32768.0f});
  WriteGridHeader(grid, Path("a"));
  Grid_header header;
  // Set before the read to a value the file does not hold, so the last check can tell a field left
  // alone from one that was reset.
  header.units = 'f';
  ReadHeader(header, Path("a"));
  EXPECT_EQ(header.status, 0);
  EXPECT_EQ(header.ncols, 7);
  EXPECT_EQ(header.nrows, 5);
  EXPECT_DOUBLE_EQ(header.x0, 123.456);
  EXPECT_DOUBLE_EQ(header.y0, -78.9);
  EXPECT_EQ(header.cellsize, 2.5);
  EXPECT_EQ(header.dx, 2.5);
  EXPECT_EQ(header.dy, 2.5);
  // The upper limits lie one cell short of the outer edge, because they count ncols - 1 and nrows
  // - 1 steps from the corner. Here xmax is 123.456 + 15 = 138.456 and ymax is -78.9 + 10 = -68.9.
  EXPECT_DOUBLE_EQ(header.xmax, 123.456 + 6 * 2.5);
  EXPECT_DOUBLE_EQ(header.ymax, -78.9 + 4 * 2.5);
  EXPECT_EQ(header.nodata, -32768.0f);
  EXPECT_EQ(header.fileType, "R4");
  EXPECT_EQ(header.bitDepth, 32);
  EXPECT_EQ(header.units, 'f');  // not a header-file value
}

// Numbers wider than their layout are written in full, so they read back.
TEST_F(RasterHeaderTest, WideNumbersAreWrittenInFullAndReadBack) {
  R4Grid_type grid;
  grid.SetGridHeader(123456789, 1, 1e10, -1e12, {.cellsize = 1e11});
  grid.nodata = -3.4028235e38f;
  WriteGridHeader(grid, Path("wide"));
  const std::string text = ReadText(Path("wide.hdr"));
  // Fixed-width formatting in the Fortran manner fills a field with asterisks when the number does
  // not fit, which would lose the value. One asterisk anywhere in the header fails the test.
  EXPECT_EQ(text.find('*'), std::string::npos);
  Grid_header header;
  ReadHeader(header, Path("wide"));
  ASSERT_EQ(header.status, 0);
  EXPECT_EQ(header.ncols, 123456789);
  EXPECT_EQ(header.x0, 1e10);
  EXPECT_EQ(header.y0, -1e12);
  EXPECT_EQ(header.cellsize, 1e11);
  EXPECT_EQ(header.nodata, -3.4028235e38f);
}

// The grid holds metres, and fromFeet makes the writer convert on output only. With a factor of
// about 3.28083992, 0.3048 becomes 1.000000008 rather than 1, and 0.6096 becomes
// 2.0000000152587893.
TEST_F(RasterHeaderTest, GridFromFeetIsWrittenInFeetAndKeepsMetres) {
  R4Grid_type grid;
  CreateGrid(grid, {.ncols = 2, .nrows = 2, .x0 = 0.3048, .y0 = 3.048, .cellsize = 0.6096});
  grid.fromFeet = true;
  WriteGridHeader(grid, Path("feet"));
  const std::string first = ReadText(Path("feet.hdr"));
  // The factor is the 4-byte rounding of 1/0.3048, as stored files carry it.
  // Corners keep nine decimals; the cell size takes the decimals it needs to
  // read back.
  EXPECT_NE(first.find(" XLLCORNER 1.000000008\n"), std::string::npos);
  EXPECT_NE(first.find(" YLLCORNER 10.000000076\n"), std::string::npos);
  EXPECT_NE(first.find(" CELLSIZE   2.0000000152587893\n"), std::string::npos) << first;
  EXPECT_EQ(grid.x0, 0.3048);
  EXPECT_EQ(grid.cellsize, 0.6096);
  // A second write must give the same text. If the first had left feet in the grid, this one would
  // apply the factor again and the corner would come out near 3.28 instead of 1.
  WriteGridHeader(grid, Path("feet"));
  EXPECT_EQ(ReadText(Path("feet.hdr")), first);
}

TEST_F(RasterHeaderTest, ProvenanceArgumentIsUsedOnlyWithoutTheGridsOwn) {
  R4Grid_type grid;
  CreateGrid(grid, {.ncols = 1, .nrows = 1, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0});
  WriteGridHeader(grid, Path("p"), ProvenanceRecord{"", "", "", ""});
  std::string text = ReadText(Path("p.hdr"));
  // The 18 characters are exactly this tail, counting both line ends. The created-by line is
  // therefore written even when its text is empty, while the version and compile-date lines that
  // follow it in the full layout are left out.
  EXPECT_EQ(text.substr(text.size() - 18), "\n #  Created by: \n");

  // The grid's own texts win; each is a 25-character field.
  grid.provenance.createdBy = "grid's own program name, cut at 25";
  WriteGridHeader(grid, Path("p"), ProvenanceRecord{"argument", "9", "", ""});
  text = ReadText(Path("p.hdr"));
  // The first 25 characters of the text end with the blank after the comma. That blank is trimmed,
  // so the line ends right at the comma.
  EXPECT_NE(text.find("#  Created by: grid's own program name,\n"), std::string::npos);
  EXPECT_EQ(text.find("argument"), std::string::npos);
}

TEST_F(RasterHeaderTest, ProjectionTextIsCarriedThrough) {
  WriteText(Path("in.hdr"), HeaderText(2, 2, 0, 0, 1));
  // One line ends in CRLF and the other in LF. The reader must drop the carriage return, since the
  // file written below is expected to have plain LF ends on both lines.
  WriteText(Path("in.prj"), "PROJCS[\"UTM 10N\",GEOGCS[\"WGS 84\"]]\r\nsecond line\n");
  Grid_header header;
  ReadHeader(header, Path("in"));
  ASSERT_EQ(header.prj.NumLines(), 2);

  R4Grid_type grid;
  CreateGrid(grid, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                    .prj = &header.prj});
  WriteGridHeader(grid, Path("out"));
  EXPECT_EQ(ReadText(Path("out.prj")), "PROJCS[\"UTM 10N\",GEOGCS[\"WGS 84\"]]\nsecond line\n");

  // A projection file that cannot be written fails the header write.
  std::filesystem::create_directory(Path("blocked.prj"));
  ::testing::internal::CaptureStdout();
  WriteGridHeader(grid, Path("blocked"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // A folder occupies the name blocked.prj, so opening it as a file fails even though nothing
  // prevents blocked.hdr from being written. The status reports the pair as failed, and the
  // message names the projection file.
  EXPECT_EQ(grid.status, -1);
  EXPECT_NE(out.find(Path("blocked.prj")), std::string::npos) << out;

  // Without projection lines an existing projection file goes with the
  // header it belonged to.
  R4Grid_type bare;
  CreateGrid(bare, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0});
  WriteText(Path("stale.prj"), "old\n");
  WriteGridHeader(bare, Path("stale"));
  EXPECT_EQ(bare.status, 0);
  EXPECT_FALSE(std::filesystem::exists(Path("stale.prj")));
}

// A projection text is copied, never parsed: a line of any length (GDAL
// writes WKT on one line of over 4096 characters for some systems) is read
// whole by every raster reader and written whole into the output's .prj; a
// cut text is no projection.
TEST_F(RasterHeaderTest, LongProjectionLinesAreCarriedWhole) {
  std::string wkt = "GEODCRS[\"WGS 84\",";
  while (wkt.size() < 6000) wkt += "USAGE[SCOPE[\"unknown\"],AREA[\"World\"]],";
  wkt += "ID[\"EPSG\",4979]]";
  const std::string text = wkt + "\nsecond line\n";
  WriteText(Path("in.hdr"), HeaderText(2, 1, 0, 0, 1));
  WriteBody<float>(Path("in.flt"), {1.0f, 2.0f});
  WriteText(Path("in.prj"), text);
  // Only the header of this raster is read, so no body is written for it. In BIL headers ulxmap
  // and ulymap give the centre of the upper-left cell, hence 0.5 for cells of size 1.
  WriteText(Path("bil.hdr"), "ncols 2\nnrows 1\nnbits 8\nulxmap 0.5\nulymap 0.5\nxdim 1\nydim 1\n");
  WriteText(Path("bil.prj"), text);

  // A failing ASSERT in here leaves only the lambda, and the test goes on with the checks below
  // it. The asserts on status and line count still matter, because they come before lines[0] is
  // accessed.
  std::string out = Printed([&] {
    R4Grid_type grid;
    ReadGrid(grid, Path("in"));
    ASSERT_EQ(grid.status, 0);
    ASSERT_EQ(grid.prj.NumLines(), 2);
    EXPECT_EQ(grid.prj.lines[0], wkt);
    WritefltR4(grid, Path("out"));
    EXPECT_EQ(grid.status, 0);
    Grid_header bil;
    ReadBILHeader(bil, Path("bil"));
    ASSERT_EQ(bil.status, 0);
    EXPECT_EQ(bil.prj.lines, (std::vector<std::string>{wkt, "second line"}));
  });
  EXPECT_EQ(out, "") << "no line was cut, so none is reported";
  EXPECT_EQ(ReadText(Path("out.prj")), text);
}

TEST_F(RasterHeaderTest, HeaderThatCannotBeCreatedIsReported) {
  R4Grid_type grid;
  CreateGrid(grid, {.ncols = 1, .nrows = 1, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0});
  ::testing::internal::CaptureStdout();
  // The writer does not create missing folders. The failure must show both in the status and in a
  // message that gives the procedure and the reason.
  WriteGridHeader(grid, Path("no/such/folder/x"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(grid.status, -1);
  EXPECT_NE(out.find("WriteGridHeader in Grid_Module"), std::string::npos);
  EXPECT_NE(out.find("File could not be opened for write-access"), std::string::npos);
}

TEST_F(RasterHeaderTest, HeaderThatCannotBeWrittenIsReportedWithCode4) {
  R4Grid_type grid;
  CreateGrid(grid, {.ncols = 1, .nrows = 1, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0});
  WriteText(Path("full.hdr"), "earlier\n");
  {
    // The limit of 16 bytes leaves room for the 8 bytes already in full.hdr but not for a whole
    // header, so the write fails partway. The inner block ends the limit's lifetime before the
    // results are checked.
    FileSizeLimit full(16);  // a full disk
    WriteGridHeader(grid, Path("full"));
  }
  EXPECT_EQ(grid.status, -1);
  EXPECT_EQ(ReadText(Path("full.hdr")), "earlier\n");
  // Together with the unchanged text above, this requires a failed write to leave the folder as it
  // was: the old header is neither cut nor replaced, and no partly written file remains beside it.
  EXPECT_EQ(FileNamesIn(Path("")), (std::vector<std::string>{"full.hdr"}));
}

// ---- reading header texts ----

struct ParsedHeader {
  int32_t status, ncols, nrows;
  double x0, y0, cellsize, dx, dy;
  float nodata;
  std::string fileType;
  int32_t bitDepth;
};

// Stores the text unchanged as path + ".hdr" and reads it through the extensionless name. The
// header is new on each call, so a field the text does not set shows the default, not a value from
// an earlier case. Calling it again with the same path overwrites the file.
ParsedHeader Parse(const std::string& path, const std::string& text) {
  WriteText(path + ".hdr", text);
  Grid_header header;
  ReadHeader(header, path);
  return {header.status,   header.ncols, header.nrows, header.x0,     header.y0,
          header.cellsize, header.dx,    header.dy,    header.nodata, header.fileType,
          header.bitDepth};
}

TEST_F(RasterHeaderTest, ReadsKeywordSpellingsAndFreeFormatValues) {
  ::testing::internal::CaptureStdout();
  // CRLF line ends, commas, quoted keywords, exponents.
  ParsedHeader h = Parse(Path("a"),
                         "NCOLS 4\r\nnrows,3\r\nXMIN 1.5e2\r\nymin -2\r\n\r\n"
                         "CELLSIZE 0.5D1\r\n'NODATA VALUE' -1\r\n\"# FILETYPE\" I4\r\n"
                         "#_BIT_DEPTH 32\r\n");
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.ncols, 4);
  EXPECT_EQ(h.nrows, 3);
  EXPECT_EQ(h.x0, 150.0);
  EXPECT_EQ(h.y0, -2.0);
  // The D exponent is the Fortran form of a double-precision number: 0.5D1 is 0.5 x 10 = 5.
  EXPECT_EQ(h.cellsize, 5.0);
  EXPECT_EQ(h.nodata, -1.0f);
  EXPECT_EQ(h.fileType, "I4");
  EXPECT_EQ(h.bitDepth, 32);

  // Unlisted spellings are ignored; an unquoted "# FILETYPE" sets nothing.
  const std::string grid = "NCOLS 1\nNROWS 1\nxllcorner 3\nyllcorner 7\n";
  h = Parse(Path("b"),
            grid + "CELLSIZE 1\nNODATA_value 0\nxllcentre 5\n# FILETYPE R8\n#_FILE_TYPE I\n");
  EXPECT_EQ(h.status, 0);
  // The mixed-case NODATA_value line is among the ignored spellings, so its 0 does not arrive and
  // the default stays. In the same way xllcentre leaves the corner at 3.
  EXPECT_EQ(h.nodata, -9999.0f);
  EXPECT_EQ(h.x0, 3.0);
  // File type codes are two characters wide, so a single letter comes back padded with a blank.
  // Comparing with "I" alone would fail.
  EXPECT_EQ(h.fileType, "I ");

  // Only a cell width and height: cellsize is their mean.
  h = Parse(Path("c"), grid + "XCELLSIZE 2\n'Y CELLSIZE' 4\n");
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.dx, 2.0);
  EXPECT_EQ(h.dy, 4.0);
  EXPECT_EQ(h.cellsize, 3.0);
  ::testing::internal::GetCapturedStdout();
}

// The lower-left corner as the corner, or as the centre of the lower-left
// cell (ESRI ASCII grids write xllcenter), half a cell in from the corner.
TEST_F(RasterHeaderTest, CornerFromTheCornerKeysOrTheLowerLeftCellsCentre) {
  struct Case {
    std::string text;
    double x0, y0;
  };
  const std::string grid = "ncols 4\nnrows 3\n";
  // Half a cell is taken off a centre: 1005 - 10 / 2 = 1000. The order of lines does not matter,
  // so the cell size may come before or after the centre, and a corner key wins over a centre key
  // on either side of it. Each axis is settled by itself: XMIN 7 stays 7 while yllcenter 3 becomes
  // 3 - 2 / 2 = 2. With separate cell sizes each axis uses its own, giving 1 - 2 / 2 = 0 and 2 - 4
  // / 2 = 0.
  const Case cases[] = {
      {grid + "xllcenter 1005\nyllcenter 2005\ncellsize 10\n", 1000.0, 2000.0},
      {grid + "CELLSIZE 10\nXLLCENTER 5\nYLLCENTER -5\n", 0.0, -10.0},
      {grid + "xllcenter 5\nxllcorner 1\nyllcorner 2\nyllcenter 9\ncellsize 10\n", 1.0, 2.0},
      {grid + "XMIN 7\nyllcenter 3\ncellsize 2\n", 7.0, 2.0},
      {grid + "xllcenter 1\nyllcenter 2\nXCELLSIZE 2\nYCELLSIZE 4\n", 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const ParsedHeader h = Parse(Path("c"), c.text);
    EXPECT_EQ(h.status, 0) << c.text;
    EXPECT_EQ(h.x0, c.x0) << c.text;
    EXPECT_EQ(h.y0, c.y0) << c.text;
  }
}

// A nodata line in any letter case, as written, beside what ReadHeader takes.
TEST_F(RasterHeaderTest, DeclaredNodataInAnyLetterCase) {
  const std::string grid = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n";
  WriteText(Path("gdal.hdr"), grid + "NODATA_value -32768\nbyteorder LSBFIRST\n");
  std::optional<HeaderEntry> declared = DeclaredNodata(Path("gdal"));
  ASSERT_TRUE(declared);
  EXPECT_EQ(declared->key, "NODATA_value");
  EXPECT_EQ(declared->value, "-32768");
  WriteText(Path("two.hdr"), grid + "nodata -1\n'NoData Value' -3.4e38\n");
  declared = DeclaredNodata(Path("two.hdr"));
  ASSERT_TRUE(declared);
  // Of two nodata lines the later one is returned, with the quotes removed from its keyword. The
  // value stays text, so -3.4e38 keeps the notation of the file.
  EXPECT_EQ(declared->key, "NoData Value");
  EXPECT_EQ(declared->value, "-3.4e38");
  WriteText(Path("none.hdr"), grid);
  EXPECT_FALSE(DeclaredNodata(Path("none")));
  // A header that does not exist gives the same empty result as one without a nodata line, so a
  // caller cannot tell the two apart from this function alone.
  EXPECT_FALSE(DeclaredNodata(Path("missing")));
}

TEST_F(RasterHeaderTest, ValueThatDoesNotConvertIsReportedByItsKeyword) {
  struct Case {
    std::string text, message;
  };
  // The message uses one fixed name per field, not the spelling in the file: YMIN is reported as
  // YLLCORNER and #_BIT_DEPTH as BITDEPTH. Unquoted, NODATA VALUE -9999 fails because VALUE is
  // taken as the value. 99999999999 is beyond the 32-bit range of the counts. The case with 1e308
  // has finite numbers, but its far edge, 1e308 + 2 x 1e308, overflows a double, and the cell size
  // is blamed.
  const Case cases[] = {
      {"NCOLS\nNROWS 200\n", "Error reading NCOLS in "},
      {"NCOLS 3\nNROWS 2.5\n", "Error reading NROWS in "},
      {"XLLCORNER east\n", "Error reading XLLCORNER in "},
      {"YMIN 1,2\nymin abc\n", "Error reading YLLCORNER in "},
      {"cellsize ten\n", "Error reading CELLSIZE in "},
      {"NODATA VALUE -9999\n", "Error reading NODATA in "},
      {"#_BIT_DEPTH 3x\n", "Error reading BITDEPTH in "},
      // A value is one item: what follows it on its line is no part of it.
      {"XMIN 1.5e2 trailing words\n", "Error reading XLLCORNER in "},
      {"NCOLS\n3 4\n", "Error reading NCOLS in "},
      {"NCOLS 99999999999\n", "Error reading NCOLS in "},
      // Numbers that are not finite.
      {"XLLCORNER nan\n", "Error reading XLLCORNER in "},
      {"yllcorner -Infinity\n", "Error reading YLLCORNER in "},
      {"CELLSIZE 1e400\n", "Error reading CELLSIZE in "},
      {"XCELLSIZE inf\n", "Error reading X CELLSIZE in "},
      {"NODATA NaN\n", "Error reading NODATA in "},
      // A header that gives no grid: an empty one, no rows, counts below 1,
      // no positive cell size.
      {"", "Error reading NCOLS in "},
      {"NCOLS 3\nCELLSIZE 1\n", "Error reading NROWS in "},
      {"NCOLS 0\nNROWS 2\nCELLSIZE 1\n", "Error reading NCOLS in "},
      {"NCOLS 3\nNROWS -2147483648\nCELLSIZE 1\n", "Error reading NROWS in "},
      {"NCOLS 3\nNROWS 2\n", "Error reading CELLSIZE in "},
      {"NCOLS 3\nNROWS 2\nCELLSIZE -10\nXCELLSIZE 10\n", "Error reading CELLSIZE in "},
      {"NCOLS 3\nNROWS 2\nXLLCORNER 1e308\nYLLCORNER 0\nCELLSIZE 1e308\n",
       "Error reading CELLSIZE in "},
      // A grid without a place: no corner, nor the centre of the corner cell.
      {"NCOLS 3\nNROWS 2\nCELLSIZE 1\n", "No lower-left corner (XLLCORNER, XMIN or XLLCENTER) in "},
      {"NCOLS 3\nNROWS 2\nCELLSIZE 1\nxllcorner 0\nxllcenter 0\n",
       "No lower-left corner (YLLCORNER, YMIN or YLLCENTER) in "},
      {"XLLCENTER east\n", "Error reading XLLCENTER in "},
      {"yllcenter Infinity\n", "Error reading YLLCENTER in "},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    const ParsedHeader h = Parse(Path("bad"), c.text);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(h.status, -1) << c.text;
    EXPECT_NE(out.find("ReadHeader in Grid_Module"), std::string::npos) << c.text;
    EXPECT_NE(out.find(c.message + Path("bad.hdr")), std::string::npos) << c.text << out;
  }
}

TEST_F(RasterHeaderTest, NameHandlingAndMissingFile) {
  WriteText(Path("dem.hdr"), HeaderText(3, 2, 0, 0, 1));
  Grid_header header;
  ReadHeader(header, Path("dem.hdr"));
  EXPECT_EQ(header.status, 0);
  EXPECT_EQ(header.ncols, 3);

  // Only the lower-case extension is removed.
  Grid_header upper;
  // A marker value: the open fails before anything is parsed, so the caller's header must still
  // hold 42 afterwards.
  upper.ncols = 42;
  ::testing::internal::CaptureStdout();
  ReadHeader(upper, Path("dem.HDR"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(upper.status, -1);
  EXPECT_EQ(upper.ncols, 42);  // unchanged
  EXPECT_NE(out.find("File could not be opened for read-access"), std::string::npos);
  EXPECT_NE(out.find(Path("dem.HDR.hdr")), std::string::npos);

  // Only a trailing ".hdr" is the extension: elsewhere it is part of the
  // name, and the header beside the folder (or the shorter name) is another
  // raster's.
  std::filesystem::create_directory(Path("v.hdr_2024"));
  WriteText(Path("v.hdr"), HeaderText(3, 2, 0, 0, 1));
  WriteText(Path("v.hdr_2024/dem.hdr"), HeaderText(4, 2, 0, 0, 1));
  WriteText(Path("v.hdr.old.hdr"), HeaderText(5, 2, 0, 0, 1));
  // The column count tells which header was read. A reader that cut the name at the first ".hdr"
  // would open v.hdr and report 3, where 4 or 5 is expected. The last name also carries trailing
  // blanks, which must go before its extension is looked for.
  const std::pair<std::string, int32_t> inside[] = {
      {"v.hdr_2024/dem", 4}, {"v.hdr_2024/dem.hdr", 4}, {"v.hdr.old", 5}, {"v.hdr.old.hdr  ", 5}};
  for (const auto& [name, ncols] : inside) {
    Grid_header h;
    ReadHeader(h, Path(name));
    EXPECT_EQ(h.status, 0) << name;
    EXPECT_EQ(h.ncols, ncols) << name;
  }

  // A byte-order mark before the first keyword is skipped.
  WriteText(Path("bom.hdr"), "\xEF\xBB\xBF" + HeaderText(3, 2, 0, 0, 1));
  Grid_header bom;
  ReadHeader(bom, Path("bom"));
  EXPECT_EQ(bom.status, 0);
  EXPECT_EQ(bom.ncols, 3);

  // A name longer than 256 characters whose first 256 name a header is
  // refused, not cut to that other header.
  const std::string cut = Path("dem") + std::string(256 - Path("dem").size(), ' ');
  Grid_header longName;
  ::testing::internal::CaptureStdout();
  ReadHeader(longName, cut + "x");
  const std::string refusal = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(longName.status, -1);
  EXPECT_NE(refusal.find("File name longer than 256 characters"), std::string::npos) << refusal;
}

// A header whose reads fail (here every read of the file gives EIO) is
// reported, not read as an empty header.
TEST_F(RasterHeaderTest, FailedReadIsNotTakenForTheEndOfTheFile) {
  if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  // Opening this Linux file succeeds, but reading at offset 0 fails because no memory is mapped at
  // that address. That separates a read error from a missing file, which the open would already
  // report.
  std::filesystem::create_symlink("/proc/self/mem", Path("eio.hdr"));
  Grid_header header;
  ::testing::internal::CaptureStdout();
  ReadHeader(header, Path("eio"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(header.status, -1);
  EXPECT_NE(out.find("Error in reading file"), std::string::npos) << out;
}

// The codes need no files, so this test runs without the folder fixture. IN gives 0 because it
// names no element size by itself; a header using it has to state the bit depth as well.
TEST(RasterBodyCodes, ElementBytes) {
  EXPECT_EQ(BodyElementBytes("R4"), 4);
  EXPECT_EQ(BodyElementBytes("R8"), 8);
  EXPECT_EQ(BodyElementBytes("I8"), 8);
  EXPECT_EQ(BodyElementBytes("I4"), 4);
  EXPECT_EQ(BodyElementBytes("I2"), 2);
  EXPECT_EQ(BodyElementBytes("I1"), 1);
  EXPECT_EQ(BodyElementBytes("IN"), 0);
}

}  // namespace
}  // namespace stormreach
