// Whole-raster passes of the surface metrics and the contour length, as the
// main program runs them: gradient and aspect at every data cell of a DEM at
// a length scale of one cell, then the contour length from those aspects.
// The time per cell should stay flat as the raster grows (linear in cells),
// and the passes should allocate nothing per cell (counted below). The
// one-cell loop (each cell through surfaceMetricsZTC, on one thread) is the
// yardstick of the whole-grid pass (SurfaceMetricsRasters), which runs on one
// thread and on all (second argument, 0: all the machine has).

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>

#include "alloc_counter.h"
#include "dem/dem_type.h"
#include "dem/surface_metrics.h"
#include "grid/cell_access.h"
#include "grid/grid.h"

namespace stormreach {
namespace {

using bench::allocations;

constexpr double kCell = 10.0;

// Smooth rolling terrain with a few nodata cells, in memory.
void MakeDem(DEM_type& dem, int32_t n) {
  CreateGridHeader(dem, n, n, 0.0, 0.0, {.cellsize = kCell});
  CreateGridOptions options;
  options.gridTemplate = &dem;
  CreateGrid(dem.elev, options);
  for (int32_t row = 1; row <= n; ++row) {
    for (int32_t col = 1; col <= n; ++col) {
      const double x = col * kCell, y = row * kCell;
      const float z = static_cast<float>(500.0 + 40.0 * std::sin(x / 700.0) * std::cos(y / 900.0) +
                                         0.01 * x + 15.0 * std::sin((x + y) / 230.0));
      SetR4CellColRow(dem.elev, col, row, (col * 7919 + row * 104729) % 100003 == 0 ? -9999.0f : z);
    }
  }
}

void ComputeGradientAndAspect(DEM_type& dem, R4Grid_type& grad, R4Grid_type& aspect) {
  const float nd = GetNodataR4(dem.elev);
  SurfaceMetricsOptions o;
  float g = 0.0f, a = 0.0f;
  o.gradient = &g;
  o.aspect = &a;
  for (int32_t row = 1; row <= dem.nrows; ++row) {
    for (int32_t col = 1; col <= dem.ncols; ++col) {
      if (ExtractR4ValueColRow(dem.elev, col, row) == nd) continue;
      o.col = col;
      o.row = row;
      surfaceMetricsZTC(dem.elev, static_cast<float>(kCell), o);
      if (dem.elev.status != 0) continue;
      SetR4CellColRow(grad, col, row, g);
      SetR4CellColRow(aspect, col, row, a);
    }
  }
}

// A DEM of n x n cells and empty gradient and aspect grids on it.
void MakeDemAndGrids(DEM_type& dem, int32_t n, R4Grid_type& grad, R4Grid_type& aspect) {
  MakeDem(dem, n);
  CreateGridOptions options;
  options.gridTemplate = &dem;
  CreateGrid(grad, options);
  CreateGrid(aspect, options);
}

// Cells per second, time per cell and allocations per pass over n x n cells.
void ReportPerCell(benchmark::State& state, int32_t n, int64_t allocated) {
  const double cells = static_cast<double>(n) * n;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cells));
  state.counters["ns_per_cell"] = benchmark::Counter(
      state.iterations() * cells, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_pass"] = static_cast<double>(allocated) / state.iterations();
  state.SetComplexityN(static_cast<int64_t>(cells));
}

void BM_SurfaceMetricsGradientAspect(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  DEM_type dem;
  R4Grid_type grad, aspect;
  MakeDemAndGrids(dem, n, grad, aspect);
  int64_t allocated = 0;
  for (auto _ : state) {
    const int64_t before = allocations.load();
    ComputeGradientAndAspect(dem, grad, aspect);
    allocated += allocations.load() - before;
    benchmark::DoNotOptimize(grad.data());
  }
  ReportPerCell(state, n, allocated);
}

// The OpenMP threads for a benchmark's passes (0: all the machine has),
// given back after.
class BenchThreads {
 public:
  explicit BenchThreads(benchmark::State& state)
      : before_(omp_get_max_threads()),
        threads_(state.range(1) > 0 ? static_cast<int>(state.range(1)) : omp_get_num_procs()) {
    omp_set_num_threads(threads_);
    state.counters["threads"] = threads_;
  }
  ~BenchThreads() { omp_set_num_threads(before_); }

 private:
  int before_, threads_;
};

void BM_SurfaceMetricsRasters(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const BenchThreads threads(state);
  DEM_type dem;
  R4Grid_type grad, aspect;
  MakeDemAndGrids(dem, n, grad, aspect);
  int64_t allocated = 0;
  for (auto _ : state) {
    const int64_t before = allocations.load();
    SurfaceMetricsRasters(dem.elev, static_cast<float>(kCell), {.gradient = &grad, .aspect = &aspect});
    allocated += allocations.load() - before;
    benchmark::DoNotOptimize(grad.data());
  }
  ReportPerCell(state, n, allocated);
}

void BM_ContourLength(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const BenchThreads threads(state);
  DEM_type dem;
  R4Grid_type grad, aspect;
  MakeDemAndGrids(dem, n, grad, aspect);
  ComputeGradientAndAspect(dem, grad, aspect);
  dem.calcBcon(static_cast<float>(kCell) * 0.5f, &aspect);  // creates the result grid once
  int64_t allocated = 0;
  for (auto _ : state) {
    const int64_t before = allocations.load();
    dem.calcBcon(static_cast<float>(kCell) * 0.5f, &aspect);
    allocated += allocations.load() - before;
    benchmark::DoNotOptimize(dem.bcon.data());
  }
  ReportPerCell(state, n, allocated);
}

BENCHMARK(BM_SurfaceMetricsGradientAspect)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_SurfaceMetricsRasters)
    ->ArgsProduct({{1000, 2000, 4000}, {1, 0}})
    ->ArgNames({"side", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ContourLength)
    ->ArgsProduct({{1000, 2000, 4000}, {1, 0}})
    ->ArgNames({"side", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace stormreach
