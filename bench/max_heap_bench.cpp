// Max-heaps: 10 million inserts into an empty heap, then 10 million pops
// until it is empty, reported per operation (items/s is operations/s), beside
// std::priority_queue on the same keys. Keys are random elevations; ids are
// the insertion order.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "foundation/max_heap.h"

namespace {

using namespace stormreach;

constexpr int32_t kCount = 10'000'000;

template <typename Key>
const std::vector<Key>& Keys() {
  // Built once per Key type on the first call, so float and double each hold their own 10 million
  // keys. The fixed seed repeats the same sequence in every run, and both float heaps read the
  // very same vector.
  static const std::vector<Key> keys = [] {
    std::vector<Key> k(kCount);
    std::mt19937 rng(2026);
    std::uniform_real_distribution<Key> elevation(0, 3000);
    for (Key& v : k) v = elevation(rng);
    return k;
  }();
  return keys;
}

// Our heaps and the standard one behind the same three calls.
template <typename HeapType, typename KeyType, auto insert, auto pop, auto clear>
struct OurHeap {
  using Key = KeyType;
  HeapType heap;
  void Insert(int32_t id, Key key) { (heap.*insert)(id, key); }
  bool Pop(int32_t& id, Key& key) { return (heap.*pop)(id, key); }
  void Clear() { (heap.*clear)(); }
};
using R4Heap = OurHeap<MaxHeapR4Type, float, &MaxHeapR4Type::InsertMaxHeapR4,
                       &MaxHeapR4Type::PopMaxHeapR4, &MaxHeapR4Type::ClearMaxHeapR4>;
using R8Heap = OurHeap<MaxHeapR8Type, double, &MaxHeapR8Type::InsertMaxHeapR8,
                       &MaxHeapR8Type::PopMaxHeapR8, &MaxHeapR8Type::ClearMaxHeapR8>;
struct StdHeap {
  using Key = float;
  // Pairs compare by first and then by second, so the key must come first; among equal keys the
  // larger id pops first.
  std::priority_queue<std::pair<float, int32_t>> heap;
  void Insert(int32_t id, float key) { heap.emplace(key, id); }
  bool Pop(int32_t& id, float& key) {
    // Calling top() or pop() on an empty queue is undefined; the false returned here is also what
    // ends the loop in BM_Pop.
    if (heap.empty()) return false;
    // Both values are copied out before pop(), which destroys the element top() refers to.
    key = heap.top().first;
    id = heap.top().second;
    heap.pop();
    return true;
  }
  // Assigning an empty queue also gives up the old vector's storage, so the next fill grows from
  // nothing again.
  void Clear() { heap = {}; }
};

template <typename Heap>
void Fill(Heap& h) {
  const auto& keys = Keys<typename Heap::Key>();
  for (int32_t i = 0; i < kCount; ++i) h.Insert(i + 1, keys[i]);
}

template <typename Heap>
void BM_Insert(benchmark::State& state) {
  Heap h;
  // The result is dropped on purpose: this call generates the keys before timing starts, or the
  // first timed Fill would include 10 million random draws.
  Keys<typename Heap::Key>();
  for (auto _ : state) {
    state.PauseTiming();
    h.Clear();
    state.ResumeTiming();
    Fill(h);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

template <typename Heap>
void BM_Pop(benchmark::State& state) {
  Heap h;
  int32_t id = 0;
  typename Heap::Key key{};
  for (auto _ : state) {
    state.PauseTiming();
    h.Clear();
    Fill(h);
    state.ResumeTiming();
    while (h.Pop(id, key)) benchmark::DoNotOptimize(key);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(BM_Insert<R4Heap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<R8Heap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<StdHeap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pop<R4Heap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pop<R8Heap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pop<StdHeap>)->Unit(benchmark::kMillisecond);

}  // namespace
