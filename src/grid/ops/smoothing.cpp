#include "grid/ops/smoothing.h"

#include <algorithm>
#include <array>
#include <span>

#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/row_pass.h"

namespace stormreach {
namespace {

// A cell's 3 x 3 block in window order: north-west, north, north-east, west,
// the cell, east, south-west, south, south-east (index WindowPosition - 1).
template <class T>
using Block = std::array<T, 9>;

// The block of column `col` (2..ncols-1) of an interior row.
template <class T>
Block<T> BlockAt(const RowWindow<T>& w, size_t col) {
  const size_t i = col - 1;
  return {w.above[i - 1], w.above[i],     w.above[i + 1], w.here[i - 1], w.here[i],
          w.here[i + 1],  w.below[i - 1], w.below[i],     w.below[i + 1]};
}
constexpr size_t Slot(Compass point) { return static_cast<size_t>(WindowPosition(point) - 1); }
constexpr size_t kCentre = kWindowCentre - 1;

// The 3 x 3 Gaussian of standard deviation one cell: each one-dimensional
// weight is the normal density's mass over the cell's span over its mass on
// -1.5..1.5; the nine products rounded to six decimals.
constexpr float kWeights[9] = {0.077847f, 0.123317f, 0.077847f, 0.123317f, 0.195346f,
                               0.123317f, 0.077847f, 0.123317f, 0.077847f};

float WeightSum() {
  float s = 0.0f;
  for (const float w : kWeights) s += w;
  return s;
}

// One pass over the interior, in place: the window pass hands each row's
// block over rows as they were before the pass (it reads a row before it is
// overwritten), so no cell changed in the pass counts for its neighbours.
// decide(block, col, row) gives the new value of an interior cell.
template <class T, class Decide>
void PassInterior(TypedGrid<T>& grid, const char* source, Decide decide) {
  if (grid.nrows < 3 || grid.ncols < 3) return;
  PassRowWindows(
      grid, {.source = source},
      [&](std::span<T> out, const RowWindow<T>& w) {
        std::copy(w.here.begin(), w.here.end(), out.begin());
        if (w.above.empty() || w.below.empty()) return;  // first and last row
        for (size_t col = 2; col + 1 <= out.size(); ++col) {
          out[col - 1] = decide(BlockAt(w, col), static_cast<int32_t>(col), w.row);
        }
      },
      grid);
}

// Whether the guide leaves the cell alone.
bool GuideSkips(R4Grid_type* guide, int32_t col, int32_t row) {
  return guide != nullptr && ExtractR4ValueColRow(*guide, col, row) == GetNodataR4(*guide);
}

int32_t PositiveCount(const Block<int32_t>& b) {
  int32_t n = 0;
  for (const int32_t v : b) n += v > 0 ? 1 : 0;
  return n;
}

// The three positive neighbours of a count of 4 form one whole side.
bool OneWholeSide(const Block<int32_t>& b) {
  auto on = [&](Compass p) { return b[Slot(p)] > 0; };
  using enum Compass;
  return (on(NorthWest) && on(North) && on(NorthEast)) ||
         (on(NorthWest) && on(West) && on(SouthWest)) ||
         (on(NorthEast) && on(East) && on(SouthEast)) ||
         (on(SouthWest) && on(South) && on(SouthEast));
}

}  // namespace

void SmoothR4(R4Grid_type& grid, int32_t passes) {
  const float nodata = GetNodataR4(grid);
  static const float weightSum = WeightSum();
  for (int32_t pass = 0; pass < passes; ++pass) {
    PassInterior<float>(grid, "SmoothR4 in Grid_Module",
                        [&](const Block<float>& b, int32_t, int32_t) {
                          float sum = 0.0f;
                          bool usable = true;
                          for (size_t e = 0; e < 9; ++e) {
                            // A NaN cell reads as nodata, as the cell getter gives it.
                            usable = usable && b[e] > nodata;
                            sum += kWeights[e] * b[e];
                          }
                          return usable ? sum / weightSum : b[kCentre];
                        });
  }
}

void I4NeighbourFilter(I4Grid_type& grid, const I4NeighbourFilterOptions& options) {
  const int32_t threshold = options.countThreshold.value_or(5);
  const int32_t value = options.value.value_or(1);
  PassInterior<int32_t>(grid, "I4NeighbourFilter in Grid_Module",
                        [&](const Block<int32_t>& b, int32_t col, int32_t row) {
                          if (b[kCentre] != 0 || GuideSkips(options.guide, col, row))
                            return b[kCentre];
                          return PositiveCount(b) >= threshold ? value : b[kCentre];
                        });
}

void I4NeighbourFilter2(I4Grid_type& grid, const I4NeighbourFilter2Options& options) {
  const int32_t limit = options.countLimit.value_or(0);
  PassInterior<int32_t>(grid, "I4NeighbourFilter2 in Grid_Module",
                        [&](const Block<int32_t>& b, int32_t col, int32_t row) {
                          if (!(b[kCentre] > 0) || GuideSkips(options.guide, col, row))
                            return b[kCentre];
                          const int32_t count = PositiveCount(b);
                          return count <= limit || (count == 4 && OneWholeSide(b)) ? 0 : b[kCentre];
                        });
}

}  // namespace stormreach
