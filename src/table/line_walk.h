// The one integer line walk of the system: a straight step between two map
// points, clipped to a grid's box, turned into the cells it crosses by a
// Bresenham walk. Line rasterizing, the cell chains of line segments and the
// flow forced along lines all walk their lines here.
//
// The walk runs along the longer axis (columns, or rows for a steep step
// where |dc| < |dr| strictly; an exact diagonal runs along columns), from the
// end with the smaller walked coordinate, and moves the other coordinate only
// when the error term falls strictly below 0. Cells are listed in that
// walking order; a caller that needs the step's own direction asks whether
// the ends were exchanged.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "grid/grid_header.h"

namespace stormreach {

struct LineCell {
  int32_t col = 0;
  int32_t row = 0;
  bool operator==(const LineCell&) const = default;
};

// A clipping box in map units.
struct LineClipBox {
  double left = 0.0, right = 0.0, bottom = 0.0, top = 0.0;
};

// The grid's full extent, x0 .. xmax + cellsize by y0 .. ymax + cellsize (the
// cell size serves both directions).
LineClipBox GridClipBox(const Grid_header& grid);

// A step cut to the box along its own line. The clipped ends keep the step's
// direction (end 1 stays end 1). False, and the ends untouched, when the
// step lies wholly outside, passes beside the box, or has a coordinate that
// is not finite. A step within `axisTolerance` map units of vertical or
// horizontal is only limited along its length.
struct ClippedStep {
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
};
inline constexpr double kLineAxisTolerance = 0.005;
bool ClipStep(const LineClipBox& box, double x1, double y1, double x2, double y2,
              ClippedStep& out, double axisTolerance = kLineAxisTolerance);

// The cell holding a point. A negative column or row is raised by one, so the
// first position beyond the left or top edge is 0 and the numbering runs on
// without a gap (cells outside stay outside 1..ncols, 1..nrows).
LineCell WalkEndCell(const Grid_header& grid, double x, double y);

// Visits the cells from a to b in walking order; returns true when the walk
// started at b (the ends were exchanged).
template <class Visit>
bool WalkLineCells(LineCell a, LineCell b, Visit&& visit) {
  const int32_t dc = b.col > a.col ? b.col - a.col : a.col - b.col;
  const int32_t dr = b.row > a.row ? b.row - a.row : a.row - b.row;
  const bool steep = dc < dr;
  int32_t major1 = steep ? a.row : a.col, minor1 = steep ? a.col : a.row;
  int32_t major2 = steep ? b.row : b.col, minor2 = steep ? b.col : b.row;
  const bool exchanged = major1 > major2;
  if (exchanged) {
    std::swap(major1, major2);
    std::swap(minor1, minor2);
  }
  const int32_t d = major2 - major1;
  const int32_t e = minor2 > minor1 ? minor2 - minor1 : minor1 - minor2;
  const int32_t step = minor1 < minor2 ? 1 : -1;
  int32_t error = d / 2, minor = minor1;
  for (int32_t major = major1; major <= major2; ++major) {
    visit(steep ? LineCell{minor, major} : LineCell{major, minor});
    error -= e;
    if (error < 0) {
      minor += step;
      error += d;
    }
  }
  return exchanged;
}

// The cells from a to b in walking order, replacing `cells`; see WalkLineCells.
bool WalkLineCells(LineCell a, LineCell b, std::vector<LineCell>& cells);

// Clips the step to the grid's box and lists the cells it crosses.
// `cells` is replaced; with `inStepOrder` the list runs from the step's first
// end to its second, otherwise in walking order. False, with no cells, when
// the step misses the box.
bool StepCells(const Grid_header& grid, double x1, double y1, double x2, double y2,
               std::vector<LineCell>& cells, bool inStepOrder);

}  // namespace stormreach
