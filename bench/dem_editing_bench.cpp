// DEM edits over a 2000 x 2000 grid in memory: the deviation from the mean
// (DeviationFromMean) at radii of 3 and 10 cells, without and with an
// integer restriction grid, beside the plain focal mean (meanWindowR4) of the
// same disc as a baseline. Both run on one thread (the deviation is
// single-threaded). Reported: cells per second and allocations per pass.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "alloc_counter.h"
#include "dem/editing/deviation.h"
#include "grid/grid.h"
#include "grid/ops/radius_windows.h"
#include "grid/row_access.h"

namespace stormreach {
namespace {

using bench::allocations;

constexpr int32_t kSide = 2000;
constexpr double kCell = 10.0;

// Ridges and valleys with a nodata cell now and then, and a restriction grid
// that leaves out one cell in eleven; made once.
struct Inputs {
  R4Grid_type dem;
  I4Grid_type restriction;
};
Inputs& Grids() {
  static Inputs in = [] {
    Inputs g;
    CreateGrid(g.dem, {.ncols = kSide, .nrows = kSide, .x0 = 0.0, .y0 = 0.0, .cellsize = kCell});
    CreateGrid(g.restriction, {.gridTemplate = &g.dem, .initialValue = 1.0f});
    std::vector<float> row(kSide);
    std::vector<int32_t> keep(kSide);
    for (int32_t r = 1; r <= kSide; ++r) {
      for (int32_t c = 1; c <= kSide; ++c) {
        const bool hole = (c * 31 + r * 17) % 4099 == 0;
        row[static_cast<size_t>(c - 1)] =
            hole ? -9999.0f : static_cast<float>(300.0 + 25.0 * std::sin(c / 37.0) + 18.0 * std::cos(r / 23.0) + 0.05 * c);
        keep[static_cast<size_t>(c - 1)] = (c + 3 * r) % 11 == 0 ? -9999 : 1;
      }
      SetR4row(g.dem, r, row);
      SetI4row(g.restriction, r, keep);
    }
    return g;
  }();
  return in;
}

void Report(benchmark::State& state, int64_t allocated) {
  const double cells = static_cast<double>(kSide) * kSide;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cells));
  state.counters["cells_per_s"] = benchmark::Counter(state.iterations() * cells, benchmark::Counter::kIsRate);
  state.counters["allocs_per_pass"] = static_cast<double>(allocated) / state.iterations();
}

void OneThread() {
#ifdef _OPENMP
  omp_set_num_threads(1);
#endif
}

// Arguments: radius in cells, restriction grid (0 or 1).
void BM_DeviationFromMean(benchmark::State& state) {
  OneThread();
  Inputs& g = Grids();
  const double radius = static_cast<double>(state.range(0)) * kCell;
  int64_t allocated = 0;
  for (auto _ : state) {
    const int64_t before = allocations.load();
    R4Grid_type dev = state.range(1) != 0 ? DeviationFromMean(g.dem, radius, g.restriction)
                                          : DeviationFromMean(g.dem, radius);
    allocated += allocations.load() - before;
    benchmark::DoNotOptimize(dev.data());
  }
  Report(state, allocated);
}

// The baseline: the focal mean of the same disc, one pass per cell.
void BM_FocalMeanBaseline(benchmark::State& state) {
  OneThread();
  Inputs& g = Grids();
  R4Grid_type mean;
  int64_t allocated = 0;
  for (auto _ : state) {
    const int64_t before = allocations.load();
    meanWindowR4(g.dem, static_cast<double>(state.range(0)) * kCell, mean);
    allocated += allocations.load() - before;
    benchmark::DoNotOptimize(mean.data());
  }
  Report(state, allocated);
}

BENCHMARK(BM_DeviationFromMean)
    ->ArgNames({"radius", "restricted"})
    ->ArgsProduct({{3, 10}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_FocalMeanBaseline)->ArgName("radius")->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace stormreach
