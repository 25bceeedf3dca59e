/*
 * Reduces a small part of a grid to one value or one cell. The 3 x 3 functions fetch nine values
 * and fold them in one loop, the nearest-positive search reads single cells of a clipped square,
 * and the grid minimum goes row by row through one buffer. Where nothing counts the result is a
 * sentinel: the largest finite number for the minima, -9999 for the positive mean and the cell
 * search. The last function keeps one process-wide array, which must be cleared before it can be
 * initialised again.
 */
#include "grid/ops/window_stats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/row_access.h"
#include "grid/window_access.h"

namespace stormreach {
namespace {

constexpr float kNoMinimumR4 = std::numeric_limits<float>::max();
constexpr double kNoMinimumR8 = std::numeric_limits<double>::max();
constexpr float kNoPositive = -9999.0f;
constexpr int32_t kNoCell = -9999;
constexpr float kCornerWeight = static_cast<float>(1.0 / kSqrt2);  // the diagonal's distance weight

// Corners of the 3 x 3 array (north-west, north-east, south-west, south-east).
constexpr bool IsCorner(size_t k) { return k == 0 || k == 2 || k == 6 || k == 8; }

}  // namespace

float Mean3x3R4(R4Grid_type& grid, int32_t col, int32_t row, const Mean3x3R4Options& options) {
  const std::array<float, 9> values = ExtractR4Neighborhood(grid, col, row);
  float sum = 0.0f, weights = 0.0f;
  for (size_t k = 0; k < values.size(); ++k) {
    // With both options set, a centre of 4, one corner of 2 and zeros elsewhere give (4 + 1.414) /
    // (1 + 0.707), about 3.17.
    const float w = options.weighted && IsCorner(k) ? kCornerWeight : 1.0f;
    const float v = values[k] * w;
    if (!options.greaterThanZero) {
      sum += v;
    } else if (v > 0.0f) {
      sum += v;
      weights += w;
    }
  }
  if (!options.greaterThanZero) return sum / 9.0f;  // over 9 whatever the weights
  return weights > 0.0f ? sum / weights : kNoPositive;
}

float Min3x3R4(R4Grid_type& grid, int32_t col, int32_t row, const Min3x3R4Options& options) {
  const std::array<float, 9> values = ExtractR4Neighborhood(grid, col, row);
  const float nodata = GetNodataR4(grid);
  float least = kNoMinimumR4;
  for (const float v : values) {
    // IncludeNodata outranks greaterThanZero; the nodata is compared only when neither is set.
    const bool counts = options.IncludeNodata    ? true
                        : options.greaterThanZero ? v > 0.0f
                                                  : v != nodata;
    // The order of the arguments matters: a NaN as the second one never replaces least.
    if (counts) least = std::min(least, v);
  }
  return least;
}

// The given radius outranks the distance, and without either the square reaches 2 cells each way.
// Corners of the square count too, so a hit may lie further off than the distance.
void NearestPositiveI8(I8Grid_type& grid, double x, double y, int32_t& col, int32_t& row,
                       const NearestPositiveI8Options& options) {
  int32_t n = 2;
  if (options.radius) {
    n = *options.radius;
  } else if (options.distance) {
    // The larger cell side sets the count: 250 over cells of 100 x 50 gives 2.5, rounded to 3.
    const double cells = std::round(*options.distance / std::max(grid.dx, grid.dy));
    // NaN fails every ordering test, hence the comparison with itself; bounding the count first
    // keeps the cast to int32_t defined.
    n = cells < 1.0 || cells != cells ? 1
        : cells > std::max(grid.ncols, grid.nrows) ? std::max(grid.ncols, grid.nrows)
                                                   : static_cast<int32_t>(cells);
  }
  col = kNoCell;
  row = kNoCell;
  int32_t c0 = 0, r0 = 0;
  grid.GetColRow(x, y, c0, r0);
  // 64-bit sums keep a huge radius from overflowing before the clip to the grid.
  const int64_t wide = n;
  const auto c1 = static_cast<int32_t>(std::max<int64_t>(c0 - wide, 1));
  const auto c2 = static_cast<int32_t>(std::min<int64_t>(c0 + wide, grid.ncols));
  const auto r1 = static_cast<int32_t>(std::max<int64_t>(r0 - wide, 1));
  const auto r2 = static_cast<int32_t>(std::min<int64_t>(r0 + wide, grid.nrows));
  double best = kNoMinimumR8;
  for (int32_t r = r1; r <= r2; ++r) {
    for (int32_t c = c1; c <= c2; ++c) {
      if (ExtractI8ValueColRow(grid, c, r) <= 0) continue;
      double cx = 0.0, cy = 0.0;
      grid.GetXY(c, r, cx, cy);
      // Squared distances order the cells as true distances do, so no root is needed.
      const double squared = (cx - x) * (cx - x) + (cy - y) * (cy - y);
      if (squared < best) {  // strictly: the first visited wins a tie
        best = squared;
        col = c;
        row = r;
      }
    }
  }
}

double MinR8(R8Grid_type& grid, const MinR8Options& options) {
  // Rows and columns beyond the grid hold no cells to read.
  const int32_t c1 = std::max(options.c1.value_or(1), 1);
  const int32_t c2 = std::min(options.c2.value_or(grid.ncols), grid.ncols);
  const int32_t r1 = std::max(options.r1.value_or(1), 1);
  const int32_t r2 = std::min(options.r2.value_or(grid.nrows), grid.nrows);
  const double nodata = GetNodataR8(grid);
  double least = kNoMinimumR8;
  if (c2 < c1 || r2 < r1) return least;
  // One buffer for a whole row, reused for each; column c sits at index c - 1.
  std::vector<double> values(static_cast<size_t>(grid.ncols));
  for (int32_t r = r1; r <= r2; ++r) {
    ExtractRowInto(grid, r, std::span<double>(values), nodata);
    for (int32_t c = c1; c <= c2; ++c) {
      const double v = values[static_cast<size_t>(c - 1)];
      if (v != nodata) least = std::min(least, v);
    }
  }
  return least;
}

// ---- the cell-level distance-weighted mean entry ----

namespace {

constexpr const char* kDwmSource = "distanceWeightedMean in Grid_Module";
constexpr float kNoMean = -9999.0f;

struct CircleArray {  // prepared by initialise, released by clear; its values are never read
  bool allocated = false;
  std::vector<float> values;
};
CircleArray& Circle() {
  static CircleArray circle;
  return circle;
}

void ReportDwm(HandleErrorOptions options) {
  options.calledFrom = kDwmSource;
  Report(options);
}

}  // namespace

// Initialise is handled before clear, so a call asking for both only initialises.
float distanceWeightedMean(Grid_header& grid, const DistanceWeightedMeanOptions& options) {
  if (!(grid.dx == grid.dy)) {
    WriteMessage("DistanceWeightedMean requires square cellsize");
    grid.status = -1;
    return 0.0f;
  }
  if (options.initialise.value_or(false)) {
    if (!options.radius) {
      ReportDwm({.custom1 = "Need radius to initialize"});
      return kNoMean;
    }
    CircleArray& circle = Circle();
    // A radius of 250 with cells of 100 gives g = 2, a side of 7 and 49 values.
    const double g = std::trunc(*options.radius / grid.cellsize);
    const double side = std::max(2.0 * (g + 1.0) + 1.0, 0.0);  // offsets -(g + 1)..g + 1
    bool made = false;
    // The size is tested as a double before the cast, so a NaN or oversized side ends in the
    // report below.
    if (!circle.allocated && side * side <= static_cast<double>(circle.values.max_size())) {
      try {
        circle.values.assign(static_cast<size_t>(side * side), 0.0f);
        circle.allocated = made = true;
      } catch (const std::bad_alloc&) {
      }
    }
    if (!made) ReportDwm({.code = 200, .objectName = "circle"});  // already prepared, or no memory
    return kNoMean;
  }
  if (options.clear.value_or(false)) {
    // Assigning a fresh object frees the values and resets the flag together, which lets a later
    // initialise succeed.
    Circle() = CircleArray{};
    return kNoMean;
  }
  if (options.x) {
    if (!options.y) ReportDwm({.custom1 = "Need x and y"});
    return kNoMean;
  }
  if (options.col && options.row) return kNoMean;
  ReportDwm({.custom1 = "Need col row or x y arguments"});
  return kNoMean;
}

}  // namespace stormreach
