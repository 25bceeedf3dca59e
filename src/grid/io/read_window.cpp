#include "grid/io/read_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace stormreach {

namespace {

// A clip grid whose corners and far edges lie within this fraction of a cell
// of the file's gives the file's own geometry. A looser test (relative to the
// coordinates' magnitude) would accept extents hundreds of metres apart and
// read the file shifted by many cells.
bool SameExtent(const Grid_header& file, const Grid_header& clip) {
  if (clip.ncols != file.ncols || clip.nrows != file.nrows) return false;
  const double tolX = kSameExtentCellFraction * std::fabs(file.dx);
  const double tolY = kSameExtentCellFraction * std::fabs(file.dy);
  const double clipEast = clip.x0 + clip.ncols * clip.dx;
  const double fileEast = file.x0 + file.ncols * file.dx;
  const double clipNorth = clip.y0 + clip.nrows * clip.dy;
  const double fileNorth = file.y0 + file.nrows * file.dy;
  return std::fabs(clip.x0 - file.x0) <= tolX && std::fabs(clipEast - fileEast) <= tolX &&
         std::fabs(clip.y0 - file.y0) <= tolY && std::fabs(clipNorth - fileNorth) <= tolY;
}


// Number of lattice cells from `low` to `high` inclusive, or -1 when it does not
// fit a 4-byte count.
int64_t LatticeCount(double low, double high, double step) {
  const double count = std::trunc((high + 1e-8 - low) / step) + 1.0;
  if (!(count >= 1.0) || count > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int64_t>(count);
}

}  // namespace

void TakeGeometry(Grid_header& grid, const Grid_header& from, int32_t ncols, int32_t nrows) {
  grid.SetDimensions(ncols, nrows);
  grid.x0 = from.x0;
  grid.y0 = from.y0;
  grid.xmax = from.xmax;
  grid.ymax = from.ymax;
  grid.cellsize = from.cellsize;
  grid.dx = from.dx;
  grid.dy = from.dy;
}

std::string ComputeReadWindow(Grid_header& file, const Grid_header& clip, Grid_header& grid,
                              RasterReadWindow& window) {
  if (!clip.ncolsSet) return "Clipgrid not assigned";

  if (clip.fromFeet && !file.fromFeet) ConvertHeaderToMeters(file);

  window = RasterReadWindow{};
  if (SameExtent(file, clip)) {
    TakeGeometry(grid, file, file.ncols, file.nrows);
    window.fileCol2 = window.gridCol2 = file.ncols;
    window.fileRow2 = window.gridRow2 = file.nrows;
    window.straight = true;
    return {};
  }

  int32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  file.GetColRow(clip.x0, clip.ymax, c1, r1);
  file.GetColRow(clip.xmax, clip.y0, c2, r2);

  Grid_header shape;
  file.GetXY(c1, r1, shape.x0, shape.ymax);
  file.GetXY(c2, r2, shape.xmax, shape.y0);
  shape.cellsize = file.cellsize;
  shape.dx = file.dx;
  shape.dy = file.dy;
  const int64_t ncols = LatticeCount(shape.x0, shape.xmax, shape.dx);
  const int64_t nrows = LatticeCount(shape.y0, shape.ymax, shape.dy);
  if (ncols < 0 || nrows < 0) return "Clipgrid does not overlap";
  TakeGeometry(grid, shape, static_cast<int32_t>(ncols), static_cast<int32_t>(nrows));

  window.fileCol1 = std::max(c1, 1);
  window.fileCol2 = std::min(file.ncols, c2);
  window.fileRow1 = std::max(r1, 1);
  window.fileRow2 = std::min(file.nrows, r2);
  if (window.fileCol2 < window.fileCol1 || window.fileRow2 < window.fileRow1) {
    return "Clipgrid does not overlap";
  }

  int32_t gc1 = 0, gr1 = 0, gc2 = 0, gr2 = 0;
  grid.GetColRow(file.x0, file.ymax, gc1, gr1);
  grid.GetColRow(file.xmax, file.y0, gc2, gr2);
  window.gridCol1 = std::max(gc1, 1);
  window.gridCol2 = std::min(grid.ncols, gc2);
  window.gridRow1 = std::max(gr1, 1);
  window.gridRow2 = std::min(grid.nrows, gr2);
  if (window.gridCol2 < window.gridCol1 || window.gridRow2 < window.gridRow1) {
    return "Clipgrid does not overlap";
  }
  // The file span and the grid span are the same cells counted twice; should
  // rounding ever make them differ, take the shorter so no read or store
  // leaves its row.
  const int32_t cols =
      std::min(window.fileCol2 - window.fileCol1, window.gridCol2 - window.gridCol1);
  const int32_t rows =
      std::min(window.fileRow2 - window.fileRow1, window.gridRow2 - window.gridRow1);
  window.fileCol2 = window.fileCol1 + cols;
  window.gridCol2 = window.gridCol1 + cols;
  window.fileRow2 = window.fileRow1 + rows;
  window.gridRow2 = window.gridRow1 + rows;

  window.straight = window.fileCol1 == 1 && window.fileRow1 == 1 && window.gridCol1 == 1 &&
                    window.gridRow1 == 1 && window.fileCol2 == file.ncols &&
                    window.gridCol2 == file.ncols && grid.ncols == file.ncols &&
                    window.fileRow2 == file.nrows && window.gridRow2 == file.nrows &&
                    grid.nrows == file.nrows;
  return {};
}

}  // namespace stormreach
