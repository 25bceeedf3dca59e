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

namespace stormreach {

template <typename Key>
struct MaxHeapEntry {
  int32_t id;
  Key key;
};

// The storage and algorithms shared by the two heap types.
template <typename Key>
class MaxHeapStorage {
 public:
  using Entry = MaxHeapEntry<Key>;
  static constexpr int32_t kGrowth = 10000;

  std::vector<Entry> entries;  // allocated places; entries[p - 1] is position p
  int32_t count = 0;           // positions 1..count are in use

  virtual ~MaxHeapStorage() = default;

  // Number of allocated places (0 when the array is unallocated).
  int32_t Capacity() const { return static_cast<int32_t>(entries.size()); }

 protected:
  void ClearEntries() {
    count = 0;
    std::vector<Entry>().swap(entries);
  }

  void InsertEntry(int32_t id, Key key) {
    if (count >= Capacity()) Grow();
    Entry* e = entries.data();  // e[p - 1] is position p
    int32_t p = ++count;
    while (p > 1) {
      const int32_t parent = p / 2;
      if (e[parent - 1].key > key) break;
      e[p - 1] = e[parent - 1];
      p = parent;
    }
    e[p - 1] = {id, key};
  }

  void SiftDownEntries(int32_t p) {
    if (p < 1 || p > count) return;
    Entry* e = entries.data();
    const Entry moving = e[p - 1];
    int32_t c = 2 * p;
    while (c <= count) {
      if (c < count && e[c].key > e[c - 1].key) ++c;
      if (moving.key > e[c - 1].key) break;
      e[c / 2 - 1] = e[c - 1];
      c *= 2;
    }
    e[c / 2 - 1] = moving;
  }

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
    if (count < 1) return false;
    id = entries[0].id;
    key = entries[0].key;
    entries[0] = entries[static_cast<size_t>(count) - 1];
    --count;
    siftDown(1);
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

 private:
  void Grow() {
    const int32_t places = count + std::max(kGrowth, count);
    std::vector<Entry> bigger(static_cast<size_t>(places));
    std::copy(entries.begin(), entries.begin() + count, bigger.begin());
    entries.swap(bigger);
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
