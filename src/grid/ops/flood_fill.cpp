#include "grid/ops/flood_fill.h"

#include <algorithm>
#include <new>
#include <vector>

#include "foundation/messages.h"
#include "grid/ops/cell_walk.h"
#include "grid/row_pass.h"

namespace stormreach {
namespace {

using cell_walk::kEdgeNeighbours;
using cell_walk::WalkCell;
using cell_walk::WalkEnd;

constexpr const char* kZeroValue = "Cannot use zero for flood fill";

// Stores the seed: a seed off the grid goes to the grid's own setter, which
// refuses it with its report and leaves status -1.
template <class T, class Cells>
bool StoreSeed(TypedGrid<T>& grid, Cells& cells, const WalkCell& seed, T value) {
  if (cells.Inside(seed)) {
    cells.Set(seed, value);
    return true;
  }
  cell_walk::AccessorCells<T>(grid).Set(seed, value);
  return false;
}

// The clamped neighbour of a cell: a step off the grid lands on the nearest
// cell of the edge (for a cell on the grid that is the cell itself, which
// already holds the fill value; for a seed off the grid an edge cell).
template <class Cells>
WalkCell ClampedNeighbour(const Cells& cells, const WalkCell& c, int32_t ncols, int32_t nrows,
                          int k) {
  WalkCell n = cells.StepFrom(c, k);
  if (cells.Inside(n)) return n;
  return cells.At(std::clamp(n.col, 1, std::max(ncols, 1)),
                  std::clamp(n.row, 1, std::max(nrows, 1)));
}

// The breadth-first fill shared by the queue fills and FloodZeroToNodataR4.
template <class T>
void QueueFill(TypedGrid<T>& grid, int32_t col, int32_t row, T value, int64_t* count,
               const char* source) {
  cell_walk::WithCells(grid, [&](auto& cells) {
    cell_walk::WalkSpace space;
    bool stored = false;
    const WalkEnd end = cell_walk::WalkFronts(
        space, cells.At(col, row),
        [&](const WalkCell& seed) {
          stored = StoreSeed(grid, cells, seed, value);
          if (count != nullptr) *count = 1;
        },
        [&](const WalkCell& c, std::vector<WalkCell>& next) {
          const bool onGrid = cells.Inside(c);  // false only for a seed off the grid
          for (const int k : kEdgeNeighbours) {
            const WalkCell n = onGrid ? cells.Neighbour(c, k)
                                      : ClampedNeighbour(cells, c, grid.ncols, grid.nrows, k);
            if (!cells.Inside(n) || cells.Get(n) != T{0}) continue;
            if (count != nullptr) ++*count;
            next.push_back(n);
            cells.Set(n, value);
            stored = true;
          }
        });
    if (stored) cells.Finish();
    if (end == WalkEnd::kFirstFront) row_pass::ReportBufferFailure(source, "edge1 array");
    if (end == WalkEnd::kNextFront) row_pass::ReportBufferFailure(source, "holdEdge");
  });
}

}  // namespace

void Flood_I4queue(I4Grid_type& grid, int32_t col, int32_t row, int32_t value) {
  constexpr const char* kSource = "Flood_I4queue in Grid_Module";
  if (value == 0) return Report(kSource, kZeroValue);
  QueueFill<int32_t>(grid, col, row, value, nullptr, kSource);
}

void Flood_I8queue(I8Grid_type& grid, int32_t col, int32_t row, int64_t value, int64_t* count) {
  constexpr const char* kSource = "Flood_I8queue in Grid_Module";
  if (value == 0) return Report(kSource, kZeroValue);
  QueueFill<int64_t>(grid, col, row, value, count, kSource);
}

void Flood_R4queue(R4Grid_type& grid, int32_t col, int32_t row, float value) {
  constexpr const char* kSource = "Flood_R4queue in Grid_Module";
  if (value == 0.0f) return Report(kSource, kZeroValue);
  // A NaN cell reads as the grid's nodata: with a nodata of 0 the filled
  // cells would still read as zero and the fill would never end.
  if (value != value && GetNodataR4(grid) == 0.0f) {
    return Report(kSource, "Cannot use NaN for flood fill when nodata is zero");
  }
  QueueFill<float>(grid, col, row, value, nullptr, kSource);
}

void FloodZeroToNodataR4(R4Grid_type& grid, int32_t col, int32_t row) {
  constexpr const char* kSource = "FloodZeroToNodataR4 in Grid_Module";
  const float nodata = GetNodataR4(grid);
  if (nodata == 0.0f) return Report(kSource, "Cannot flood zero cells to a nodata of zero");
  QueueFill<float>(grid, col, row, nodata, nullptr, kSource);
}

void FloodI4(I4Grid_type& grid, int32_t col, int32_t row, int32_t value) {
  constexpr const char* kSource = "FloodI4 in Grid_Module";
  if (value == 0) return Report(kSource, kZeroValue);
  // Depth first on a heap stack. A cell is set when it is found, so it is
  // pushed once; the set of cells filled is that of the recursive fill (the
  // zero cells edge-connected to the seed), whatever the order.
  cell_walk::WithCells(grid, [&](auto& cells) {
    std::vector<WalkCell> stack;
    bool stored = false;
    try {
      const WalkCell seed = cells.At(col, row);
      stored = StoreSeed(grid, cells, seed, value);
      stack.push_back(seed);
      while (!stack.empty()) {
        const WalkCell c = stack.back();
        stack.pop_back();
        const bool onGrid = cells.Inside(c);
        // Pushed south, west, north, east: east is looked at first.
        for (int e = 3; e >= 0; --e) {
          const int k = kEdgeNeighbours[e];
          const WalkCell n = onGrid ? cells.Neighbour(c, k) : cells.StepFrom(c, k);
          if (!cells.Inside(n) || cells.Get(n) != 0) continue;
          cells.Set(n, value);
          stored = true;
          stack.push_back(n);
        }
      }
    } catch (const std::bad_alloc&) {
      row_pass::ReportBufferFailure(kSource, "stack");
    }
    if (stored) cells.Finish();
  });
}

}  // namespace stormreach
