// Speed of the travel-limited accumulation: every start cell traced
// downslope, by time and by distance, on the bundled example DEM, on the perf
// DEM (the example generator's terrain at 600 x 600 cells, traced with the
// example runs' limits: 48 hours at 10 m/hr, 120 m) and on a 2000 x 2000
// synthetic DEM. Reported as path steps per second, for the route-table
// tracer the program uses (table built inside the timing) on one thread and
// on all, the accessor tracer it falls back to, and the plain recursive
// tracer as the baseline. The path steps of a case are counted once, as the
// cells that the plain tracer enters (the accessor tracer enters the same
// ones), and every tracer is credited with that same work, so that the rates
// compare times.
//
// The example DEM is made by scripts/run-example.sh; without it those cases
// are skipped. The perf DEM is made in a scratch folder when first needed.
//
// On a shared machine the cores other programs leave free set what several
// threads can gain: the CoreShare case runs a fixed arithmetic loop, with no
// memory traffic, on one thread and on all, and the ratio of its two rates
// is the most any tracer could gain at that moment.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>

#include <omp.h>

#include "app/recursive_tracers.h"
#include "app/tracers.h"
#include "bench_support.h"
#include "dem/surface_metrics.h"
#include "grid/cell_access.h"
#include "grid/grid.h"
#include "grid/io/raster_read.h"
#include "grid/row_access.h"

