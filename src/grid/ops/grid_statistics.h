// Summaries of the data cells of a 4-byte real grid: their number, mean and
// spread, and quantiles. A data cell is one whose value is not exactly the
// grid's nodata; a NaN cell counts as data. The grid is read row by row (an
// on-disk grid is left in row access) and never changed.
//
// A grid without counted cells has no mean and no quantiles: those come back
// as -9999.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "grid/grid.h"

namespace stormreach {

// Number of data cells; -9999 when the row buffer cannot be had.
int64_t CountDataR4(R4Grid_type& grid);

struct MeanR4Options {
  float* variance = nullptr;  // population variance, when wanted
  float* stdDev = nullptr;    // its square root, when wanted
};
// Mean of the data cells (sum and count in 8-byte reals); variance and
// standard deviation take a second pass. NaN for each output when the grid
// has no data cells; -9999 when the row buffer cannot be had.
void meanR4(R4Grid_type& grid, float& mean, const MeanR4Options& options = {});

struct QuantileR4Options {
  std::optional<bool> useHistogram{};  // true: from a histogram of 10000 bins
  std::optional<int32_t> nbins{};      // 1 or more: from a histogram of this many bins
  std::optional<float> minValue{};     // count only data cells greater than this
  // Given together: after the histogram method they hold its n + 1 bin edges
  // and cumulative fractions (indices 0..n); otherwise they come back empty.
  std::vector<float>* bins = nullptr;
  std::vector<float>* cumulative = nullptr;
};
// values[i] := the value below which the fraction quantiles[i] of the counted
// cells lie (one value per fraction, as far as `values` reaches).
//
// Exactly, from the sorted values s(1..m): position x = q m; below 2 it gives
// s(1), at or above m s(m), otherwise s(k) + (x - k)(s(k+1) - s(k)) with k the
// whole part of x. When the values do not fit in memory, or a histogram is
// asked for, approximately from a histogram of equal-width bins between the
// grid's MinR4 (or minValue, when greater) and its MaxR4; NaN cells have no
// bin there and are left out.
void quantileR4(R4Grid_type& grid, std::span<const float> quantiles, std::span<float> values,
                const QuantileR4Options& options = {});

}  // namespace stormreach
