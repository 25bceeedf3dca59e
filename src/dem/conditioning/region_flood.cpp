#include "dem/conditioning/region_flood.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dem/conditioning/draining.h"
#include "dem/conditioning/min_heap.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/window_access.h"

namespace stormreach {
namespace {

// The neighbour in compass order k (east first, counter-clockwise), held
// inside the grid: at an edge the clamped position is the cell itself or
// another edge cell, both reached already, so it adds nothing.
GridCell ClampedNeighbour(const Grid_header& grid, GridCell c, int32_t k) {
  const Compass point = kAllCompass[static_cast<size_t>(k)];
  return {std::clamp(c.col + ColStep(point), 1, std::max(grid.ncols, 1)),
          std::clamp(c.row + RowStep(point), 1, std::max(grid.nrows, 1))};
}

class RegionFlood {
 public:
  RegionFlood(DEM_type& dem, R4Grid_type& depth) : dem_(dem), elev_(dem.elev), depth_(depth) {}

  void Run() {
    // Seeds: land beside an outlet. Each upward flood gathers its cells in
    // regionList; a seed reached by an earlier one is negative and passed over.
    for (int32_t row = 1; row <= elev_.nrows; ++row)
      for (int32_t col = 1; col <= elev_.ncols; ++col)
        if (Z({col, row}) > 0.0f && BesideOutlet({col, row})) FloodUpRegion({col, row});
    PushBorder();
    int32_t col = 0, row = 0;
    while (heap_.MinHeapSize() >= 1) {
      heap_.PopMinHeap(col, row);
      const GridCell p{col, row};
      if (!HasPositiveNeighbour(dem_, col, row)) continue;
      if (ExtractR4ValueColRow(depth_, col, row) != 0.0f) continue;  // NaN too
      floodList_.clear();
      FloodBetween(p);
      if (floodList_.empty()) continue;
      regionList_.clear();
      for (const GridCell& f : floodList_)
        if (HasPositiveNeighbour(dem_, f.col, f.row)) FloodUpRegion(f);
      PushBorder();
    }
    heap_.ClearMinHeap();
  }

 private:
  float Z(GridCell c) { return ExtractR4ValueColRow(elev_, c.col, c.row); }
  void SetZ(GridCell c, float v) { SetR4CellColRow(elev_, c.col, c.row, v); }

  bool BesideOutlet(GridCell c) { return FlatNeighbour(dem_, c.col, c.row) > 0; }

  // Border cells of the latest regionList (reached, with land beside them)
  // wait in the heap keyed by their elevation.
  void PushBorder() {
    for (const GridCell& c : regionList_)
      if (HasPositiveNeighbour(dem_, c.col, c.row)) heap_.InsertMinHeap(c.col, c.row, std::fabs(Z(c)));
  }

  // Everything reachable from the seed without stepping down, breadth first;
  // a cell is marked (negated) the moment it joins, so no cell joins twice.
  void FloodUpRegion(GridCell seed) {
    SetZ(seed, -std::fabs(Z(seed)));
    front_.assign(1, seed);
    while (!front_.empty()) {
      next_.clear();
      for (const GridCell& x : front_) {
        regionList_.push_back(x);
        const float z = std::fabs(Z(x));
        for (int32_t k = 0; k < kCompassPoints; ++k) {
          const GridCell n = ClampedNeighbour(elev_, x, k);
          const float d = Z(n);
          if (d >= z) {
            SetZ(n, -d);
            next_.push_back(n);
          }
        }
      }
      front_.swap(next_);
    }
  }

  // Floods from the border cell p into the unreached land below its level,
  // entering through the highest lower neighbour (the first of equals).
  void FloodBetween(GridCell p) {
    const float e = std::fabs(Z(p));
    GridCell spill{0, 0};
    float best = 0.0f;
    for (int32_t k = 0; k < kCompassPoints; ++k) {
      const GridCell n = ClampedNeighbour(elev_, p, k);
      const float g = Z(n);
      if (g > 0.0f && g < e && g > best) {
        best = g;
        spill = n;
      }
    }
    if (spill.col == 0) return;
    Flood(spill, e, best);
    front_.assign(1, spill);
    while (!front_.empty()) {
      next_.clear();
      for (const GridCell& x : front_) {
        floodList_.push_back(x);
        for (int32_t k = 0; k < kCompassPoints; ++k) {
          const GridCell n = ClampedNeighbour(elev_, x, k);
          const float i = Z(n);
          if (i > 0.0f && i < e) {
            Flood(n, e, i);
            next_.push_back(n);
          }
        }
      }
      front_.swap(next_);
    }
  }

  void Flood(GridCell c, float level, float z) {
    SetZ(c, -z);
    SetR4CellColRow(depth_, c.col, c.row, level - z);
  }

  DEM_type& dem_;
  R4Grid_type& elev_;
  R4Grid_type& depth_;
  MinHeapType heap_;
  std::vector<GridCell> regionList_, floodList_, front_, next_;
};

}  // namespace

bool HasPositiveNeighbour(DEM_type& dem, int32_t col, int32_t row) {
  for (Compass point : kAllCompass)
    if (ExtractR4ValueColRow(dem.elev, col + ColStep(point), row + RowStep(point)) > 0.0f)
      return true;
  return false;
}

void HeapFloodRegions(DEM_type& dem, R4Grid_type& depthGrid) {
  RegionFlood(dem, depthGrid).Run();
}

}  // namespace stormreach
