// D8 codes from the aspect (CalcD8) and the D8 basin of a pour point
// (delineateBasinD8) on 4000 x 4000 grids in memory, one core, in cells/s,
// each beside a plain loop over the same flat buffer measured in the same run.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dem/dem_type.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/grid.h"

namespace stormreach {
namespace {

constexpr int32_t kSide = 4000;

// A DEM header with aspects of rolling terrain (a few cells without direction).
DEM_type& AspectDem() {
  static DEM_type dem = [] {
    DEM_type d;
    CreateGridHeader(d, kSide, kSide, 0.0, 0.0, {.cellsize = 10.0});
    CreateGrid(d.aspect, {.gridTemplate = &d});
    float* a = d.aspect.data();
    for (int32_t row = 1; row <= kSide; ++row) {
      for (int32_t col = 1; col <= kSide; ++col) {
        const double v = std::fmod(col * 0.013 + row * 0.007 + std::sin(col / 50.0) * 3.0, kTwoPi);
        a[d.aspect.index(col, row)] = (col * 31 + row) % 997 == 0 ? -1.0f
                                                                  : static_cast<float>(v < 0 ? v + kTwoPi : v);
      }
    }
    return d;
  }();
  return dem;
}

void BM_CalcD8(benchmark::State& state) {
  DEM_type& dem = AspectDem();
  I4Grid_type codes;
  for (auto _ : state) {
    dem.CalcD8(codes, false);
    benchmark::DoNotOptimize(codes.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSide * kSide, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CalcD8)->Unit(benchmark::kMillisecond);

// Baseline: the same nearest-code conversion into an existing flat buffer.
void BM_NearestCodeLoop(benchmark::State& state) {
  DEM_type& dem = AspectDem();
  std::vector<int32_t> codes(static_cast<size_t>(kSide) * kSide);
  const float* a = dem.aspect.data();
  for (auto _ : state) {
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = NearestD8Code(a[i]);
    benchmark::DoNotOptimize(codes.data());
  }
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSide * kSide, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NearestCodeLoop)->Unit(benchmark::kMillisecond);

// Every cell drains into the middle column, which drains south off the grid:
// the basin of its last cell is the whole grid.
DEM_type& FishboneDem() {
  static DEM_type dem = [] {
    DEM_type d;
    CreateGridHeader(d, kSide, kSide, 0.0, 0.0, {.cellsize = 10.0});
    CreateGrid(d.D8, {.gridTemplate = &d});
    const int32_t spine = kSide / 2;
    for (int32_t row = 1; row <= kSide; ++row) {
      for (int32_t col = 1; col <= kSide; ++col) {
        d.D8.cell(col, row) = col == spine ? 7 : (col < spine ? 1 : 5);
      }
    }
    return d;
  }();
  return dem;
}

void BM_DelineateBasinD8(benchmark::State& state) {
  DEM_type& dem = FishboneDem();
  I4Grid_type basin;
  CreateGrid(basin, {.gridTemplate = &dem, .initialValue = 0.0f});
  int32_t value = 0;
  for (auto _ : state) {
    dem.delineateBasinD8(basin, ++value, {.col = kSide / 2, .row = kSide});
    benchmark::DoNotOptimize(basin.data());
  }
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSide * kSide, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DelineateBasinD8)->Unit(benchmark::kMillisecond);

// Baseline: one plain pass over the codes, marking every cell that drains
// into a neighbour (the least a whole-grid basin must touch).
void BM_CodePassLoop(benchmark::State& state) {
  DEM_type& dem = FishboneDem();
  std::vector<int32_t> marks(static_cast<size_t>(kSide) * kSide);
  const int32_t* codes = dem.D8.data();
  for (auto _ : state) {
    for (size_t i = 0; i < marks.size(); ++i) marks[i] = codes[i] > 0 ? 1 : 0;
    benchmark::DoNotOptimize(marks.data());
  }
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSide * kSide, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CodePassLoop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stormreach
