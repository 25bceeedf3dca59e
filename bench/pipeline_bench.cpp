// The whole flow pipeline a caller runs on a conditioned DEM: draining (Flood),
// D-infinity flow directions (Flow), D8 codes (CalcD8), then D8 and
// D-infinity contributing areas (accumulator), on seeded fractal DEMs of
// 2000 x 2000 and 4000 x 4000 cells (10 m, border cells outlets), in memory,
// on one thread and on all. Each stage's wall seconds are counters; the
// benchmark time is the whole pipeline (loading the DEM excluded). Beside it,
// in the same run, a plain lowest-of-eight-neighbours pass over the same flat
// buffer on one thread, as a yardstick of the machine's memory speed.
// peak_bytes/cell: the process's peak resident memory during the pipeline,
// less what it held before the DEM's grids were made, per cell; <stage>_B/cell
// the same during each stage.
// With STORMREACH_BENCH_DEM_DIR set, each fractal is also written there as
// fractal_<side>.flt, so other tools can be timed on the very same DEM
// (bench/compare_grass.sh).

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dem/accumulation/weighted_accumulation.h"
#include "dem/conditioning/draining.h"
#include "dem/conditioning/flow_directions.h"
#include "dem/conditioning/fractal_dem.h"
#include "dem/conditioning/run_settings.h"
#include "dem/dem_type.h"
#include "grid/io/flt_write.h"
#include "grid/grid.h"

namespace stormreach {
namespace {

const std::vector<float>& Pristine(int32_t side) {
  static std::map<int32_t, std::vector<float>> made;
  auto [it, fresh] = made.try_emplace(side);
  if (fresh) {
    it->second = conditioning_test::FractalWithZeroBorder(12, 7, side, 2000.0, 800.0);
    if (const char* folder = std::getenv("STORMREACH_BENCH_DEM_DIR")) {
      R4Grid_type copy;
      CreateGridHeader(copy, side, side, 0.0, 0.0, {.cellsize = 10.0});
      CreateGrid(copy, {.gridTemplate = &copy});
      std::copy(it->second.begin(), it->second.end(), copy.data());
      Writeflt(copy, std::string(folder) + "/fractal_" + std::to_string(side));
    }
  }
  return it->second;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Args: side, threads (0: all the machine has).
void BM_Pipeline(benchmark::State& state) {
  const auto side = static_cast<int32_t>(state.range(0));
  const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : omp_get_num_procs();
  const int64_t cells = int64_t{side} * side;
  const std::vector<float>& pristine = Pristine(side);
  bench::BenchScratchFolder(true);
  ResetFlowRunSettings();
  omp_set_num_threads(threads);
  const int64_t before = bench::ResidentBytes();
  int64_t peak = 0;
  double stage[5] = {};
  int64_t stagePeak[5] = {};
  {
    DEM_type dem;
    CreateGridHeader(dem, side, side, 0.0, 0.0, {.cellsize = 10.0});
    CreateGrid(dem.elev, {.gridTemplate = &dem});
    R4Grid_type d8Area, dinfArea;
    for (auto _ : state) {
      std::copy(pristine.begin(), pristine.end(), dem.elev.data());
      CreateGrid(dem.aspect, {.gridTemplate = &dem, .initialValue = -9999.0f});
      CreateGrid(dem.plan, {.gridTemplate = &dem, .initialValue = 0.0f});
      const auto start = std::chrono::steady_clock::now();
      auto timed = [&](int k, auto&& work) {
        bench::ResetPeak();
        const auto t = std::chrono::steady_clock::now();
        work();
        stage[k] += Seconds(t);
        stagePeak[k] = std::max(stagePeak[k], bench::PeakBytes());
      };
      timed(0, [&] { Flood(dem); });
      if (dem.status != 0) {
        state.SkipWithError("Flood failed");
        break;
      }
      timed(1, [&] { Flow(dem); });
      timed(2, [&] { dem.CalcD8(dem.D8); });
      timed(3, [&] { accumulator(dem, {.DA = &d8Area, .useD8 = true}); });
      timed(4, [&] { accumulator(dem, {.DA = &dinfArea}); });
      state.SetIterationTime(Seconds(start));
      for (const int64_t p : stagePeak) peak = std::max(peak, p);
      if (d8Area.status != 0 || dinfArea.status != 0) {
        state.SkipWithError("accumulator failed");
        break;
      }
    }
  }
  const double n = static_cast<double>(state.iterations());
  const char* names[5] = {"flood_s", "flow_s", "calcD8_s", "accD8_s", "accDinf_s"};
  const char* peaks[5] = {"flood_B/cell", "flow_B/cell", "calcD8_B/cell", "accD8_B/cell", "accDinf_B/cell"};
  for (int i = 0; i < 5; ++i) {
    state.counters[names[i]] = stage[i] / n;
    state.counters[peaks[i]] = static_cast<double>(stagePeak[i] - before) / static_cast<double>(cells);
  }
  state.counters["threads"] = threads;
  state.counters["cells/s"] = benchmark::Counter(n * static_cast<double>(cells), benchmark::Counter::kIsRate);
  state.counters["flood_cells/s"] = static_cast<double>(cells) * n / stage[0];
  state.counters["peak_bytes/cell"] = static_cast<double>(peak - before) / static_cast<double>(cells);
}
BENCHMARK(BM_Pipeline)
    ->ArgNames({"side", "threads"})
    ->Args({2000, 1})
    ->Args({2000, 0})
    ->Args({4000, 1})
    ->Args({4000, 0})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// Yardstick: the lowest of the eight neighbours of every interior cell.
void BM_PlainLowestNeighbour(benchmark::State& state) {
  const auto side = static_cast<int32_t>(state.range(0));
  const std::vector<float>& z = Pristine(side);
  std::vector<float> out(z.size());
  const int64_t s = side;
  for (auto _ : state) {
    bench::PlainLowestNeighbourPass(z, out, s);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * s * s,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLowestNeighbour)->ArgName("side")->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stormreach
