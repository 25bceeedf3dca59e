// Draining (Flood) and flow directions (Flow) of a 4000 x 4000 fractal DEM
// whose border cells are outlets (0), in memory, on one core, in cells/s;
// beside them a plain 3 x 3 lowest-neighbour pass over the same flat buffer.
// The counter peak_bytes/cell is the process's peak resident memory during
// the stage (peak reset just before it, input grids included) per cell.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dem/conditioning/fractal_dem.h"
#include "dem/conditioning/draining.h"
#include "dem/conditioning/flow_directions.h"
#include "dem/conditioning/run_settings.h"
#include "dem/dem_type.h"
#include "grid/grid.h"

namespace stormreach {
namespace {

constexpr int32_t kSide = 4000;
constexpr int64_t kCells = int64_t{kSide} * kSide;

// Built on the first call and then kept, so the one-time generation falls outside the timed
// sections. The values run row by row from the first row, 4 bytes a cell, and stay resident, so
// they count in the peak of both stages.
const std::vector<float>& Pristine() {
  static const std::vector<float> values =
      conditioning_test::FractalWithZeroBorder(12, 7, kSide, 2000.0, 800.0);
  return values;
}

// Grid rows and columns count from 1 and the flat buffer from 0, so row 3 is copied from index 2 *
// 4000 = 8000. Needs at least kCells values.
void Load(R4Grid_type& grid, const std::vector<float>& values) {
  for (int32_t row = 1; row <= kSide; ++row) {
    std::copy_n(values.data() + static_cast<size_t>(row - 1) * kSide, kSide, &grid.cell(1, row));
  }
}
// The inverse of Load: the same row order, so a saved surface can be loaded back unchanged.
std::vector<float> Save(R4Grid_type& grid) {
  std::vector<float> values(static_cast<size_t>(kCells));
  for (int32_t row = 1; row <= kSide; ++row) {
    std::copy_n(&grid.cell(1, row), kSide, values.data() + static_cast<size_t>(row - 1) * kSide);
  }
  return values;
}

// One DEM shared by both stages. Each finds the grids as the last run left them, so it must reload
// what it reads.
DEM_type& Dem() {
  static DEM_type dem = [] {
    DEM_type d;
    // The header comes first because the three grids take their shape from it.
    CreateGridHeader(d, kSide, kSide, 0.0, 0.0, {.cellsize = 10.0});
    CreateGrid(d.elev, {.gridTemplate = &d});
    CreateGrid(d.aspect, {.gridTemplate = &d, .initialValue = -9999.0f});
    CreateGrid(d.plan, {.gridTemplate = &d, .initialValue = 0.0f});
    return d;
  }();
  return dem;
}

using bench::PeakBytes;
using bench::ResetPeak;

void BM_Flood(benchmark::State& state) {
  bench::BenchScratchFolder(true);
  ResetFlowRunSettings();
  DEM_type& dem = Dem();
  int64_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Flood drains the elevations in place; without a fresh copy the second iteration would get a
    // surface already drained.
    Load(dem.elev, Pristine());
    // Reset after the load, so that the peak covers Flood and what is already resident, not
    // earlier stages.
    ResetPeak();
    state.ResumeTiming();
    Flood(dem);
    state.PauseTiming();
    peak = std::max(peak, PeakBytes());
    if (dem.status != 0) state.SkipWithError("Flood failed");
    state.ResumeTiming();
  }
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCells,
                                                 benchmark::Counter::kIsRate);
  state.counters["passages"] = PassagesCarved();
  state.counters["peak_bytes/cell"] = static_cast<double>(peak) / static_cast<double>(kCells);
}
BENCHMARK(BM_Flood)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Flow(benchmark::State& state) {
  bench::BenchScratchFolder(true);
  ResetFlowRunSettings();
  DEM_type& dem = Dem();
  Load(dem.elev, Pristine());
  // Drained once, untimed, to give Flow its input.
  Flood(dem);
  const std::vector<float> drained = Save(dem.elev);
  int64_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Load(dem.elev, drained);
    // Back to the value the grid was created with, so no pass starts from the directions of the
    // one before.
    std::fill_n(dem.aspect.data(), dem.aspect.storedCellCount(), -9999.0f);
    // The drained copy and the pristine values are both resident here, adding about 8 bytes per
    // cell to this peak.
    ResetPeak();
    state.ResumeTiming();
    Flow(dem);
    state.PauseTiming();
    peak = std::max(peak, PeakBytes());
    state.ResumeTiming();
  }
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCells,
                                                 benchmark::Counter::kIsRate);
  state.counters["peak_bytes/cell"] = static_cast<double>(peak) / static_cast<double>(kCells);
}
BENCHMARK(BM_Flow)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: the lowest of the eight neighbours of every interior cell, on
// the flat buffer.
void BM_PlainLowestNeighbour(benchmark::State& state) {
  const std::vector<float>& z = Pristine();
  std::vector<float> out(z.size());
  for (auto _ : state) {
    bench::PlainLowestNeighbourPass(z, out, kSide);
    benchmark::DoNotOptimize(out.data());
  }
  // The rate credits all 16,000,000 cells, though the pass writes only the 3998 x 3998 interior
  // ones.
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCells,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLowestNeighbour)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stormreach
