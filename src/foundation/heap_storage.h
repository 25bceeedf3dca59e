// The storage and algorithms every binary heap of the system shares: entries
// at positions 1..count of an array whose children of position p are 2p and
// 2p + 1, with no entry ahead of its parent in the heap's order.
//
// A heap type supplies its entry and an `Order` with four static members:
//   RisesAbove(moving, parent)   an inserted entry passes its parent
//   RightChildFirst(left, right) a sinking entry looks at the right child
//   SinksBelow(moving, child)    a sinking entry passes that child
//   GrownCapacity(count)         places after a growth of a full array
// The tie rules live in these members, because where an entry of an equal
// key settles decides the order in which equal keys come out, and callers'
// results depend on it. Storage is allocated at the first insertion (10000
// places) and every place new storage brings in starts value-initialised.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace stormreach {

inline constexpr int32_t kHeapFirstPlaces = 10000;

template <typename Entry, typename Order>
class HeapStorage {
 public:
  std::vector<Entry> entries;  // allocated places; entries[p - 1] is position p
  int32_t count = 0;           // positions 1..count are in use

  virtual ~HeapStorage() = default;

  // Number of allocated places (0 when the array is unallocated).
  int32_t Capacity() const { return static_cast<int32_t>(entries.size()); }

 protected:
  void ClearEntries() {
    count = 0;
    std::vector<Entry>().swap(entries);
  }

  void InsertEntry(const Entry& entry) {
    if (count >= Capacity()) Grow();
    Entry* e = entries.data();  // e[p - 1] is position p
    int32_t p = ++count;
    while (p > 1) {
      const int32_t parent = p / 2;
      if (!Order::RisesAbove(entry, e[parent - 1])) break;
      e[p - 1] = e[parent - 1];
      p = parent;
    }
    e[p - 1] = entry;
  }

  void SiftDownEntries(int32_t p) {
    if (p < 1 || p > count) return;
    Entry* e = entries.data();
    const Entry moving = e[p - 1];
    int32_t c = 2 * p;
    while (c <= count) {
      if (c < count && Order::RightChildFirst(e[c - 1], e[c])) ++c;
      if (!Order::SinksBelow(moving, e[c - 1])) break;
      e[c / 2 - 1] = e[c - 1];
      c *= 2;
    }
    e[c / 2 - 1] = moving;
  }

  // Takes the top entry; false (`top` untouched) when the heap is empty.
  template <typename SiftDown>
  bool PopTop(Entry& top, SiftDown siftDown) {
    if (count < 1) return false;
    top = entries[0];
    entries[0] = entries[static_cast<size_t>(count) - 1];
    --count;
    siftDown(1);
    return true;
  }

 private:
  void Grow() {
    const int32_t places = entries.empty() ? kHeapFirstPlaces : Order::GrownCapacity(count);
    std::vector<Entry> bigger(static_cast<size_t>(places));
    std::copy(entries.begin(), entries.begin() + count, bigger.begin());
    entries.swap(bigger);
  }
};

}  // namespace stormreach
