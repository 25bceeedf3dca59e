// Whole-grid region operations on 4000 x 4000 cells in memory, one core:
// buffering scattered sources (radius 3 and 10 cells, fixed value and
// nearest label), the flood fills of one region covering the grid, and the
// filling of many small nodata holes. Each reports cells per second over the
// whole grid and the allocations per pass, which must not grow with the
// cells (the walks keep their lists from region to region). A plain copy of
// the grid's values is the baseline of the same run.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "alloc_counter.h"
#include "bench_support.h"
#include "grid/grid.h"
#include "grid/ops/buffers.h"
#include "grid/ops/flood_fill.h"
#include "grid/ops/hole_fill.h"

namespace stormreach {
namespace {

constexpr int32_t kSide = 4000;
constexpr int64_t kCells = int64_t{kSide} * kSide;

uint32_t Hash(int32_t col, int32_t row) {
  uint32_t h = static_cast<uint32_t>(col) * 0x9E3779B1u ^ static_cast<uint32_t>(row) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

template <class T>
void MakeGrid(TypedGrid<T>& grid) {
  CreateGrid(grid, {.ncols = kSide,
                    .nrows = kSide,
                    .x0 = 0.0,
                    .y0 = 0.0,
                    .cellsize = 10.0,
                    .initialValue = 0.0f,
                    .onDisk = false});
}

// Copies `pristine` back into the grid outside the timed part.
template <class T>
void Restore(TypedGrid<T>& grid, const std::vector<T>& pristine) {
  std::memcpy(grid.data(), pristine.data(), pristine.size() * sizeof(T));
}

template <class T>
std::vector<T> Snapshot(TypedGrid<T>& grid) {
  return std::vector<T>(grid.data(), grid.data() + kCells);
}

void Report(benchmark::State& state, int64_t allocated) {
  state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(kCells),
                                                     benchmark::Counter::kIsIterationInvariantRate);
  state.counters["allocs_per_pass"] = static_cast<double>(allocated) / state.iterations();
}

// Runs `pass` on the grid restored before each iteration.
template <class T, class Pass>
void Timed(benchmark::State& state, TypedGrid<T>& grid, const std::vector<T>& pristine, Pass pass) {
  int64_t allocated = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Restore(grid, pristine);
    state.ResumeTiming();
    const int64_t before = bench::allocations.load();
    pass();
    allocated += bench::allocations.load() - before;
  }
  Report(state, allocated);
}

// ---- baseline: one plain copy of the values ----

void BM_CopyValuesBaseline(benchmark::State& state) {
  std::vector<int32_t> from(static_cast<size_t>(kCells), 1), to(static_cast<size_t>(kCells));
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(int32_t));
    benchmark::DoNotOptimize(to.data());
  }
  Report(state, 0);
}
BENCHMARK(BM_CopyValuesBaseline)->Unit(benchmark::kMillisecond);

// ---- buffer: one source in 50 cells, labels 1..9, on zeros ----

void BM_Buffer(benchmark::State& state) {
  const double radius = static_cast<double>(state.range(0));
  const bool nearestLabel = state.range(1) != 0;
  bench::BenchScratchFolder(true);
  static I4Grid_type grid;
  static const std::vector<int32_t> pristine = [] {
    MakeGrid(grid);
    for (int32_t r = 1; r <= kSide; ++r)
      for (int32_t c = 1; c <= kSide; ++c)
        if (Hash(c, r) % 50 == 0) grid.cell(c, r) = 1 + static_cast<int32_t>(Hash(r, c) % 9);
    return Snapshot(grid);
  }();
  Timed(state, grid, pristine, [&] {
    if (nearestLabel)
      buffer(grid, radius * 10.0);
    else
      buffer(grid, radius * 10.0, 5);
  });
}
BENCHMARK(BM_Buffer)
    ->ArgNames({"radius", "nearest_label"})
    ->Args({3, 0})
    ->Args({10, 0})
    ->Args({3, 1})
    ->Args({10, 1})
    ->Unit(benchmark::kMillisecond);

// ---- flood fills: one zero region covering the whole grid ----

template <class T, class Fill>
void FloodWholeGrid(benchmark::State& state, Fill fill) {
  static TypedGrid<T> grid;
  static const std::vector<T> pristine = [] {
    MakeGrid(grid);
    return Snapshot(grid);
  }();
  Timed(state, grid, pristine, [&] { fill(grid); });
}

void BM_Flood_I4queue(benchmark::State& state) {
  FloodWholeGrid<int32_t>(state, [](I4Grid_type& g) { Flood_I4queue(g, kSide / 2, kSide / 2, 3); });
}
void BM_Flood_I8queue(benchmark::State& state) {
  FloodWholeGrid<int64_t>(state, [](I8Grid_type& g) {
    int64_t count = 0;
    Flood_I8queue(g, kSide / 2, kSide / 2, 3, &count);
    benchmark::DoNotOptimize(count);
  });
}
void BM_Flood_R4queue(benchmark::State& state) {
  FloodWholeGrid<float>(state,
                        [](R4Grid_type& g) { Flood_R4queue(g, kSide / 2, kSide / 2, 3.0f); });
}
void BM_FloodZeroToNodataR4(benchmark::State& state) {
  FloodWholeGrid<float>(state,
                        [](R4Grid_type& g) { FloodZeroToNodataR4(g, kSide / 2, kSide / 2); });
}
void BM_FloodI4_depthFirst(benchmark::State& state) {
  FloodWholeGrid<int32_t>(state, [](I4Grid_type& g) { FloodI4(g, kSide / 2, kSide / 2, 3); });
}
BENCHMARK(BM_Flood_I4queue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flood_I8queue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flood_R4queue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodZeroToNodataR4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodI4_depthFirst)->Unit(benchmark::kMillisecond);

// ---- FillHoles: rolling data with one cell in 20 nodata, in clusters ----

void BM_FillHoles(benchmark::State& state) {
  bench::BenchScratchFolder(true);  // its log lines go to /dev/null
  static R4Grid_type grid;
  static const std::vector<float> pristine = [] {
    MakeGrid(grid);
    for (int32_t r = 1; r <= kSide; ++r)
      for (int32_t c = 1; c <= kSide; ++c)
        grid.cell(c, r) =
            Hash(c, r) % 20 == 0 ? -9999.0f : 100.0f + static_cast<float>((c + 2 * r) % 37);
    return Snapshot(grid);
  }();
  Timed(state, grid, pristine, [&] { FillHoles(grid); });
}
BENCHMARK(BM_FillHoles)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stormreach
