// Sorting 10 million 4-byte reals: the quicksort beside std::sort, and the
// stable index sort beside std::stable_sort of an index array, on the same
// inputs (random, sorted, reversed, all equal, and flats: random order over
// eight distinct values, as a terraced DEM gives). The input is copied
// afresh before each pass, outside the timing. Rates are elements per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "foundation/sorting.h"

namespace {

using namespace stormreach;

// Runs the sorts through two shared harnesses, ValueSort for sorting in place and IndexedSort for
// ordering an index array. Each takes the sort as a callable and its input number from the
// benchmark argument, and checks the result of the last pass once timing is over. Inputs registers
// one run per input for each benchmark.
constexpr int64_t kCount = 10'000'000;

// The values index the vectors in Values, so a new input also needs the size of 5 there raised and
// an entry in Inputs.
enum Input : int64_t { kRandom, kSorted, kReversed, kAllEqual, kFlats };

const std::vector<float>& Values(int64_t input) {
  static const std::vector<std::vector<float>> inputs = [] {
    std::vector<std::vector<float>> all(5, std::vector<float>(kCount));
    // The fixed seed gives the same numbers in every run; kRandom draws first, so changing it
    // would also change kFlats.
    std::mt19937 rng(2026);
    std::uniform_real_distribution<float> elevation(0.0f, 3000.0f);
    for (float& v : all[kRandom]) v = elevation(rng);
    for (float& v : all[kFlats]) v = 100.0f * static_cast<float>(rng() % 8);
    for (int64_t i = 0; i < kCount; ++i) {
      // Every i is below 2^24 = 16,777,216, so it converts to float exactly and the quarter steps
      // stay distinct, leaving no ties in the sorted and reversed inputs.
      all[kSorted][i] = static_cast<float>(i) * 0.25f;
      all[kReversed][i] = static_cast<float>(kCount - i) * 0.25f;
      all[kAllEqual][i] = 412.5f;
    }
    return all;
  }();
  return inputs[input];
}

template <typename Sort>
void ValueSort(benchmark::State& state, Sort sort) {
  const std::vector<float>& input = Values(state.range(0));
  std::vector<float> a(input.size());
  for (auto _ : state) {
    state.PauseTiming();
    // Without this copy, each pass after the first would get already sorted data.
    std::copy(input.begin(), input.end(), a.begin());
    state.ResumeTiming();
    sort(a);
    benchmark::DoNotOptimize(a.data());
  }
  if (!std::is_sorted(a.begin(), a.end())) state.SkipWithError("not sorted");
  state.SetItemsProcessed(state.iterations() * kCount);
}

// The keys are only read, so no copy is needed between passes; idx holds record numbers from 1,
// hence the - 1 on each lookup.
template <typename Sort>
void IndexedSort(benchmark::State& state, Sort sort) {
  const std::vector<float>& keys = Values(state.range(0));
  std::vector<int32_t> idx(keys.size());
  for (auto _ : state) {
    sort(keys, idx);
    benchmark::DoNotOptimize(idx.data());
  }
  // Equal keys must keep rising indices: keys {5, 3, 5} pass as {2, 1, 3} but fail as {2, 3, 1}.
  const bool ordered = std::is_sorted(idx.begin(), idx.end(), [&keys](int32_t a, int32_t b) {
    return keys[a - 1] < keys[b - 1] || (keys[a - 1] == keys[b - 1] && a < b);
  });
  if (!ordered) state.SkipWithError("not a stable order");
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_QuickSortR4(benchmark::State& state) {
  ValueSort(state, [](std::vector<float>& a) { QuickSortR4(a); });
}
void BM_StdSort(benchmark::State& state) {
  ValueSort(state, [](std::vector<float>& a) { std::sort(a.begin(), a.end()); });
}
void BM_IndexSortR4(benchmark::State& state) {
  IndexedSort(state, [](const std::vector<float>& keys, std::vector<int32_t>& idx) {
    IndexSortR4(keys, idx);
  });
}
void BM_StdStableSortIndex(benchmark::State& state) {
  IndexedSort(state, [](const std::vector<float>& keys, std::vector<int32_t>& idx) {
    // Refilled inside the timing because the index is part of the work, and because ties keep the
    // order they start in.
    std::iota(idx.begin(), idx.end(), 1);
    std::stable_sort(idx.begin(), idx.end(),
                     [&keys](int32_t a, int32_t b) { return keys[a - 1] < keys[b - 1]; });
  });
}

void Inputs(benchmark::internal::Benchmark* b) {
  b->ArgName("input")->Unit(benchmark::kMillisecond);
  for (int64_t input : {kRandom, kSorted, kReversed, kAllEqual, kFlats}) b->Arg(input);
}

BENCHMARK(BM_QuickSortR4)->Apply(Inputs);
BENCHMARK(BM_StdSort)->Apply(Inputs);
BENCHMARK(BM_IndexSortR4)->Apply(Inputs);
BENCHMARK(BM_StdStableSortIndex)->Apply(Inputs);

}  // namespace
