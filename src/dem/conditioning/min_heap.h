// The min-heap of DEM cells that drives draining and region flooding: cells
// keyed by a 4-byte real (their absolute elevation), taken out lowest first.
// The heap knows nothing of grids; a caller that needs the key of a popped
// cell reads it again from its own grid.
//
// Tie rules matter, because the order in which cells of an equal elevation
// leave the heap decides which passages get carved: an inserted cell stays
// below a parent of an equal key, a sinking cell stays above a child of an
// equal key, and of two equal children the left one is looked at. So of two
// cells of an equal key inserted one after the other, the first comes out
// first. The storage starts at 10000 places and grows by 10000 whenever it is
// full (callers' scratch-memory estimates count on that step).
#pragma once

#include <cstdint>

#include "foundation/heap_storage.h"

namespace stormreach {

struct DEMCellType {
  int32_t col = 0;
  int32_t row = 0;
  float elev = 0.0f;  // the key
};

struct MinHeapOrder {
  static bool RisesAbove(const DEMCellType& moving, const DEMCellType& parent) {
    return moving.elev < parent.elev;
  }
  static bool RightChildFirst(const DEMCellType& left, const DEMCellType& right) {
    return left.elev > right.elev;
  }
  static bool SinksBelow(const DEMCellType& moving, const DEMCellType& child) {
    return !(child.elev >= moving.elev);
  }
  static int32_t GrownCapacity(int32_t count) { return count + kHeapFirstPlaces; }
};

class MinHeapType : public HeapStorage<DEMCellType, MinHeapOrder> {
 public:
  // Empties the heap and releases its storage; the next insertion allocates afresh.
  void ClearMinHeap() { ClearEntries(); }
  virtual void SiftDownMinHeap(int32_t p) { SiftDownEntries(p); }
  int32_t MinHeapSize() const { return count; }
  void InsertMinHeap(int32_t col, int32_t row, float elev) { InsertEntry({col, row, elev}); }
  // The column and row of the lowest cell; false, and nothing changed, when
  // the heap is empty.
  bool PopMinHeap(int32_t& col, int32_t& row) {
    DEMCellType top;
    if (!PopTop(top, [this](int32_t p) { SiftDownMinHeap(p); })) return false;
    col = top.col;
    row = top.row;
    return true;
  }
};

}  // namespace stormreach
