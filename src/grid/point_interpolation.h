// Values of real grids at map points: bilinear from the four cells around the
// point (cell values stand at the cells' lower-left corners), or the value of
// the cell holding the point, or of the nearest cell. A value counts as data
// when it is greater than the grid's nodata.
#pragma once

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

// The setting ExtractR4ValueXY remembers between calls (false at start).
bool ExtractR4AbsoluteSetting();
void ResetExtractR4AbsoluteSetting();

}  // namespace stormreach
