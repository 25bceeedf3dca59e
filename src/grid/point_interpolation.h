// Values of real grids at map points: bilinear from the four cells around the
// point (cell values stand at the cells' lower-left corners), or the value of
// the cell holding the point, or of the nearest cell. A value counts as data
// when it is greater than the grid's nodata; a grid in a scratch file answers
// as the same grid in memory.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "grid/grid.h"

namespace stormreach {

struct ExtractR4ValueXYOptions {
  std::optional<bool> interpolate{};      // default true
  std::optional<bool> noInterpolation{};  // true: the cell's value; with interpolate true: nodata
  std::optional<bool> nodataAsZero{};     // nodata corners count as 0 when one corner has data
  std::optional<bool> absoluteValues{};   // remembered for later calls: absolute values
  std::optional<bool> nearest{};          // the cell whose reference point is nearest
};
// Accepts the grid's whole extent, its east and north edges included; nodata outside.
float ExtractR4ValueXY(R4Grid_type& grid, double x, double y,
                       const ExtractR4ValueXYOptions& options = {});

struct ExtractR8ValueXYOptions {
  std::optional<bool> interpolate{};
  std::optional<bool> noInterpolation{};
};
// Accepts the closed box of reference points (x0..xmax, y0..ymax); nodata outside.
double ExtractR8ValueXY(R8Grid_type& grid, double x, double y,
                        const ExtractR8ValueXYOptions& options = {});

// ExtractR4ValueXY with its default options split by coordinate, for passes
// that sample many points on the same columns or rows and for threads sharing
// a grid: each axis is what the getter derives from x alone (or y alone), and
// InMemoryR4ValueXY combines two into the getter's value without writing
// anything shared.
struct BilinearAxis {
  double fraction = 0.0;     // offset from the cell's reference coordinate, in cells
  int32_t cell = 0;          // column (row) holding the coordinate, extent edges pulled in
  bool inside = false;       // within the extent, its east (north) edge included
  bool edge = false;         // the first or last column (row): the cell's own value
  bool onReference = false;  // within 1e-8 of the cell's reference coordinate
};
BilinearAxis ColumnAxis(const Grid_header& grid, double x);
BilinearAxis RowAxis(const Grid_header& grid, double y);

namespace point_interpolation {
// The four corners c1 (the point's cell), c2 (east), c3 (north), c4
// (north-east) weighted by the point's offsets, summed in this order.
inline double Bilinear(double c1, double c2, double c3, double c4, double fx, double fy) {
  return c1 * (1.0 - fx) * (1.0 - fy) + c2 * fx * (1.0 - fy) + c3 * (1.0 - fx) * fy +
         c4 * fx * fy;
}
}  // namespace point_interpolation

// ExtractR4ValueXY(grid, x, y) of a grid held in memory, for the axes of x and
// y, with `absolute` in place of the remembered setting: the same steps as
// the getter's in-memory path with its default options. Always inline, for
// passes that sample every cell's neighbourhood (a call costs as much as the
// sample).
[[gnu::always_inline]] inline float InMemoryR4ValueXY(const R4Grid_type& g, const BilinearAxis& column,
                               const BilinearAxis& row, bool absolute) {
  const float nd = GetNodataR4(g);
  if (!column.inside || !row.inside) return nd;
  const int32_t col = column.cell, r = row.cell;
  auto read = [&](int32_t c, int32_t rr) {
    return g.isStoredCell(c, rr) && c <= g.ncols && rr <= g.nrows ? g.cell(c, rr) : nd;
  };
  auto finish = [&](float v) {
    if (v != v) v = nd;
    return absolute ? std::fabs(v) : v;
  };
  if ((column.onReference && row.onReference) || column.edge || row.edge) {
    return finish(read(col, r));
  }
  float c[4] = {read(col, r), read(col + 1, r), read(col, r - 1), read(col + 1, r - 1)};
  for (float v : c) {
    if (v != v) return nd;
  }
  if (absolute) {
    for (float& v : c) v = std::fabs(v);
  }
  const float lowest = std::min(std::min(c[0], c[1]), std::min(c[2], c[3]));
  if (lowest > nd) {
    return finish(static_cast<float>(
        point_interpolation::Bilinear(c[0], c[1], c[2], c[3], column.fraction, row.fraction)));
  }
  return c[0] > nd ? c[0] : nd;
}

// The setting ExtractR4ValueXY remembers between calls (false at start).
bool ExtractR4AbsoluteSetting();
void ResetExtractR4AbsoluteSetting();

}  // namespace stormreach
