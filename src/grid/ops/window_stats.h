// Reducers of a small neighbourhood or block to one value or one cell: the
// 3 x 3 mean and minimum around a cell, the positive cell nearest a map point,
// the minimum of a block; and the cell-level distance-weighted mean entry.
// None of them writes to the grid or reports; they read grids in memory and
// in scratch files alike through the cell and row accessors.
#pragma once

#include <cstdint>
#include <optional>

#include "grid/grid.h"

namespace stormreach {

struct Mean3x3R4Options {
  bool greaterThanZero = false;  // average the positive cells only
  bool weighted = false;         // corners weigh 1/sqrt(2), the rest 1
};
// Without greaterThanZero: the sum of the nine (weighted) values over 9, nodata
// and the nodata of positions beyond the grid's edge summed like any value.
// With it: the weighted mean of the positive values; -9999.0 when there is none.
float Mean3x3R4(R4Grid_type& grid, int32_t col, int32_t row, const Mean3x3R4Options& options = {});

struct Min3x3R4Options {
  bool greaterThanZero = false;  // the positive values only
  bool IncludeNodata = false;    // all nine values, nodata included
};
// The least of the 3 x 3 values: all nine with IncludeNodata; else the positive
// ones with greaterThanZero, else those that are not nodata; 3.4028235e38 when
// none is left.
float Min3x3R4(R4Grid_type& grid, int32_t col, int32_t row, const Min3x3R4Options& options = {});

struct NearestPositiveI8Options {
  std::optional<int32_t> radius{};   // cells, used as given
  std::optional<double> distance{};  // metres: rounded to cells of max(dx, dy), at least 1
};
// The cell with a value above 0 whose reference point (lower-left corner) is
// nearest (x, y), within the square of 2 (or the given) cells around the cell
// holding the point, clipped to the grid; ties go to the upper row, then the
// left column. col and row are -9999 when there is none.
void NearestPositiveI8(I8Grid_type& grid, double x, double y, int32_t& col, int32_t& row,
                       const NearestPositiveI8Options& options = {});

struct MinR8Options {  // each bound defaults by itself; the block is clipped to the grid
  std::optional<int32_t> c1{}, c2{}, r1{}, r2{};
};
// The least data value of the block; 1.7976931348623157e308 when there is none.
double MinR8(R8Grid_type& grid, const MinR8Options& options = {});

struct DistanceWeightedMeanOptions {
  std::optional<int32_t> col{}, row{};
  std::optional<double> x{}, y{};
  std::optional<double> radius{};  // metres
  std::optional<bool> initialise{};
  std::optional<bool> clear{};
};
// The interface of a distance-weighted mean at a cell or point: initialise
// (prepare the circle for a radius), clear (release it) or query. No mean is
// computed here (the filter of wd_mean_filter.h computes one): accepted calls
// give -9999.0; cells that are not square give 0.0 and leave status -1.
float distanceWeightedMean(Grid_header& grid, const DistanceWeightedMeanOptions& options = {});

}  // namespace stormreach
