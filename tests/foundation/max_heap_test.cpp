#include "foundation/max_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace stormreach {
namespace {

template <typename Heap>
bool InHeapOrder(const Heap& heap) {
  for (int32_t p = 2; p <= heap.count; ++p) {
    if (heap.entries[p - 1].key > heap.entries[p / 2 - 1].key) return false;
  }
  return true;
}

std::vector<int32_t> PopAllIds(MaxHeapR4Type& heap) {
  std::vector<int32_t> ids;
  int32_t id = 0;
  float key = 0.0f;
  while (heap.PopMaxHeapR4(id, key)) ids.push_back(id);
  return ids;
}

TEST(MaxHeap, PopsLargestFirstAndNewerOnEqualKeys) {
  MaxHeapR4Type heap;
  EXPECT_EQ(heap.Capacity(), 0);
  const float keys[] = {3, 9, 1, 7};
  for (int32_t i = 0; i < 4; ++i) heap.InsertMaxHeapR4(i + 1, keys[i]);
  EXPECT_EQ(heap.Capacity(), 10000);
  EXPECT_EQ(PopAllIds(heap), (std::vector<int32_t>{2, 4, 1, 3}));
  EXPECT_EQ(heap.MaxHeapR4Size(), 0);

  MaxHeapR8Type ties;
  ties.InsertMaxHeapR8(1, 5.0);
  ties.InsertMaxHeapR8(2, 5.0);
  int32_t id = 0;
  double key = 0.0;
  ASSERT_TRUE(ties.PopMaxHeapR8(id, key));
  EXPECT_EQ(id, 2);
  ASSERT_TRUE(ties.PopMaxHeapR8(id, key));
  EXPECT_EQ(id, 1);
  EXPECT_EQ(key, 5.0);
  EXPECT_EQ(ties.MaxHeapR8Size(), 0);

  // An empty heap refuses the pop and leaves the outputs alone.
  id = 77;
  key = 1.5;
  EXPECT_FALSE(ties.PopMaxHeapR8(id, key));
  EXPECT_EQ(id, 77);
  EXPECT_EQ(key, 1.5);
  EXPECT_EQ(ties.MaxHeapR8Size(), 0);
  ties.ClearMaxHeapR8();
  EXPECT_EQ(ties.Capacity(), 0);
}

TEST(MaxHeap, GrowsPastItsFirstPlacesKeepingEveryEntry) {
  MaxHeapR8Type heap;
  for (int32_t i = 1; i <= 10000; ++i) heap.InsertMaxHeapR8(i, static_cast<double>(i % 97));
  EXPECT_EQ(heap.Capacity(), 10000);
  heap.InsertMaxHeapR8(10001, 1000.0);
  EXPECT_EQ(heap.Capacity(), 20000);
  EXPECT_EQ(heap.MaxHeapR8Size(), 10001);
  std::vector<int32_t> seen;
  int32_t id = 0;
  double key = 0.0;
  double previous = 1e300;
  while (heap.PopMaxHeapR8(id, key)) {
    ASSERT_LE(key, previous);
    previous = key;
    seen.push_back(id);
  }
  std::sort(seen.begin(), seen.end());
  ASSERT_EQ(seen.size(), 10001u);
  for (int32_t i = 0; i < 10001; ++i) ASSERT_EQ(seen[i], i + 1);
}

// The last entry moved into the place of a deleted one can be larger than its
// new parent (it comes from another subtree): it must rise.
TEST(MaxHeap, DeleteMovesTheLastEntryUpOrDown) {
  MaxHeapR4Type heap;
  const float keys[] = {100, 50, 90, 10, 20, 80, 85};  // stored in this order
  for (int32_t i = 0; i < 7; ++i) heap.InsertMaxHeapR4(i + 1, keys[i]);
  EXPECT_FALSE(heap.DeleteMaxHeapR4(42));  // not present: nothing changes
  EXPECT_EQ(heap.MaxHeapR4Size(), 7);
  EXPECT_TRUE(heap.DeleteMaxHeapR4(4));  // key 10 at position 4; 85 takes its place
  EXPECT_TRUE(InHeapOrder(heap));
  EXPECT_EQ(PopAllIds(heap), (std::vector<int32_t>{1, 3, 7, 6, 2, 5}));
  EXPECT_FALSE(heap.DeleteMaxHeapR4(1));  // empty heap

  // Two entries with one id: the one at the lower position goes.
  heap.InsertMaxHeapR4(5, 1.0f);
  heap.InsertMaxHeapR4(5, 2.0f);  // rises to the top
  heap.InsertMaxHeapR4(6, 0.5f);
  EXPECT_TRUE(heap.DeleteMaxHeapR4(5));
  int32_t id = 0;
  float key = 0.0f;
  ASSERT_TRUE(heap.PopMaxHeapR4(id, key));
  EXPECT_EQ(id, 5);
  EXPECT_EQ(key, 1.0f);
}

TEST(MaxHeap, SeededMixOfInsertsPopsAndDeletesKeepsHeapOrder) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    MaxHeapR4Type heap;
    std::vector<std::pair<float, int32_t>> reference;  // (key, id)
    for (int step = 0; step < 20000; ++step) {
      const uint32_t action = rng() % 10;
      if (action < 5 || reference.empty()) {
        const int32_t id = static_cast<int32_t>(rng() % 500);
        const float key = static_cast<float>(rng() % 200);
        heap.InsertMaxHeapR4(id, key);
        reference.push_back({key, id});
      } else if (action < 8) {
        int32_t id = 0;
        float key = 0.0f;
        ASSERT_TRUE(heap.PopMaxHeapR4(id, key));
        const auto top = std::max_element(reference.begin(), reference.end(),
                                          [](auto& a, auto& b) { return a.first < b.first; });
        ASSERT_EQ(key, top->first);
        const auto taken = std::find(reference.begin(), reference.end(), std::pair{key, id});
        ASSERT_NE(taken, reference.end());
        reference.erase(taken);
      } else {
        // The entry that goes is the one with the id at the lowest position.
        const int32_t id = static_cast<int32_t>(rng() % 500);
        const auto used = heap.entries.begin() + heap.count;
        const auto first =
            std::find_if(heap.entries.begin(), used, [id](const auto& e) { return e.id == id; });
        const bool present = first != used;
        const std::pair<float, int32_t> going{present ? first->key : 0.0f, id};
        ASSERT_EQ(heap.DeleteMaxHeapR4(id), present);
        if (present) reference.erase(std::find(reference.begin(), reference.end(), going));
      }
      ASSERT_EQ(heap.MaxHeapR4Size(), static_cast<int32_t>(reference.size()));
      ASSERT_TRUE(InHeapOrder(heap)) << "step " << step;
    }
  }
}

// Pop and delete sift down through the object, so an extension's own
// sift-down is the one used.
TEST(MaxHeap, PopAndDeleteUseTheObjectsSiftDown) {
  struct CountingHeap : MaxHeapR4Type {
    int calls = 0;
    void SiftDownMaxHeapR4(int32_t p) override {
      ++calls;
      MaxHeapR4Type::SiftDownMaxHeapR4(p);
    }
  };
  CountingHeap heap;
  for (int32_t i = 1; i <= 5; ++i) heap.InsertMaxHeapR4(i, static_cast<float>(i));
  int32_t id = 0;
  float key = 0.0f;
  heap.PopMaxHeapR4(id, key);
  heap.DeleteMaxHeapR4(4);  // the top: the last entry takes its place and sinks
  EXPECT_EQ(heap.calls, 2);
}

}  // namespace
}  // namespace stormreach
