#include "grid/subgrid.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "grid/row_access.h"

namespace stormreach {

namespace {

struct ClipPlan {
  int32_t ncols = 0, nrows = 0;
  double x0 = 0.0, y0 = 0.0;
  // Source block, numbered without a gap: 0 is the row above row 1 (the
  // column west of column 1), -1 the one beyond it.
  int64_t firstCol = 0, lastCol = 0, firstRow = 0, lastRow = 0;
};

// The source's column and row that hold a point, as GetColRow locates them
// inside the grid (with its 1e-8 map-unit tolerance), numbered on through 0
// beyond the grid's sides. GetColRow numbers the rows above a grid and the
// columns west of it -1, -2, ... with no 0 (and gives corners two and three
// rows above one row too few): counted from those, a block reaching there
// would be one row or column too many and every cell in it would shift.
constexpr double kLocateTolerance = 1e-8;

int64_t WholeCells(double cells) {
  constexpr double kFar = 4.0e18;  // beyond any grid, inside the 8-byte range
  return static_cast<int64_t>(std::clamp(std::floor(cells), -kFar, kFar));
}

int64_t ColumnHolding(const Grid_header& g, double x) {
  return WholeCells((x - g.x0 + kLocateTolerance) / g.dx) + 1;
}

int64_t RowHolding(const Grid_header& g, double y) {
  return int64_t{g.nrows} - WholeCells((y - g.y0 + kLocateTolerance) / g.dy);
}

bool PlanClip(const Grid_header& source, const ClipGridOptions& o, ClipPlan& plan) {
  if (o.clipGrid != nullptr) {
    const Grid_header& clip = *o.clipGrid;
    plan.ncols = clip.ncols;
    plan.nrows = clip.nrows;
    plan.x0 = clip.x0;
    plan.y0 = clip.y0;
    plan.firstCol = ColumnHolding(source, clip.x0);
    plan.lastRow = RowHolding(source, clip.y0);
    plan.lastCol = ColumnHolding(source, clip.xmax);
    plan.firstRow = RowHolding(source, clip.ymax);
    return true;
  }
  if (!o.c1 || !o.c2 || !o.r1 || !o.r2) return false;
  plan.firstCol = *o.c1;
  plan.lastCol = *o.c2;
  plan.firstRow = *o.r1;
  plan.lastRow = *o.r2;
  plan.ncols = *o.c2 - *o.c1 + 1;
  plan.nrows = *o.r2 - *o.r1 + 1;
  plan.x0 = source.x0 + (*o.c1 - 1) * source.dx;
  plan.y0 = source.y0 + (source.nrows - *o.r2) * source.dy;
  return true;
}

template <class T>
TypedGrid<T> ClipGrid(TypedGrid<T>& source, const ClipGridOptions& options, float nodata,
                      std::vector<T> (*extractRow)(TypedGrid<T>&, int32_t),
                      int32_t (*setRow)(TypedGrid<T>&, int32_t, std::span<const T>)) {
  TypedGrid<T> result;
  result.status = -1;
  ClipPlan plan;
  if (!PlanClip(source, options, plan)) return result;
  CreateGrid(result, {.ncols = plan.ncols, .nrows = plan.nrows, .x0 = plan.x0, .y0 = plan.y0,
                      .cellsize = source.cellsize, .dx = source.dx, .dy = source.dy,
                      .nodata = nodata});
  if (result.status != 0) return result;

  // Columns beyond the source's sides read as the rows outside it do.
  constexpr T kOutside = static_cast<T>(-9999);
  const int64_t width = plan.lastCol < plan.firstCol ? 0 : plan.lastCol - plan.firstCol + 1;
  std::vector<T> blockRow(static_cast<size_t>(width));
  int32_t failures = 0;
  int64_t k = 0;
  // Rows past the new grid's last would be dropped: they are not read.
  for (int64_t i = plan.firstRow; i <= plan.lastRow && k < result.nrows; ++i) {
    ++k;
    // Rows beyond the source's top and bottom hold -9999 throughout.
    const std::vector<T> sourceRow = i >= 1 && i <= source.nrows
                                         ? extractRow(source, static_cast<int32_t>(i))
                                         : std::vector<T>();
    for (int64_t j = 0; j < width; ++j) {
      const int64_t c = plan.firstCol + j;
      blockRow[static_cast<size_t>(j)] =
          c >= 1 && c <= static_cast<int64_t>(sourceRow.size()) ? sourceRow[c - 1] : kOutside;
    }
    if (setRow(result, static_cast<int32_t>(k), blockRow) != 0) ++failures;
  }
  result.status = failures == 0 ? 0 : -1;
  return result;
}

}  // namespace

I4Grid_type ClipI4Grid(I4Grid_type& source, const ClipGridOptions& options) {
  return ClipGrid<int32_t>(source, options, static_cast<float>(GetNodataI4(source)), &ExtractI4row,
                           &SetI4row);
}

R4Grid_type ClipR4Grid(R4Grid_type& source, const ClipGridOptions& options) {
  return ClipGrid<float>(source, options, GetNodataR4(source), &ExtractR4row, &SetR4row);
}

}  // namespace stormreach
