// Flow directions alone (Flow) on the drained 2000 x 2000 and 4000 x 4000
// seeded fractals of the pipeline benchmark, in memory, on one thread and on
// all: each iteration starts again from the same drained DEM, so the stage
// can be timed and profiled without the draining around it. Beside it, in
// the same run, the plain lowest-of-eight-neighbours pass as a yardstick.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "bench_support.h"
#include "dem/conditioning/draining.h"
#include "dem/conditioning/flow_directions.h"
#include "dem/conditioning/fractal_dem.h"
#include "dem/conditioning/run_settings.h"
#include "dem/dem_type.h"
#include "grid/grid.h"

namespace stormreach {
namespace {

const std::vector<float>& Pristine(int32_t side) {
  static std::map<int32_t, std::vector<float>> made;
  auto [it, fresh] = made.try_emplace(side);
  if (fresh) it->second = conditioning_test::FractalWithZeroBorder(12, 7, side, 2000.0, 800.0);
  return it->second;
}

// The fractal after Flood: elevations and aspects as Flow receives them.
struct Drained {
  std::vector<float> elev, aspect;
};

const Drained& DrainedFractal(int32_t side) {
  static std::map<int32_t, Drained> made;
  auto [it, fresh] = made.try_emplace(side);
  if (fresh) {
    DEM_type dem;
    CreateGridHeader(dem, side, side, 0.0, 0.0, {.cellsize = 10.0});
    CreateGrid(dem.elev, {.gridTemplate = &dem});
    const std::vector<float>& z = Pristine(side);
    std::copy(z.begin(), z.end(), dem.elev.data());
    CreateGrid(dem.aspect, {.gridTemplate = &dem, .initialValue = -9999.0f});
    CreateGrid(dem.plan, {.gridTemplate = &dem, .initialValue = 0.0f});
    Flood(dem);
    const size_t cells = z.size();
    it->second.elev.assign(dem.elev.data(), dem.elev.data() + cells);
    it->second.aspect.assign(dem.aspect.data(), dem.aspect.data() + cells);
  }
  return it->second;
}

// Args: side, threads (0: all the machine has).
void BM_Flow(benchmark::State& state) {
  const auto side = static_cast<int32_t>(state.range(0));
  const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : omp_get_num_procs();
  bench::BenchScratchFolder(true);
  ResetFlowRunSettings();
  const Drained& drained = DrainedFractal(side);
  omp_set_num_threads(threads);
  DEM_type dem;
  CreateGridHeader(dem, side, side, 0.0, 0.0, {.cellsize = 10.0});
  CreateGrid(dem.elev, {.gridTemplate = &dem});
  CreateGrid(dem.aspect, {.gridTemplate = &dem, .initialValue = -9999.0f});
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(drained.elev.begin(), drained.elev.end(), dem.elev.data());
    std::copy(drained.aspect.begin(), drained.aspect.end(), dem.aspect.data());
    state.ResumeTiming();
    Flow(dem);
  }
  state.counters["threads"] = threads;
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * side * side,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Flow)
    ->ArgNames({"side", "threads"})
    ->Args({2000, 1})
    ->Args({2000, 0})
    ->Args({4000, 1})
    ->Args({4000, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_PlainLowestNeighbour(benchmark::State& state) {
  const auto side = static_cast<int32_t>(state.range(0));
  const std::vector<float>& z = Pristine(side);
  std::vector<float> out(z.size());
  for (auto _ : state) {
    bench::PlainLowestNeighbourPass(z, out, side);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * side * side,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLowestNeighbour)->ArgName("side")->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stormreach
