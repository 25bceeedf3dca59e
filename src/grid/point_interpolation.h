// Values of real grids at map points: bilinear from the four cells around the
// point (cell values stand at the cells' lower-left corners), or the value of
// the cell holding the point, or of the nearest cell. A value counts as data
// when it is greater than the grid's nodata.
#pragma once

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
// ExtractR4ValueXY(grid, x, y) of a grid held in memory, for the axes of x and
// y, with `absolute` in place of the remembered setting.
float InMemoryR4ValueXY(const R4Grid_type& grid, const BilinearAxis& column,
                        const BilinearAxis& row, bool absolute);

// The setting ExtractR4ValueXY remembers between calls (false at start).
bool ExtractR4AbsoluteSetting();
void ResetExtractR4AbsoluteSetting();

}  // namespace stormreach
