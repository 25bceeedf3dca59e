// Pieces shared by the region walks of the mask, region, flood and hole-fill
// operations: the neighbour steps, two views of a grid's cells (the flat array
// of a grid in memory, with precomputed neighbour offsets; the named accessors
// for a grid on disk), breadth-first fronts and a depth-first walk on an
// explicit stack that visits cells in exactly the order a recursive walk would.
// Nothing here recurses, so region size is bounded by memory, not by the stack.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/grid.h"

namespace stormreach::cell_walk {

// The region walks look at a cell's neighbours in compass order, counter-
// clockwise from east (k = CompassIndex); the even points (east, north,
// west, south) are the four edge neighbours.
inline constexpr int kEight = kCompassPoints;
inline constexpr int kEdgeNeighbours[4] = {
    CompassIndex(Compass::East), CompassIndex(Compass::North), CompassIndex(Compass::West),
    CompassIndex(Compass::South)};
constexpr int32_t StepCol(int k) { return ColStep(kAllCompass[static_cast<size_t>(k)]); }
constexpr int32_t StepRow(int k) { return RowStep(kAllCompass[static_cast<size_t>(k)]); }

// A cell on a walk: its column and row, and its element in a grid held in
// memory (unused for a grid reached through its accessors).
struct WalkCell {
  int32_t col = 0;
  int32_t row = 0;
  int64_t index = 0;
};

// Nearest whole number, halves away from zero, held in the 4-byte range
// (NaN gives 0).
inline int32_t RoundToWhole(double value) {
  if (!(value == value)) return 0;
  const double r = std::round(value);
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

// Whether a grid's cells can be worked on in its flat array.
template <class T>
bool HeldInMemory(const TypedGrid<T>& grid) {
  return !grid.onDisk && grid.hasValues() && grid.storedCols() >= grid.ncols &&
         grid.storedRows() >= grid.nrows;
}

// What the grid's own cell getter gives for a stored value: a NaN real cell
// reads as the grid's nodata (the 4-byte real getter's rule).
template <class T>
inline T AsRead(T stored, T nodata) noexcept {
  if constexpr (std::is_same_v<T, float>)
    return stored != stored ? nodata : stored;
  else
    return stored;
}

// The cells of a grid in memory. Get and Set work on the flat array; a
// neighbour's element is the cell's element plus a precomputed offset.
template <class T>
class MemoryCells {
 public:
  explicit MemoryCells(TypedGrid<T>& grid)
      : values_(grid.data()),
        ncols_(grid.ncols),
        nrows_(grid.nrows),
        nodata_(static_cast<T>(GridNodata(grid))),
        grid_(grid) {
    for (int k = 0; k < kEight; ++k) offset_[k] = FlatOffset(kAllCompass[k], grid.rowStride());
  }
  WalkCell At(int32_t col, int32_t row) const { return {col, row, grid_.index(col, row)}; }
  WalkCell Neighbour(const WalkCell& c, int k) const {
    return {c.col + StepCol(k), c.row + StepRow(k), c.index + offset_[k]};
  }
  bool Inside(const WalkCell& c) const {
    return c.col >= 1 && c.col <= ncols_ && c.row >= 1 && c.row <= nrows_;
  }
  // Neighbour of a cell that may lie off the grid (a caller's seed).
  WalkCell StepFrom(const WalkCell& c, int k) const {
    return Inside(c) ? Neighbour(c, k) : At(c.col + StepCol(k), c.row + StepRow(k));
  }
  T Get(const WalkCell& c) const { return AsRead(values_[c.index], nodata_); }
  void Set(const WalkCell& c, T value) { values_[c.index] = value; }
  // The accessors leave status 0 after a store; the flat stores do it once.
  void Finish() { grid_.status = 0; }

 private:
  T* values_;
  int32_t ncols_, nrows_;
  T nodata_;
  TypedGrid<T>& grid_;
  int64_t offset_[kEight]{};
};

// The cells of any grid through its named accessors: a grid on disk is read
// and written one record at a time, and a store outside the grid is refused
// with the setter's report.
template <class T>
class AccessorCells {
 public:
  explicit AccessorCells(TypedGrid<T>& grid) : grid_(grid) {}
  WalkCell At(int32_t col, int32_t row) const { return {col, row, 0}; }
  WalkCell Neighbour(const WalkCell& c, int k) const {
    return {c.col + StepCol(k), c.row + StepRow(k), 0};
  }
  bool Inside(const WalkCell& c) const { return IsInGrid(grid_, c.col, c.row); }
  WalkCell StepFrom(const WalkCell& c, int k) const { return Neighbour(c, k); }
  T Get(const WalkCell& c) const {
    if constexpr (std::is_same_v<T, float>)
      return ExtractR4ValueColRow(grid_, c.col, c.row);
    else if constexpr (std::is_same_v<T, int32_t>)
      return ExtractI4ValueColRow(grid_, c.col, c.row);
    else if constexpr (std::is_same_v<T, int64_t>)
      return ExtractI8ValueColRow(grid_, c.col, c.row);
    else
      static_assert(sizeof(T) == 0, "no accessor walk for this class");
  }
  void Set(const WalkCell& c, T value) {
    if constexpr (std::is_same_v<T, float>)
      SetR4CellColRow(grid_, c.col, c.row, value);
    else if constexpr (std::is_same_v<T, int32_t>)
      SetI4Cell(grid_, c.col, c.row, value);
    else if constexpr (std::is_same_v<T, int64_t>)
      SetI8CellColRow(grid_, c.col, c.row, value);
  }
  void Finish() {}

 private:
  TypedGrid<T>& grid_;
};

// Runs `work(cells)` with the fast view for a grid in memory, else with the
// accessor view.
template <class T, class Work>
decltype(auto) WithCells(TypedGrid<T>& grid, Work&& work) {
  if (HeldInMemory(grid)) {
    MemoryCells<T> cells(grid);
    return work(cells);
  }
  AccessorCells<T> cells(grid);
  return work(cells);
}

// How a walk ended: complete, or stopped because a list could not grow.
enum class WalkEnd { kComplete, kFirstFront, kNextFront };

// The lists of a walk. A caller that walks many regions keeps one and hands
// it to every walk, so that the lists keep their room from region to region
// and a scan allocates only while its largest region grows them.
struct WalkFrame {
  WalkCell cell;
  int next;
};
struct WalkSpace {
  std::vector<WalkCell> front, next;
  std::vector<WalkFrame> stack;
};

// Breadth-first, front by front: the first front is the seed, entered with
// enterSeed once that front exists; expand(cell, next) is called for every
// cell of a front in order and appends the cells it finds for the next front
// (marking them at once, so that no cell enters two fronts).
template <class EnterSeed, class Expand>
WalkEnd WalkFronts(WalkSpace& space, const WalkCell& seed, EnterSeed&& enterSeed, Expand&& expand) {
  std::vector<WalkCell>& front = space.front;
  std::vector<WalkCell>& next = space.next;
  front.clear();
  try {
    front.push_back(seed);
  } catch (const std::bad_alloc&) {
    return WalkEnd::kFirstFront;
  }
  enterSeed(seed);
  try {
    while (!front.empty()) {
      next.clear();
      for (const WalkCell& cell : front) expand(cell, next);
      front.swap(next);
    }
  } catch (const std::bad_alloc&) {
    return WalkEnd::kNextFront;
  }
  return WalkEnd::kComplete;
}

// Depth first in the order of the recursive walk
//   visit(c): enter(c); for each direction k in `directions`:
//               if descend(c, k, n) then visit(n)
// where descend is asked at the moment the recursion would ask it. The
// pending cells live on a heap stack. False when that stack cannot grow (the
// cells entered so far stay as they are).
template <class Enter, class Descend>
bool WalkDepthFirst(WalkSpace& space, const WalkCell& seed, const int* directions, int count,
                    Enter&& enter, Descend&& descend) {
  std::vector<WalkFrame>& stack = space.stack;
  stack.clear();
  try {
    enter(seed);
    stack.push_back({seed, 0});
    while (!stack.empty()) {
      WalkFrame& top = stack.back();
      if (top.next == count) {
        stack.pop_back();
        continue;
      }
      const int k = directions[top.next++];
      WalkCell to;
      if (descend(top.cell, k, to)) {
        enter(to);
        stack.push_back({to, 0});
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

inline constexpr int kAllEight[kEight] = {0, 1, 2, 3, 4, 5, 6, 7};

}  // namespace stormreach::cell_walk