namespace stormreach {
namespace {

constexpr double kCell = 10.0;

using bench::MakeGrid;

struct Terrain {
  R4Grid_type accum, aspect, grad;
  bool ready = false;
  std::string problem;
  float maxDistance = 80.0f;   // metres, for the distance mode
  int64_t work[2] = {-1, -1};  // path steps by time and by distance, once counted
};

// A synthetic landscape of ridges and valleys with fine roughness; gradient
// and aspect from central differences (aspect clockwise from north,
// downslope).
void Synthesize(Terrain& t, int32_t n) {
  MakeGrid(t.aspect, n, n, kCell, 0.0f);
  MakeGrid(t.grad, n, n, kCell, 0.0f);
  MakeGrid(t.accum, n, n, kCell, 0.0f);
  const auto z = [](double x, double y) {
    return 0.05 * y + 30.0 * std::sin(x / 900.0 + 0.4 * std::sin(y / 1300.0)) +
           12.0 * std::sin(x / 260.0) * std::cos(y / 340.0) + 2.0 * std::sin(x / 37.0 + y / 53.0);
  };
  for (int32_t row = 1; row <= n; ++row) {
    for (int32_t col = 1; col <= n; ++col) {
      const double x = col * kCell, y = (n - row) * kCell;
      const double fx = (z(x + kCell, y) - z(x - kCell, y)) / (2 * kCell);
      const double fy = (z(x, y + kCell) - z(x, y - kCell)) / (2 * kCell);
      double azimuth = std::atan2(-fx, -fy);
      if (azimuth < 0) azimuth += 2 * std::numbers::pi;
      t.aspect.cell(col, row) = static_cast<float>(azimuth);
      t.grad.cell(col, row) = static_cast<float>(std::hypot(fx, fy));
    }
  }
  t.ready = true;
}

// A DEM made by the example generator, with the gradient and aspect the
// example run computes.
void LoadGenerated(Terrain& t, const std::string& dem) {
  R4Grid_type elev;
  ReadGrid(elev, dem);
  if (elev.status != 0) {
    t.problem = "cannot read " + dem;
    return;
  }
  bench::DeriveAtTwentyMetres(elev, t.aspect, t.grad, t.accum);
  t.ready = true;
}

Terrain& Example() {
  static Terrain t = [] {
    Terrain made;
    const std::filesystem::path root =
        std::filesystem::path(__FILE__).parent_path().parent_path();
    const std::string dem = (root / "examples/output/dem/elev_valley").string();
    if (std::filesystem::exists(dem + ".flt")) {
      LoadGenerated(made, dem);
    } else {
      made.problem = "example DEM missing: run scripts/run-example.sh first";
    }
    return made;
  }();
  return t;
}

Terrain& Perf() {
  static Terrain t = [] {
    Terrain made;
    made.maxDistance = 120.0f;
    const std::string dem = bench::BenchFolder() + "/perf";
    const std::string command =
        std::string(STORMREACH_EXAMPLE_DEM_MAKER) + " " + dem + " 600 600 > /dev/null";
    if (std::system(command.c_str()) == 0) {
      LoadGenerated(made, dem);
    } else {
      made.problem = "cannot make the perf DEM";
    }
    return made;
  }();
  return t;
}

Terrain& Synthetic() {
  static Terrain t = [] {
    Terrain made;
    Synthesize(made, 2000);
    return made;
  }();
  return t;
}

// Limits that give paths of a realistic length on 10 m cells.
TraceLimits Limits(const Terrain& t, TraceMode mode) {
  TraceLimits limits;
  limits.stepLength = TraceStepLengths(kCell);
  if (mode == TraceMode::ByTime) {
    limits.duration = 48.0f;
    limits.conductivity = 10.0f;
  } else {
    limits.maxDistance = t.maxDistance;
  }
  return limits;
}

enum class Tracer { RouteTable, Accessors, Recursive };

void ClearAccum(Terrain& t) {
  std::fill(t.accum.data(), t.accum.data() + t.accum.storedCellCount(), 0.0f);
}

// The path steps of one run of a case (counted on the first call).
int64_t Work(Terrain& t, TraceMode mode, const TraceLimits& limits) {
  int64_t& work = t.work[mode == TraceMode::ByTime ? 0 : 1];
  if (work < 0) {
    TraceGrids grids{&t.accum, &t.aspect, &t.grad};
    ClearAccum(t);
    work = TraceAllCellsByAccessors(grids, limits, mode);
  }
  return work;
}

void Accumulate(benchmark::State& state, Terrain& (*terrain)(), TraceMode mode, Tracer tracer) {
  Terrain& t = terrain();
  if (!t.ready) {
    state.SkipWithError(t.problem.c_str());
    return;
  }
  const TraceLimits limits = Limits(t, mode);
  const int64_t work = Work(t, mode, limits);
  TraceGrids grids{&t.accum, &t.aspect, &t.grad};
  // The route-table cases take the threads as their argument (0: all).
  const int before = omp_get_max_threads();
  if (tracer == Tracer::RouteTable) {
    const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    state.counters["threads"] = threads;
  }
  for (auto _ : state) {
    state.PauseTiming();
    ClearAccum(t);
    state.ResumeTiming();
    switch (tracer) {
      case Tracer::RouteTable:
        TraceAllCells(grids, limits, mode, nullptr, nullptr, TraceMethod::Paths);
        break;
      case Tracer::Accessors:
        TraceAllCellsByAccessors(grids, limits, mode);
        break;
      case Tracer::Recursive:
        recursive::TraceAllCells(grids, limits, mode);
        break;
    }
    benchmark::DoNotOptimize(t.accum.data());
  }
  omp_set_num_threads(before);
  state.counters["path_steps"] = benchmark::Counter(static_cast<double>(work));
  state.counters["steps_per_second"] = benchmark::Counter(
      static_cast<double>(work) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// The route-table tracer on all cores as an idle machine would run it: the
// bands a run on every core makes, each traced alone on one thread and timed;
// the time of a run is that of the busiest band plus the building of the
// routes and the sampling of the rows spread evenly over the cores (both are
// work per row). Where other programs hold the cores, this shows what the
// threads gain when the wall clock cannot.
void BandsOnIdleCores(benchmark::State& state, Terrain& (*terrain)(), TraceMode mode) {
  Terrain& t = terrain();
  if (!t.ready) {
    state.SkipWithError(t.problem.c_str());
    return;
  }
  const TraceLimits limits = Limits(t, mode);
  const int64_t work = Work(t, mode, limits);
  const int cores = omp_get_num_procs();
  const int before = omp_get_max_threads();
  omp_set_num_threads(1);
  const auto rows = [](R4Grid_type& grid) {
    return [&grid](int32_t row, std::span<float> values) {
      ExtractRowInto<float>(grid, row, values, GetNodataR4(grid));
    };
  };
  const std::span<float> accum(t.accum.data() + t.accum.index(1, 1),
                               static_cast<size_t>(t.accum.ncols) * t.accum.nrows);
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  double total = 0.0, busiestTotal = 0.0;
  int64_t bandCount = 0;
  for (auto _ : state) {
    ClearAccum(t);
    const auto start = Clock::now();
    RouteTable routes;
    routes.Build(mode, limits, t.accum.ncols, t.accum.nrows, rows(t.aspect),
                 GetNodataR4(t.aspect), rows(t.grad), GetNodataR4(t.grad));
    const std::vector<double> rowWork = routes.SampleRowWork();
    const auto sampled = Clock::now();
    const std::vector<int32_t> bands = routes.BandRows(cores, rowWork);
    double busiest = 0.0;
    for (int32_t b = 0; b + 1 < static_cast<int32_t>(bands.size()); ++b) {
      const auto bandStart = Clock::now();
      routes.TraceBand(accum, bands, b);
      busiest = std::max(busiest, seconds(bandStart, Clock::now()));
    }
    const double run = seconds(start, sampled) / cores + busiest;
    state.SetIterationTime(run);
    total += run;
    busiestTotal += busiest;
    bandCount = static_cast<int64_t>(bands.size()) - 1;
    benchmark::DoNotOptimize(t.accum.data());
  }
  omp_set_num_threads(before);
  const double iterations = static_cast<double>(state.iterations());
  state.counters["threads"] = cores;
  state.counters["bands"] = static_cast<double>(bandCount);
  state.counters["busiest_band_ms"] = 1e3 * busiestTotal / iterations;
  state.counters["steps_per_second"] = static_cast<double>(work) * iterations / total;
}
BENCHMARK_CAPTURE(BandsOnIdleCores, Perf_ByTime, &Perf, TraceMode::ByTime)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BandsOnIdleCores, Perf_ByDistance, &Perf, TraceMode::ByDistance)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// A fixed amount of arithmetic per thread; the rate counts the loops of all
// threads.
void CoreShare(benchmark::State& state) {
  const int before = omp_get_max_threads();
  const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_num_procs();
  omp_set_num_threads(threads);
  constexpr int64_t kLoops = 50'000'000;
  for (auto _ : state) {
    double sum = 0.0;
#pragma omp parallel reduction(+ : sum)
    {
      double x = 1.0;
      for (int64_t i = 0; i < kLoops; ++i) x = x * 1.0000001 + 1e-9;
      sum += x;
    }
    benchmark::DoNotOptimize(sum);
  }
  omp_set_num_threads(before);
  state.counters["threads"] = threads;
  state.counters["loops_per_second"] = benchmark::Counter(
      static_cast<double>(kLoops) * threads * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(CoreShare)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

#define STORMREACH_ACCUMULATION_BENCH(terrain, mode, tracer)                                   \
  BENCHMARK_CAPTURE(Accumulate, terrain##_##mode##_##tracer, &terrain, TraceMode::mode,      \
                    Tracer::tracer)                                                          \
      ->Unit(benchmark::kMillisecond)                                                        \
      ->UseRealTime()
// One thread, then all.
#define STORMREACH_ROUTE_TABLE_BENCH(terrain, mode) \
  STORMREACH_ACCUMULATION_BENCH(terrain, mode, RouteTable)->ArgName("threads")->Arg(1)->Arg(0)

STORMREACH_ROUTE_TABLE_BENCH(Example, ByTime);
STORMREACH_ACCUMULATION_BENCH(Example, ByTime, Accessors);
STORMREACH_ACCUMULATION_BENCH(Example, ByTime, Recursive);
STORMREACH_ROUTE_TABLE_BENCH(Example, ByDistance);
STORMREACH_ACCUMULATION_BENCH(Example, ByDistance, Accessors);
STORMREACH_ACCUMULATION_BENCH(Example, ByDistance, Recursive);
STORMREACH_ROUTE_TABLE_BENCH(Perf, ByTime);
STORMREACH_ACCUMULATION_BENCH(Perf, ByTime, Recursive);
STORMREACH_ROUTE_TABLE_BENCH(Perf, ByDistance);
STORMREACH_ACCUMULATION_BENCH(Perf, ByDistance, Recursive)->Iterations(1);
STORMREACH_ROUTE_TABLE_BENCH(Synthetic, ByTime);
STORMREACH_ACCUMULATION_BENCH(Synthetic, ByTime, Accessors);
STORMREACH_ACCUMULATION_BENCH(Synthetic, ByTime, Recursive)->Iterations(1);
STORMREACH_ROUTE_TABLE_BENCH(Synthetic, ByDistance);
STORMREACH_ACCUMULATION_BENCH(Synthetic, ByDistance, Accessors);
STORMREACH_ACCUMULATION_BENCH(Synthetic, ByDistance, Recursive)->Iterations(1);

}  // namespace
}  // namespace stormreach
