// Moving-window passes over a 2000 x 2000 grid in memory: the focal mean
// (meanWindowR4) and the distance-weighted mean filter (WDMeanGrid, with the
// area weights alone and with the robust plane-fit weights), at radii of 3 and
// 10 cells, on one thread (the baseline) and on every core. Reported: cells
// per second and allocations per pass (the window weights are made once per
// pass, nothing per cell).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "alloc_counter.h"
#include "bench_support.h"
#include "grid/grid.h"
#include "grid/ops/radius_windows.h"
#include "grid/ops/wd_mean_filter.h"
#include "grid/row_access.h"

namespace stormreach {
namespace {

using bench::allocations;

constexpr int32_t kSide = 2000;
constexpr double kCell = 10.0;

// Rolling terrain with a little noise and a few nodata cells, made once.
R4Grid_type& Terrain() {
  static R4Grid_type grid = [] {
    R4Grid_type g;
    CreateGrid(g, {.ncols = kSide, .nrows = kSide, .x0 = 0.0, .y0 = 0.0, .cellsize = kCell});
    std::vector<float> row(kSide);
    for (int32_t r = 1; r <= kSide; ++r) {
      for (int32_t c = 1; c <= kSide; ++c) {
        const double x = c * kCell, y = r * kCell;
        const uint32_t hash = static_cast<uint32_t>(c) * 2654435761u ^ static_cast<uint32_t>(r) * 40503u;
        row[static_cast<size_t>(c - 1)] =
            (c * 7919 + r * 104729) % 100003 == 0
                ? -9999.0f
                : static_cast<float>(500.0 + 40.0 * std::sin(x / 700.0) * std::cos(y / 900.0) +
                                     0.01 * x + 0.5 * ((hash % 1000) / 1000.0 - 0.5));
      }
      SetRowFrom(g, r, std::span<const float>(row));
    }
    return g;
  }();
  return grid;
}

// Arguments: radius in cells, threads (0: every core).
int UseThreads(int64_t threads) {
#ifdef _OPENMP
  static const int all = omp_get_max_threads();
  omp_set_num_threads(threads > 0 ? static_cast<int>(threads) : all);
  return threads > 0 ? static_cast<int>(threads) : all;
#else
  (void)threads;
  return 1;
#endif
}

void Report(benchmark::State& state, int64_t allocated, int threads) {
  const double cells = static_cast<double>(kSide) * kSide;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cells));
  state.counters["cells_per_s"] =
      benchmark::Counter(state.iterations() * cells, benchmark::Counter::kIsRate);
  state.counters["allocs_per_pass"] = static_cast<double>(allocated) / state.iterations();
  state.counters["threads"] = threads;
}

void BM_meanWindowR4(benchmark::State& state) {
  R4Grid_type& grid = Terrain();
  const int threads = UseThreads(state.range(1));
  const double distance = static_cast<double>(state.range(0)) * kCell;
  R4Grid_type result;
  int64_t allocated = 0;
  for (auto _ : state) {
    const int64_t before = allocations.load();
    meanWindowR4(grid, distance, result);
    allocated += allocations.load() - before;
    benchmark::DoNotOptimize(result.data());
  }
  Report(state, allocated, threads);
}

// Arguments: radius in cells, threads, alpha fit (alpha mean 1 with a fit).
void BM_WDMeanGrid(benchmark::State& state) {
  R4Grid_type& grid = Terrain();
  const int threads = UseThreads(state.range(1));
  const auto alphaFit = static_cast<int32_t>(state.range(2));
  ReleaseFilterArrays();
  Init_WD_mean(kCell, {.radius = static_cast<float>(state.range(0) * kCell),
                       .alphaFit = alphaFit,
                       .alphaMean = alphaFit > 0 ? 1 : 0});
  R4Grid_type result;
  CreateGrid(result, {.gridTemplate = &grid});
  int64_t allocated = 0;
  for (auto _ : state) {
    const int64_t before = allocations.load();
    WDMeanGrid(grid, result);
    allocated += allocations.load() - before;
    benchmark::DoNotOptimize(result.data());
  }
  Report(state, allocated, threads);
}

BENCHMARK(BM_meanWindowR4)
    ->ArgNames({"radius", "threads"})
    ->ArgsProduct({{3, 10}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_WDMeanGrid)
    ->ArgNames({"radius", "threads", "alphaFit"})
    ->ArgsProduct({{3, 10}, {1, 0}, {0, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace stormreach
