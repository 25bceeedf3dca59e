// Max-heaps: priority queues of (id, key) entries that always yield the entry
// with the largest key. MaxHeapR4Type keys 4-byte integer IDs by 4-byte reals
// and can remove an entry by its ID; MaxHeapR8Type keys them by 8-byte reals.
//
// Entries live at positions 1..count of an array whose children of position p
// are 2p and 2p + 1; no entry's key exceeds its parent's. A new entry rises
// above parents of an equal key, and a sinking entry goes below children of an
// equal key (the left child first). The array starts at 10000 places when the
// first entry comes; when it is full it grows by as many places as it holds
// (at least 10000), so filling a heap stays linear in its size.
//
// Pop and delete reach the sift-down through the object, so a type that
// extends a heap may replace it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/heap_storage.h"

namespace stormreach {

template <typename Key>
struct MaxHeapEntry {
  int32_t id;
  Key key;
};

// Largest key first; an inserted entry rises above parents of an equal key
// and a sinking entry goes below children of an equal key.
template <typename Key>
struct MaxHeapOrder {
  using Entry = MaxHeapEntry<Key>;
  static bool RisesAbove(const Entry& moving, const Entry& parent) { return !(parent.key > moving.key); }
  static bool RightChildFirst(const Entry& left, const Entry& right) { return right.key > left.key; }
  static bool SinksBelow(const Entry& moving, const Entry& child) { return !(moving.key > child.key); }
  static int32_t GrownCapacity(int32_t count) { return count + std::max(kHeapFirstPlaces, count); }
};

// The storage of the two max-heap types, with removal by ID.
template <typename Key>
class MaxHeapStorage : public HeapStorage<MaxHeapEntry<Key>, MaxHeapOrder<Key>> {
  using Base = HeapStorage<MaxHeapEntry<Key>, MaxHeapOrder<Key>>;

 public:
  using Entry = MaxHeapEntry<Key>;
  using Base::count;
  using Base::entries;

 protected:
  void InsertEntry(int32_t id, Key key) { Base::InsertEntry(Entry{id, key}); }

  // Lifts the entry at p above parents whose key is smaller.
  void SiftUpEntries(int32_t p) {
    Entry* e = entries.data();
    const Entry moving = e[p - 1];
    while (p > 1 && moving.key > e[p / 2 - 1].key) {
      e[p - 1] = e[p / 2 - 1];
      p /= 2;
    }
    e[p - 1] = moving;
  }

  // Takes the top entry; false (id and key untouched) when the heap is empty.
  template <typename SiftDown>
  bool PopTop(int32_t& id, Key& key, SiftDown siftDown) {
    Entry top{};
    if (!Base::PopTop(top, siftDown)) return false;
    id = top.id;
    key = top.key;
    return true;
  }

  // Removes the first entry (lowest position) with `id`; false when none.
  // The last entry takes its place and moves up or down to where it belongs.
  template <typename SiftDown>
  bool DeleteId(int32_t id, SiftDown siftDown) {
    const auto used = entries.begin() + count;
    const auto found =
        std::find_if(entries.begin(), used, [id](const Entry& e) { return e.id == id; });
    if (found == used) return false;
    const int32_t p = static_cast<int32_t>(found - entries.begin()) + 1;
    *found = entries[static_cast<size_t>(count) - 1];
    --count;
    if (p > count) return true;
    if (p > 1 && found->key > entries[static_cast<size_t>(p / 2) - 1].key) {
      SiftUpEntries(p);
    } else {
      siftDown(p);
    }
    return true;
  }
};

class MaxHeapR4Type : public MaxHeapStorage<float> {
 public:
  void ClearMaxHeapR4() { ClearEntries(); }
  virtual void SiftDownMaxHeapR4(int32_t p) { SiftDownEntries(p); }
  int32_t MaxHeapR4Size() const { return count; }
  void InsertMaxHeapR4(int32_t id, float key) { InsertEntry(id, key); }
  // The top entry's id and key; false, and nothing changed, on an empty heap.
  bool PopMaxHeapR4(int32_t& id, float& key) {
    return PopTop(id, key, [this](int32_t p) { SiftDownMaxHeapR4(p); });
  }
  // Removes the entry with `id` at the lowest position; false when there is none.
  bool DeleteMaxHeapR4(int32_t id) {
    return DeleteId(id, [this](int32_t p) { SiftDownMaxHeapR4(p); });
  }
};

class MaxHeapR8Type : public MaxHeapStorage<double> {
 public:
  void ClearMaxHeapR8() { ClearEntries(); }
  virtual void SiftDownMaxHeapR8(int32_t p) { SiftDownEntries(p); }
  int32_t MaxHeapR8Size() const { return count; }
  void InsertMaxHeapR8(int32_t id, double key) { InsertEntry(id, key); }
  bool PopMaxHeapR8(int32_t& id, double& key) {
    return PopTop(id, key, [this](int32_t p) { SiftDownMaxHeapR8(p); });
  }
};

}  // namespace stormreach
