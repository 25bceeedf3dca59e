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

// A cell by its position in a flat grid: the same heap in 8 bytes an entry.
struct IndexedCellType {
  uint32_t cell = 0;
  float elev = 0.0f;  // the key
};

struct MinHeapOrder {
  template <class Entry>
  static bool RisesAbove(const Entry& moving, const Entry& parent) {
    return moving.elev < parent.elev;
  }
  template <class Entry>
  static bool RightChildFirst(const Entry& left, const Entry& right) {
    return left.elev > right.elev;
  }
  template <class Entry>
  static bool SinksBelow(const Entry& moving, const Entry& child) {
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

// The min-heap of cells by flat position, with the same tie rules and the
// same growth as MinHeapType; equal keys leave it in the same order.
class IndexedMinHeap : public HeapStorage<IndexedCellType, MinHeapOrder> {
 public:
  void Clear() { ClearEntries(); }
  int32_t Size() const { return count; }
  void Insert(uint32_t cell, float elev) { InsertEntry({cell, elev}); }
  // The cell the next Pop returns (nothing changed); false when empty.
  bool Top(uint32_t& cell) const {
    if (count < 1) return false;
    cell = entries[0].cell;
    return true;
  }
  // The lowest cell; false, and nothing changed, when the heap is empty.
  //
  // The last entry sinks from the top. It nearly always sinks to the bottom,
  // so the path of chosen children is moved up a place all the way down, and
  // the entry then climbs back while the child moved up above it is not
  // below it: it ends where the step-by-step sift would have stopped (keys
  // only rise along the path; they are never NaN).
  bool Pop(uint32_t& cell) {
    if (count < 1) return false;
    IndexedCellType* e = entries.data();  // e[p - 1] is position p
    cell = e[0].cell;
    const IndexedCellType moving = e[count - 1];
    const int32_t n = --count;
    int32_t hole = 1;
    for (int32_t c = 2; c <= n; c = 2 * hole) {
      // The entries three levels down (8 of them, one or two cache lines)
      // are fetched while this level is compared.
      if (8 * hole + 7 <= n) {
        __builtin_prefetch(e + 8 * hole - 1);
        __builtin_prefetch(e + 8 * hole + 6);
      }
      c += static_cast<int32_t>(c < n && MinHeapOrder::RightChildFirst(e[c - 1], e[c]));
      e[hole - 1] = e[c - 1];
      hole = c;
    }
    while (hole > 1 && !MinHeapOrder::SinksBelow(moving, e[hole / 2 - 1])) {
      e[hole - 1] = e[hole / 2 - 1];
      hole /= 2;
    }
    e[hole - 1] = moving;
    return true;
  }
};

}  // namespace stormreach
