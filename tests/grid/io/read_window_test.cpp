/*
 * Checks how a read is planned when a raster file and a clip grid differ in place, size or cell
 * size. The tests build headers in memory, hand them to ComputeReadWindow and look at what comes
 * back: the geometry of the grid to fill, the matching ranges of columns and rows in file and
 * grid, and a text that is empty on success. The file header is an in-out argument, since a clip
 * grid in feet rewrites it.
 */
#include "grid/io/read_window.h"

#include <gtest/gtest.h>

#include <string>

namespace stormreach {
namespace {

Grid_header Header(int32_t ncols, int32_t nrows, double x0, double y0, double cellsize) {
  Grid_header h;
  h.SetGridHeader(ncols, nrows, x0, y0, {.cellsize = cellsize});
  return h;
}

struct WindowCase {
  const char* name;
  Grid_header clip;
  double x0, y0;          // expected grid corner
  int32_t ncols, nrows;   // expected grid size
  // The nine values in braces are file columns, file rows, grid columns, grid rows, then straight.
  // Rows count from the top, so file row 1 is at y 2070.
  RasterReadWindow window;
};

// File: 10 x 8 cells of 10 m, lower-left (1000, 2000), so xmax 1090, ymax 2070.
TEST(ReadWindow, GridLiesOnTheFileLatticeOverTheClipExtent) {
  // The clip corner goes down to the file's lattice: 985 is 1.5 cells west, so the grid starts at
  // 980 and file columns 1 to 8 land in grid columns 3 to 10. A corner 0.009 m off is only 0.0009
  // cells and counts as equal; without that tolerance 1999.991 would drop to 1990.
  const WindowCase cases[] = {
      {"identical", Header(10, 8, 1000, 2000, 10), 1000, 2000, 10, 8, {1, 10, 1, 8, 1, 10, 1, 8, true}},
      {"within a thousandth of a cell", Header(10, 8, 1000.009, 1999.991, 10), 1000, 2000, 10, 8,
       {1, 10, 1, 8, 1, 10, 1, 8, true}},
      {"inside", Header(5, 5, 1025, 2012, 10), 1020, 2010, 5, 5, {3, 7, 3, 7, 1, 5, 1, 5, false}},
      {"one and a half cells west", Header(10, 8, 985, 2000, 10), 980, 2000, 10, 8,
       {1, 8, 1, 8, 3, 10, 1, 8, false}},
      {"beyond east and south", Header(15, 13, 1000, 1950, 10), 1000, 1950, 15, 13,
       {1, 10, 1, 8, 1, 10, 1, 8, false}},
      {"half the cell size", Header(20, 16, 1000, 2000, 5), 1000, 2000, 10, 8,
       {1, 10, 1, 8, 1, 10, 1, 8, true}},
      // Same counts and cell size, four cells east: a shifted window, not the
      // file's own extent.
      {"shifted by four cells", Header(10, 8, 1040, 2000, 10), 1040, 2000, 10, 8,
       {5, 10, 1, 8, 1, 6, 1, 8, false}},
  };
  for (const WindowCase& c : cases) {
    // Built anew for each case because the call may change it.
    Grid_header file = Header(10, 8, 1000, 2000, 10);
    Grid_header grid;
    RasterReadWindow w;
    EXPECT_EQ(ComputeReadWindow(file, c.clip, grid, w), "") << c.name;
    EXPECT_DOUBLE_EQ(grid.x0, c.x0) << c.name;
    EXPECT_DOUBLE_EQ(grid.y0, c.y0) << c.name;
    EXPECT_EQ(grid.ncols, c.ncols) << c.name;
    EXPECT_EQ(grid.nrows, c.nrows) << c.name;
    // xmax and ymax are the lower-left corner of the last cell, not the outer edge: 1000 + 9 * 10
    // = 1090.
    EXPECT_DOUBLE_EQ(grid.xmax, c.x0 + (c.ncols - 1) * 10.0) << c.name;
    EXPECT_DOUBLE_EQ(grid.ymax, c.y0 + (c.nrows - 1) * 10.0) << c.name;
    EXPECT_EQ(grid.cellsize, 10.0) << c.name;
    const RasterReadWindow& e = c.window;
    EXPECT_EQ(w.fileCol1, e.fileCol1) << c.name;
    EXPECT_EQ(w.fileCol2, e.fileCol2) << c.name;
    EXPECT_EQ(w.fileRow1, e.fileRow1) << c.name;
    EXPECT_EQ(w.fileRow2, e.fileRow2) << c.name;
    EXPECT_EQ(w.gridCol1, e.gridCol1) << c.name;
    EXPECT_EQ(w.gridCol2, e.gridCol2) << c.name;
    EXPECT_EQ(w.gridRow1, e.gridRow1) << c.name;
    EXPECT_EQ(w.gridRow2, e.gridRow2) << c.name;
    EXPECT_EQ(w.straight, e.straight) << c.name;
  }
}

// Far from the origin a relative test would call extents hundreds of metres
// apart identical; the read must follow the clip grid instead.
TEST(ReadWindow, LargeCoordinatesAreComparedInCells) {
  Grid_header file = Header(100, 100, 500000, 5000000, 10);
  const Grid_header clip = Header(100, 100, 500400, 5000000, 10);
  Grid_header grid;
  RasterReadWindow w;
  ASSERT_EQ(ComputeReadWindow(file, clip, grid, w), "");
  EXPECT_EQ(grid.x0, 500400);
  EXPECT_FALSE(w.straight);
  // 400 m is 40 cells, so file columns 41 to 100 fill grid columns 1 to 60.
  EXPECT_EQ(w.fileCol1, 41);
  EXPECT_EQ(w.gridCol1, 1);
  EXPECT_EQ(w.gridCol2, 60);
}

TEST(ReadWindow, Failures) {
  Grid_header file = Header(10, 8, 1000, 2000, 10);
  Grid_header grid;
  RasterReadWindow w;
  EXPECT_EQ(ComputeReadWindow(file, Grid_header{}, grid, w), "Clipgrid not assigned");
  EXPECT_EQ(ComputeReadWindow(file, Header(5, 5, 5000, 2000, 10), grid, w),
            "Clipgrid does not overlap");
  EXPECT_EQ(grid.ncols, 5);  // the geometry is set before the overlap test
}

TEST(ReadWindow, ClipFromFeetMakesTheFileCountAsFeet) {
  Grid_header file = Header(10, 10, 0, 0, 10);
  Grid_header clip = Header(10, 10, 0, 0, 3.048);
  clip.fromFeet = true;
  Grid_header grid;
  RasterReadWindow w;
  ASSERT_EQ(ComputeReadWindow(file, clip, grid, w), "");
  // The file header itself goes from 10 to 3.048, which puts both on one lattice. The grid is
  // already in metres, so its own flag stays false.
  EXPECT_TRUE(file.fromFeet);
  EXPECT_DOUBLE_EQ(file.cellsize, 3.048);
  EXPECT_DOUBLE_EQ(grid.dx, 3.048);
  EXPECT_FALSE(grid.fromFeet);
  EXPECT_TRUE(w.straight);
}

}  // namespace
}  // namespace stormreach
