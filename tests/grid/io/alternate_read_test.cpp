/*
 * Turns small header and body pairs on disk into a header alone or a grid of four-byte reals, and
 * checks what comes back. The fixture writes one 3 x 2 raster before each test; tests reopen it
 * with other options (on disk, zeros to nodata, a nodata value, a clip window) or write malformed
 * pairs beside it under other names. The outcome is read first from status: 0 for success, -1 for
 * a refusal, -2 for a clip that misses the raster. Where messages matter, Printed captures the
 * output and the test searches it for the expected text.
 */
#include "grid/io/alternate_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/units.h"
#include "grid/cell_access.h"
#include "grid/io/raster_test_files.h"

namespace stormreach {
namespace {

using test_support::LittleEndianBytes;
using test_support::Printed;
using test_support::TempFolder;
using test_support::WriteFile;

// gtest builds a new fixture object for each test, so dir_ and the files written by SetUp are not
// shared between tests.
class AlternateReadTest : public ::testing::Test {
 protected:
  // 3 x 2 cells of 10 m from (100, 200); top row 1 0 3, bottom row 4 -0 6.
  void SetUp() override {
    // Six values of 4 bytes, matching the 3 x 2 cells of the header. The -0 cell is there for the
    // zeroToNodata test, which must catch a zero of either sign.
    WriteFile(dir_ / "r.flt", LittleEndianBytes<float>({1.0f, 0.0f, 3.0f, 4.0f, -0.0f, 6.0f}));
    // The CRLF line ends and upper-case keywords are part of the input under test, as is a nodata
    // of -5 that differs from the default of -9999.
    WriteFile(dir_ / "r.hdr",
              "NCOLS 3\r\nNROWS 2\r\nXLLCORNER 100\r\nYLLCORNER 200\r\nCELLSIZE 10\r\n"
              "NODATA -5\r\nBYTEORDER LSBFIRST\r\n#_FILE_TYPE R4\r\n");
    file_ = dir_ / "r";
  }

  // Builds a header without cells to serve as a clip window; dx and dy are separate so that a test
  // can ask for cells that are not square.
  static Grid_header Clip(int32_t ncols, int32_t nrows, double x0, double y0, double dx,
                          double dy) {
    Grid_header h;
    CreateGridHeaderOptions size;
    size.dx = dx;
    size.dy = dy;
    CreateGridHeader(h, ncols, nrows, x0, y0, size);
    return h;
  }

  // Columns and rows count from 1, and row 1 is the top one.
  static std::vector<float> Row(R4Grid_type& grid, int32_t row) {
    std::vector<float> values;
    for (int32_t c = 1; c <= grid.ncols; ++c) values.push_back(ExtractR4ValueColRow(grid, c, row));
    return values;
  }

  TempFolder dir_;
  // The name without extension; the readers add .hdr and .flt themselves.
  std::string file_;
};

// xmax and ymax are the lower left corners of the last column and the top row, not the outer
// edges: 100 + (3 - 1) * 10 = 120 and 200 + (2 - 1) * 10 = 210.
TEST_F(AlternateReadTest, HeaderKeywordsAndCompleteness) {
  const Grid_header h = ReadHdrFile(file_);
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.ncols, 3);
  EXPECT_DOUBLE_EQ(h.xmax, 120.0);
  EXPECT_DOUBLE_EQ(h.ymax, 210.0);
  EXPECT_DOUBLE_EQ(h.dy, 10.0);
  EXPECT_FLOAT_EQ(h.nodata, -5.0f);
  EXPECT_EQ(h.fileType, "  ");  // file type lines are skipped

