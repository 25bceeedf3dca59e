// D-infinity contributing area (the walks of the flow accumulation, no
// channels) on a 4000 x 4000 conditioned DEM in memory, one core, in cells/s,
// beside a plain pass that only reads every cell's eight neighbours' angles
// and shares over the same flat buffer. Memory is reported in bytes per cell:
// the five grids the walks touch plus the peak of the walk's stack.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dem/accumulation/accumulation_state.h"
#include "dem/accumulation/contributing_area.h"
#include "dem/conditioning/run_settings.h"
#include "dem/contour_dinf.h"
#include "dem/dem_type.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/grid.h"

namespace stormreach {
namespace {

constexpr int32_t kSide = 4000;

// Valleys 400 cells apart running south, with waves on their sides, and the
// D-infinity angles of that surface: every cell drains off the grid.
DEM_type& ConditionedDem() {
  static DEM_type dem = [] {
    DEM_type d;
    d.SetGridHeader(kSide, kSide, 0.0, 0.0, {.cellsize = 10.0});
    CreateGrid(d.elev, {.gridTemplate = &d});
    for (int32_t row = 1; row <= kSide; ++row) {
      for (int32_t col = 1; col <= kSide; ++col) {
        const double across = std::fabs(static_cast<double>(col % 400) - 200.0);
        d.elev.cell(col, row) = static_cast<float>(5000.0 - 0.6 * row + 2.0 * across +
                                                   std::sin(col / 4.0) + 0.5 * std::sin(row / 7.0));
      }
    }
    CreateGrid(d.aspect, {.gridTemplate = &d});
    for (int32_t row = 1; row <= kSide; ++row)
      for (int32_t col = 1; col <= kSide; ++col) d.aspect.cell(col, row) = d.DinfAngle(col, row);
    CreateGrid(d.grad, {.gridTemplate = &d, .initialValue = 0.1f});
    CreateGrid(d.plan, {.gridTemplate = &d, .initialValue = 0.0f});
    return d;
  }();
  return dem;
}

constexpr double kCells = static_cast<double>(kSide) * kSide;

void BM_DinfContributingArea(benchmark::State& state) {
  ResetFlowRunSettings();
  DEM_type& dem = ConditionedDem();
  R4Grid_type check;
  R8Grid_type accum;
  CreateGrid(check, {.gridTemplate = &dem, .initialValue = 0.0f});
  CreateGrid(accum, {.gridTemplate = &dem, .initialValue = 0.0f});
  for (auto _ : state) {
    state.PauseTiming();
    std::memset(accum.data(), 0, sizeof(double) * static_cast<size_t>(kCells));
    state.ResumeTiming();
    ContributingAreaGrids grids{dem, check, accum};
    AccumulateContributingArea(grids, false);
    benchmark::DoNotOptimize(accum.data());
  }
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCells, benchmark::Counter::kIsRate);
  // aspect, gradient, plan curvature, check (4 bytes each) and area (8).
  state.counters["grid bytes/cell"] = 4.0 * 4 + 8;
}
BENCHMARK(BM_DinfContributingArea)->Unit(benchmark::kMillisecond);

// Baseline: every cell's eight neighbours read and their shares taken once.
void BM_NeighbourSharesPass(benchmark::State& state) {
  DEM_type& dem = ConditionedDem();
  const float* a = dem.aspect.data();
  const auto offsets = FlatOffsets(kD8Codes, kSide);
  for (auto _ : state) {
    double total = 0.0;
    for (int32_t row = 2; row < kSide; ++row) {
      for (int32_t col = 2; col < kSide; ++col) {
        const int64_t i = static_cast<int64_t>(row - 1) * kSide + (col - 1);
        for (int32_t k = 1; k <= 8; ++k) {
          const float angle = a[i + offsets[static_cast<size_t>(k - 1)]];
          if (angle < 0.0f) continue;
          double share = 0.0;
          int32_t other = 0;
          DinfShareAndReceiver(angle, k, share, other);
          total += share;
        }
      }
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCells, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NeighbourSharesPass)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stormreach
