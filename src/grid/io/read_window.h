// The window of a raster file that covers a clip grid's extent.
//
// A grid read against a clip grid lies on the file's cell lattice, keeps the
// file's cell size and spans the file cells that hold the clip grid's corners
// (counted on past the file's edges where needed). The file columns and rows
// to read, where they land in the grid, and whether the read can copy the
// file straight or must pad with -9999 follow from that.
#pragma once

#include <cstdint>
#include <string>

#include "grid/grid_header.h"

namespace stormreach {

struct RasterReadWindow {
  int32_t fileCol1 = 1, fileCol2 = 0;  // file columns to read
  int32_t fileRow1 = 1, fileRow2 = 0;  // file rows to read
  int32_t gridCol1 = 1, gridCol2 = 0;  // grid columns that receive them
  int32_t gridRow1 = 1, gridRow2 = 0;  // grid rows that receive them
  bool straight = true;                // grid == file: row r of the grid is file record r
};

// Fraction of a cell within which two extents count as the same.
inline constexpr double kSameExtentCellFraction = 1e-3;

// Sets the geometry of `grid` (x0, y0, xmax, ymax, cellsize, dx, dy, ncols,
// nrows) from the file header `fileHeader` and the extent of `clipGrid`, and
// fills `window`. A clip grid from feet makes the file's corner and cell size
// count as feet (fileHeader is converted to metres in place). Returns an empty
// text on success, otherwise the failure text ("Clipgrid not assigned",
// "Clipgrid does not overlap"); reporting it is the caller's.
// Gives `grid` the size ncols x nrows and the corner, edges and cell sizes of
// `from`.
void TakeGeometry(Grid_header& grid, const Grid_header& from, int32_t ncols, int32_t nrows);

std::string ComputeReadWindow(Grid_header& fileHeader, const Grid_header& clipGrid,
                              Grid_header& grid, RasterReadWindow& window);

}  // namespace stormreach
