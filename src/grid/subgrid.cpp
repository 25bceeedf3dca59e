#include "grid/subgrid.h"

#include <vector>

#include "grid/row_access.h"

namespace stormreach {

namespace {

struct ClipPlan {
  int32_t ncols = 0, nrows = 0;
  double x0 = 0.0, y0 = 0.0;
  int32_t firstCol = 0, lastCol = 0, firstRow = 0, lastRow = 0;  // source block
};

bool PlanClip(const Grid_header& source, const ClipGridOptions& o, ClipPlan& plan) {
  if (o.clipGrid != nullptr) {
    const Grid_header& clip = *o.clipGrid;
    plan.ncols = clip.ncols;
    plan.nrows = clip.nrows;
    plan.x0 = clip.x0;
    plan.y0 = clip.y0;
    source.GetColRow(clip.x0, clip.y0, plan.firstCol, plan.lastRow);
    source.GetColRow(clip.xmax, clip.ymax, plan.lastCol, plan.firstRow);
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
  const int64_t width =
      plan.lastCol < plan.firstCol ? 0 : static_cast<int64_t>(plan.lastCol) - plan.firstCol + 1;
  std::vector<T> blockRow(static_cast<size_t>(width));
  int32_t failures = 0;
  int32_t k = 0;
  for (int32_t i = plan.firstRow; i <= plan.lastRow; ++i) {
    ++k;
    const std::vector<T> sourceRow = extractRow(source, i);
    for (int64_t j = 0; j < width; ++j) {
      const int64_t c = plan.firstCol + j;
      blockRow[static_cast<size_t>(j)] =
          c >= 1 && c <= static_cast<int64_t>(sourceRow.size()) ? sourceRow[c - 1] : kOutside;
    }
    if (k <= result.nrows && setRow(result, k, blockRow) != 0) ++failures;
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