  struct Case {
    const char* what;
    std::string text;
    int32_t status;
    float nodata;
  };
  // Each text differs from a complete 1 x 1 header in the one respect named, apart from the few
  // that need other counts. The nodata column expects -9999 where the header gives no usable
  // value, also for refused headers. In the last case the corner and the cell size are both
  // finite, but xmax would be 1e308 + 2 * 1e308, beyond the largest double of about 1.8e308.
  const std::vector<Case> cases = {
      {"own writer's nodata keyword", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                                      "NODATA_VALUE 0\n", 0, -9999.0f},
      {"quoted keyword with a blank", "ncols 1\nnrows 1\nxmin 0\nymin 0\ncellsize 1\n'No Data' 7\n",
       0, 7.0f},
      {"no cell size", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\n", -1, -9999.0f},
      {"corner at -9999", "ncols 1\nnrows 1\nxllcorner -9999\nyllcorner 0\ncellsize 1\n", -1,
       -9999.0f},
      {"count that does not convert", "ncols x\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n",
       -1, -9999.0f},
      {"keyword alone, value on the next line", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\n"
                                                "cellsize\n2\nNODATA\n\n-3\n", 0, -3.0f},
      // A value not alone is no value: "10,5" is not 10.
      {"decimal comma", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 10,5\n", -1,
       -9999.0f},
      {"two values", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0 7\ncellsize 1\n", -1, -9999.0f},
      {"more on the next line", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize\n2 x\n",
       -1, -9999.0f},
      {"words after an unread keyword", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\n"
                                        "cellsize 1\nnotes made by hand, 2 days\n", 0, -9999.0f},
      // Counts and cell sizes that describe no grid.
      {"counts at the end of the range", "ncols -2147483648\nnrows -2147483648\nxllcorner 0\n"
                                         "yllcorner 0\ncellsize 1\n", -1, -9999.0f},
      {"no columns", "ncols 0\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n", -1, -9999.0f},
      {"no rows", "ncols 1\nnrows 0\nxllcorner 0\nyllcorner 0\ncellsize 1\n", -1, -9999.0f},
      {"negative cell size", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize -10\n", -1,
       -9999.0f},
      {"zero cell size", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 0\n", -1,
       -9999.0f},
      // Numbers that are not finite do not convert: the header is incomplete.
      {"corner nan", "ncols 1\nnrows 1\nxllcorner nan\nyllcorner 0\ncellsize 1\n", -1, -9999.0f},
      {"corner inf", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner -inf\ncellsize 1\n", -1, -9999.0f},
      {"cell size out of range", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1e999\n",
       -1, -9999.0f},
      {"nodata nan", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata nan\n", 0,
       -9999.0f},
      {"far edge beyond the range", "ncols 3\nnrows 1\nxllcorner 1e308\nyllcorner 0\n"
                                    "cellsize 1e308\n", -1, -9999.0f},
  };
  // The same h.hdr is overwritten for each case and has no body beside it, since ReadHdrFile needs
  // the header only.
  for (const Case& c : cases) {
    WriteFile(dir_ / "h.hdr", c.text);
    const Grid_header read = ReadHdrFile(dir_ / "h");
    EXPECT_EQ(read.status, c.status) << c.what;
    EXPECT_FLOAT_EQ(read.nodata, c.nodata) << c.what;
  }
  // A header that does not exist is reported by status alone; nothing is printed.
  const std::string out = Printed([&] { EXPECT_EQ(ReadHdrFile(dir_ / "none").status, -1); });
  EXPECT_EQ(out, "");
}

// A grid whose header gives a value with more after it is refused, the line
// named; a decimal comma gets its hint.
TEST_F(AlternateReadTest, AValueNotAloneOnItsLineIsRefusedNamingTheLine) {
  // Two values for 2 x 1 cells: the body fits the counts, so the cellsize line is the only reason
  // left for a refusal.
  WriteFile(dir_ / "c.flt", LittleEndianBytes<float>({1.0f, 2.0f}));
  WriteFile(dir_ / "c.hdr", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 10,5\n");
  R4Grid_type g;
  const std::string out = Printed([&] { g = OpenR4Grid(dir_ / "c"); });
  EXPECT_EQ(g.status, -1);
  EXPECT_NE(out.find("Line: cellsize 10,5"), std::string::npos) << out;
  EXPECT_NE(out.find("A decimal comma? Numbers take a decimal point: 10.5"), std::string::npos)
      << out;
}

// Both storage modes must give the same header and cells.
TEST_F(AlternateReadTest, WithoutClipTheGridIsTheFile) {
  for (bool onDisk : {false, true}) {
    test_support::UseScratchFolder(dir_.path());
    R4Grid_type g = OpenR4Grid(file_, {.onDisk = onDisk});
    ASSERT_EQ(g.status, 0);
    EXPECT_EQ(g.onDisk, onDisk);
    EXPECT_EQ(g.ncols, 3);
    EXPECT_EQ(g.nrows, 2);
    EXPECT_DOUBLE_EQ(g.x0, 100.0);
    EXPECT_DOUBLE_EQ(g.ymax, 210.0);
    EXPECT_FLOAT_EQ(g.nodata, -5.0f);
    EXPECT_EQ(Row(g, 1), (std::vector<float>{1.0f, 0.0f, 3.0f}));
    // Float comparison holds -0.0 equal to 0.0, so this checks the value of that cell, not its
    // sign.
    EXPECT_EQ(Row(g, 2), (std::vector<float>{4.0f, -0.0f, 6.0f}));
  }
}

// The two options are tried apart. zeroToNodata rewrites cells to the header's -5, while the
// nodata argument replaces the header's value and leaves the cells as they are.
TEST_F(AlternateReadTest, ZeroToNodataAndNodataArgument) {
  R4Grid_type zeros = OpenR4Grid(file_, {.zeroToNodata = true});
  EXPECT_EQ(Row(zeros, 1), (std::vector<float>{1.0f, -5.0f, 3.0f}));
  EXPECT_EQ(Row(zeros, 2), (std::vector<float>{4.0f, -5.0f, 6.0f}));  // -0.0 too

  // With nodata 0 the zero cell keeps its value and now counts as nodata.
  R4Grid_type kept = OpenR4Grid(file_, {.nodata = 0.0f});
  EXPECT_FLOAT_EQ(kept.nodata, 0.0f);
  EXPECT_EQ(Row(kept, 1), (std::vector<float>{1.0f, 0.0f, 3.0f}));
}

TEST_F(AlternateReadTest, ClipWindowReachesOneCellFurtherRightAndUp) {
  // The clip has exactly the file's extent, yet the result is 4 x 3: one column is added on the
  // right and one row on top, so ymax becomes 200 + 2 * 10 = 220. The added cells lie outside the
  // file and hold its nodata, -5, and the file's top row moves to row 2.
  const Grid_header same = Clip(3, 2, 100.0, 200.0, 10.0, 10.0);
  R4Grid_type g = OpenR4Grid(file_, {.clipGrid = &same});
  ASSERT_EQ(g.status, 0);
  EXPECT_EQ(g.ncols, 4);
  EXPECT_EQ(g.nrows, 3);
  EXPECT_DOUBLE_EQ(g.x0, 100.0);
  EXPECT_DOUBLE_EQ(g.y0, 200.0);
  EXPECT_DOUBLE_EQ(g.ymax, 220.0);
  EXPECT_EQ(Row(g, 1), (std::vector<float>{-5.0f, -5.0f, -5.0f, -5.0f}));
  EXPECT_EQ(Row(g, 2), (std::vector<float>{1.0f, 0.0f, 3.0f, -5.0f}));
  EXPECT_EQ(Row(g, 3), (std::vector<float>{4.0f, -0.0f, 6.0f, -5.0f}));

  // A clip inside the file: its corner cells, then one more right and up.
  const Grid_header inner = Clip(1, 1, 105.0, 201.0, 1.0, 1.0);
  // The clip covers x 105 to 106 and y 201 to 202, all within the file's lower left cell. The
  // window snaps to that cell, so x0 is 100 rather than 105, and then grows to 2 x 2 in cells of
  // the file's size.
  R4Grid_type small = OpenR4Grid(file_, {.clipGrid = &inner});
  ASSERT_EQ(small.status, 0);
  EXPECT_DOUBLE_EQ(small.x0, 100.0);
  EXPECT_EQ(small.ncols, 2);
  EXPECT_EQ(small.nrows, 2);
  EXPECT_EQ(Row(small, 1), (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(Row(small, 2), (std::vector<float>{4.0f, -0.0f}));
}

TEST_F(AlternateReadTest, ClipRefusals) {
  // The file ends at x = 100 + 3 * 10 = 130, so a clip from 500 shares no cell with it. That has
  // its own status, -2, and prints nothing, so a caller can tell it from an error.
  const Grid_header east = Clip(2, 2, 500.0, 200.0, 10.0, 10.0);
  std::string out = Printed([&] { EXPECT_EQ(OpenR4Grid(file_, {.clipGrid = &east}).status, -2); });
  EXPECT_EQ(out, "");

  // This clip does overlap the file; only its 10 by 5 cells are at fault.
  const Grid_header oblong = Clip(2, 2, 100.0, 200.0, 10.0, 5.0);
  out = Printed([&] { EXPECT_EQ(OpenR4Grid(file_, {.clipGrid = &oblong}).status, -1); });
  EXPECT_NE(out.find("OpenR4Grid, clipGrid must have square cellsize"), std::string::npos) << out;
}

TEST_F(AlternateReadTest, BadFilesAreRefusedWithoutHugeAllocations) {
  // Taken before the first refusal and compared after the last one.
  const int32_t freeUnit = GetFreeUnit();
  // A header that promises far more cells than the body holds.
  WriteFile(dir_ / "lie.hdr", "ncols 100000\nnrows 100000\nxllcorner 0\nyllcorner 0\ncellsize 1\n");
  // The header asks for 100000 * 100000 * 4 bytes, about 40 GB, against a body of 8 bytes.
  WriteFile(dir_ / "lie.flt", LittleEndianBytes<float>({1.0f, 2.0f}));
  R4Grid_type lie;
  std::string out = Printed([&] { lie = OpenR4Grid(dir_ / "lie"); });
  EXPECT_EQ(lie.status, -1);
  EXPECT_FALSE(lie.ncolsSet);  // nothing takes it for a grid with values
  EXPECT_NE(out.find("OpenR4Grid in Grid_Module"), std::string::npos) << out;

  // A size whose byte count passes the 8-byte range must not wrap into a small one.
  WriteFile(dir_ / "vast.hdr",
            "ncols 2147483647\nnrows 2147483647\nxllcorner 0\nyllcorner 0\ncellsize 1\n");
  // The cells would take about 1.8e19 bytes, while a signed 8-byte integer ends near 9.2e18.
  WriteFile(dir_ / "vast.flt", LittleEndianBytes<float>({1.0f, 2.0f}));
  out = Printed([&] { EXPECT_EQ(OpenR4Grid(dir_ / "vast").status, -1); });
  EXPECT_NE(out.find("OpenR4Grid in Grid_Module"), std::string::npos) << out;

  WriteFile(dir_ / "neg.hdr", "ncols -3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n");
  WriteFile(dir_ / "neg.flt", "");
  out = Printed([&] { EXPECT_EQ(OpenR4Grid(dir_ / "neg").status, -1); });
  EXPECT_NE(out.find("OpenR4Grid in Grid_Module"), std::string::npos) << out;

  // A valid header with no body: the message must name the missing raster.
  WriteFile(dir_ / "headless.hdr", test_support::ReadFile(file_ + ".hdr"));
  out = Printed([&] { EXPECT_EQ(OpenR4Grid(dir_ / "headless").status, -1); });
  EXPECT_NE(out.find("Unable to open " + dir_ / "headless"), std::string::npos) << out;

  // No extension is removed from the name.
  out = Printed([&] { EXPECT_EQ(OpenR4Grid(file_ + ".flt").status, -1); });
  // Holds for the refusals above taken together; a unit still held by one of them would change the
  // number handed out.
  EXPECT_EQ(GetFreeUnit(), freeUnit) << "a refused read leaves no unit open";
}

}  // namespace
}  // namespace stormreach
