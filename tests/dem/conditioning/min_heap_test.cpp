#include "dem/conditioning/min_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <queue>
#include <random>
#include <utility>
#include <vector>

namespace stormreach {
namespace {

// Pops everything, returning the columns in the order they came out.
std::vector<int32_t> PopAllCols(MinHeapType& heap) {
  std::vector<int32_t> cols;
  int32_t col = 0;
  int32_t row = 0;
  while (heap.PopMinHeap(col, row)) cols.push_back(col);
  return cols;
}

TEST(MinHeap, PopsLowestFirstAndKeepsEqualKeysWhereTheySettle) {
  MinHeapType heap;
  heap.InsertMinHeap(3, 30, 3.0f);
  heap.InsertMinHeap(1, 10, 1.0f);
  heap.InsertMinHeap(2, 20, 2.0f);
  int32_t col = 0;
  int32_t row = 0;
  ASSERT_TRUE(heap.PopMinHeap(col, row));
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 10);
  EXPECT_EQ(PopAllCols(heap), (std::vector<int32_t>{2, 3}));

  // Of two equal keys the first inserted comes out first.
  heap.InsertMinHeap(1, 0, 5.0f);
  heap.InsertMinHeap(2, 0, 5.0f);
  EXPECT_EQ(PopAllCols(heap), (std::vector<int32_t>{1, 2}));

  // Equal keys do not come out in insertion order in general: the cell moved
  // to the top by a pop stays above an equal child, and of equal children the
  // left is looked at. Worked by hand: [1:a 2:b 2:c 2:d] pops a, d, c, b.
  for (int32_t c : {1, 2, 3, 4}) heap.InsertMinHeap(c, 0, c == 1 ? 1.0f : 2.0f);
  EXPECT_EQ(PopAllCols(heap), (std::vector<int32_t>{1, 4, 3, 2}));
}

TEST(MinHeap, RefusesToPopWhenEmpty) {
  MinHeapType heap;
  int32_t col = 7;
  int32_t row = 8;
  EXPECT_FALSE(heap.PopMinHeap(col, row));
  heap.InsertMinHeap(1, 2, 0.5f);
  ASSERT_TRUE(heap.PopMinHeap(col, row));
  EXPECT_EQ(heap.MinHeapSize(), 0);
  col = 7;
  row = 8;
  EXPECT_FALSE(heap.PopMinHeap(col, row));
  EXPECT_EQ(col, 7);
  EXPECT_EQ(row, 8);
  EXPECT_EQ(heap.MinHeapSize(), 0);
}

TEST(MinHeap, GrowsByTenThousandPlacesAndStartsAfreshAfterClear) {
  MinHeapType heap;
  heap.ClearMinHeap();  // never filled: only the count is reset
  EXPECT_EQ(heap.Capacity(), 0);
  for (int32_t i = 1; i <= 10000; ++i) heap.InsertMinHeap(i, i, static_cast<float>(i % 97));
  EXPECT_EQ(heap.Capacity(), 10000);
  heap.InsertMinHeap(10001, 10001, -1.0f);
  EXPECT_EQ(heap.Capacity(), 20000);
  for (int32_t i = 10002; i <= 20001; ++i) heap.InsertMinHeap(i, i, 50.0f);
  EXPECT_EQ(heap.Capacity(), 30000);  // linear growth, not doubling
  EXPECT_EQ(heap.MinHeapSize(), 20001);

  int32_t col = 0;
  int32_t row = 0;
  ASSERT_TRUE(heap.PopMinHeap(col, row));
  EXPECT_EQ(col, 10001);  // the entry added by the growth kept its place in the order
  EXPECT_EQ(heap.Capacity(), 30000);  // popping never shrinks the storage

  heap.ClearMinHeap();
  EXPECT_EQ(heap.MinHeapSize(), 0);
  EXPECT_EQ(heap.Capacity(), 0);
  heap.InsertMinHeap(1, 1, 1.0f);
  EXPECT_EQ(heap.Capacity(), 10000);
}

// Interleaved inserts and pops on keys drawn from a few levels (so ties are
// common) against std::priority_queue: the keys come out in the same order and
// every cell comes out exactly once.
TEST(MinHeap, AgreesWithPriorityQueueOnSeededRuns) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> level(0, 7);
    std::uniform_int_distribution<int32_t> action(0, 2);
    MinHeapType heap;
    using Keyed = std::pair<float, int32_t>;
    std::priority_queue<Keyed, std::vector<Keyed>, std::greater<>> reference;
    std::vector<float> keyOf;
    std::vector<int32_t> popped;
    for (int32_t step = 0; step < 30000; ++step) {
      if (action(rng) > 0 || reference.empty()) {
        const float key = 0.25f * static_cast<float>(level(rng)) - 0.5f;
        const int32_t id = static_cast<int32_t>(keyOf.size());
        keyOf.push_back(key);
        heap.InsertMinHeap(id, -id, key);
        reference.push({key, id});
      } else {
        int32_t col = 0;
        int32_t row = 0;
        ASSERT_TRUE(heap.PopMinHeap(col, row));
        ASSERT_EQ(row, -col);
        ASSERT_EQ(keyOf[static_cast<size_t>(col)], reference.top().first);
        reference.pop();
        popped.push_back(col);
      }
      ASSERT_EQ(heap.MinHeapSize(), static_cast<int32_t>(reference.size()));
    }
    while (!reference.empty()) {
      int32_t col = 0;
      int32_t row = 0;
      ASSERT_TRUE(heap.PopMinHeap(col, row));
      ASSERT_EQ(keyOf[static_cast<size_t>(col)], reference.top().first);
      reference.pop();
      popped.push_back(col);
    }
    std::sort(popped.begin(), popped.end());
    ASSERT_EQ(popped.size(), keyOf.size());
    for (size_t i = 0; i < popped.size(); ++i) ASSERT_EQ(popped[i], static_cast<int32_t>(i));
  }
}

// The heap of flat positions takes cells out in exactly the order of the
// heap of columns and rows, ties included, and grows by the same steps:
// seeded runs of few distinct keys, past several growths.
TEST(IndexedMinHeap, PopsInTheOrderOfTheCellHeap) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> level(0, 5);
    std::uniform_int_distribution<int32_t> action(0, 3);
    MinHeapType cells;
    IndexedMinHeap indexed;
    uint32_t next = 0;
    for (int32_t step = 0; step < 60000; ++step) {
      if (action(rng) > 0) {
        const float key = 0.5f * static_cast<float>(level(rng));
        cells.InsertMinHeap(static_cast<int32_t>(next), 0, key);
        indexed.Insert(next++, key);
        ASSERT_EQ(indexed.Capacity(), cells.Capacity());
        continue;
      }
      int32_t col = -1, row = 0;
      uint32_t cell = 7;
      const bool any = cells.PopMinHeap(col, row);
      ASSERT_EQ(indexed.Pop(cell), any);
      if (any) {
        ASSERT_EQ(cell, static_cast<uint32_t>(col));
      }
    }
    int32_t col = 0, row = 0;
    uint32_t cell = 0;
    while (cells.PopMinHeap(col, row)) {
      ASSERT_TRUE(indexed.Pop(cell));
      ASSERT_EQ(cell, static_cast<uint32_t>(col));
    }
    EXPECT_FALSE(indexed.Pop(cell));
  }
}

}  // namespace
}  // namespace stormreach
