// Contributing-area counts (`accumulator`) by D8 codes and by D-infinity flow
// angles on a 4000 x 4000 DEM in memory, one core, in cells/s, with the
// working memory in bytes per cell; beside a plain D8 accumulation over flat
// arrays (receiver indices precomputed, no grid layer) measured in the same run.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "dem/accumulation/weighted_accumulation.h"
#include "dem/dem_type.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/grid.h"

namespace stormreach {
namespace {

constexpr int32_t kSide = 4000;
constexpr double kCells = static_cast<double>(kSide) * kSide;

// Terrain falling southward with valleys across it and some roughness, so
// that flow converges into a branching network; D8 codes of the steepest
// descent and D-infinity angles from the elevations.
DEM_type& FlowDem() {
  static DEM_type dem = [] {
    bench::BenchScratchFolder(true);
    DEM_type d;
    CreateGridHeader(d, kSide, kSide, 0.0, 0.0, {.cellsize = 10.0});
    CreateGrid(d.elev, {.gridTemplate = &d});
    uint32_t hash = 12345u;
    for (int32_t row = 1; row <= kSide; ++row) {
      for (int32_t col = 1; col <= kSide; ++col) {
        hash = hash * 1664525u + 1013904223u;
        const double noise = (hash >> 8) / 16777216.0 - 0.5;
        d.elev.cell(col, row) = static_cast<float>(5000.0 - 1.0 * row + 8.0 * std::sin(col / 40.0) +
                                                   4.0 * std::cos((col + row) / 23.0) + 0.3 * noise);
      }
    }
    CreateGrid(d.D8, {.gridTemplate = &d, .initialValue = 0.0f});
    CreateGrid(d.aspect, {.gridTemplate = &d, .initialValue = -1.0f});
    for (int32_t row = 1; row <= kSide; ++row) {
      for (int32_t col = 1; col <= kSide; ++col) {
        d.D8.cell(col, row) = d.SteepestD8(col, row);
        const float angle = d.DinfAngle(col, row);
        d.aspect.cell(col, row) = angle >= 0.0f ? angle : -1.0f;
      }
    }
    return d;
  }();
  return dem;
}

void Rate(benchmark::State& state, double workBytesPerCell) {
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCells, benchmark::Counter::kIsRate);
  state.counters["work B/cell"] = workBytesPerCell;
}

// Working memory of the call: one grid of receivers and pending donors (2
// bytes per cell); the count grid (4 bytes) is the result and the routing grid
// the input.
constexpr double kWorkBytes = 2.0;

void BM_AccumulatorD8(benchmark::State& state) {
  DEM_type& dem = FlowDem();
  R4Grid_type da;
  for (auto _ : state) {
    accumulator(dem, {.DA = &da, .useD8 = true});
    benchmark::DoNotOptimize(da.data());
  }
  Rate(state, kWorkBytes);
}
BENCHMARK(BM_AccumulatorD8)->Unit(benchmark::kMillisecond);

void BM_AccumulatorDinf(benchmark::State& state) {
  DEM_type& dem = FlowDem();
  R4Grid_type da;
  for (auto _ : state) {
    accumulator(dem, {.DA = &da});
    benchmark::DoNotOptimize(da.data());
  }
  Rate(state, kWorkBytes);
}
BENCHMARK(BM_AccumulatorDinf)->Unit(benchmark::kMillisecond);

// Baseline: D8 counts over flat arrays, receivers precomputed outside the
// timing, donors counted and cells released along their downstream paths.
void BM_PlainD8Baseline(benchmark::State& state) {
  DEM_type& dem = FlowDem();
  const int64_t n = static_cast<int64_t>(kSide) * kSide;
  std::vector<int64_t> receiver(static_cast<size_t>(n), -1);
  for (int32_t row = 1; row <= kSide; ++row) {
    for (int32_t col = 1; col <= kSide; ++col) {
      const int32_t code = dem.D8.cell(col, row);
      if (!IsCode(kD8Codes, code)) continue;
      const Compass to = ToCompass(kD8Codes, code);
      const int32_t c = col + ColStep(to), r = row + RowStep(to);
      if (c < 1 || c > kSide || r < 1 || r > kSide || dem.D8.cell(c, r) < 1) continue;
      receiver[static_cast<size_t>((row - 1) * int64_t{kSide} + col - 1)] = (r - 1) * int64_t{kSide} + c - 1;
    }
  }
  std::vector<float> total(static_cast<size_t>(n));
  std::vector<int8_t> pending(static_cast<size_t>(n));
  for (auto _ : state) {
    std::fill(pending.begin(), pending.end(), 0);
    for (int64_t i = 0; i < n; ++i) {
      total[static_cast<size_t>(i)] = 1.0f;
      if (receiver[static_cast<size_t>(i)] >= 0) ++pending[static_cast<size_t>(receiver[static_cast<size_t>(i)])];
    }
    for (int64_t i = 0; i < n; ++i) {
      int64_t u = i;
      if (pending[static_cast<size_t>(u)] != 0) continue;
      while (true) {
        pending[static_cast<size_t>(u)] = -1;
        const int64_t j = receiver[static_cast<size_t>(u)];
        if (j < 0) break;
        total[static_cast<size_t>(j)] += total[static_cast<size_t>(u)];
        if (--pending[static_cast<size_t>(j)] != 0) break;
        u = j;
      }
    }
    benchmark::DoNotOptimize(total.data());
  }
  Rate(state, 9.0);
}
BENCHMARK(BM_PlainD8Baseline)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stormreach
