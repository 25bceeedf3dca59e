// Water-mask flattening on a 4000 x 4000 DEM in memory (cell size 10) with 50
// lakes of 30 to 120 cells across, reach 200 m (a window of 43 x 43 cells per
// edge cell): the whole FlattenWaterMask3 (mask raster read, classification,
// flattening) and BuildMask alone, on one thread and on all. Each reports
// cells per second over the whole grid; a plain copy of the mask's values is
// the baseline of the same run.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dem/conditioning/run_settings.h"
#include "dem/editing/water_flatten.h"
#include "dem/editing/water_mask_classes.h"
#include "grid/grid.h"
#include "grid/grid_header.h"
#include "grid/io/flt_write.h"

namespace stormreach {
namespace {

constexpr int32_t kSide = 4000;
// The int64_t factor makes the product 64-bit, and the loops over all 16,000,000 cells count in
// that type.
constexpr int64_t kCells = int64_t{kSide} * kSide;
constexpr float kReach = 200.0f;

// Gives the grid the geometry of `like`, held in memory and zero-filled. The template pointer
// takes a non-const header, hence the const_cast where callers pass Geometry().
void MakeGrid(Grid_header& like, I4Grid_type& grid) {
  CreateGrid(grid, {.gridTemplate = &like, .nodata = -9999.0f, .initialValue = 0.0f, .onDisk = false});
}

// 50 lakes with wavy shores at seeded places.
const std::vector<int32_t>& Lakes() {
  // Built on the first call and shared by every benchmark here; the fixed seed repeats the same
  // lakes from run to run.
  static const std::vector<int32_t> lakes = [] {
    std::vector<int32_t> v(static_cast<size_t>(kCells), 0);
    std::mt19937 random(2026);
    // Centres lie in 200..3800 and r is below 60, so the box of 2r around a centre stays within
    // about 80..3920. That margin is why the write below needs no bounds check; widening either
    // range must keep it.
    std::uniform_real_distribution<double> place(200.0, kSide - 200.0), size(15.0, 60.0);
    for (int lake = 0; lake < 50; ++lake) {
      const double cx = place(random), cy = place(random), r = size(random);
      for (int32_t row = static_cast<int32_t>(cy - 2 * r); row <= static_cast<int32_t>(cy + 2 * r); ++row) {
        for (int32_t col = static_cast<int32_t>(cx - 2 * r); col <= static_cast<int32_t>(cx + 2 * r); ++col) {
          const double a = std::atan2(row - cy, col - cx);
          // Rows count 1.5 times, so a lake is wider than tall, and the sine moves the shore
          // between 0.8r and 1.2r in five lobes. With r = 60 it reaches at most 72 columns or 48
          // rows from the centre, inside the box.
          if (std::hypot(col - cx, (row - cy) * 1.5) < r * (1.0 + 0.2 * std::sin(5 * a))) {
            // Rows and columns count from 1, stored row by row: row 2, column 1 is index 4000.
            // Overlapping lakes simply merge.
            v[static_cast<size_t>(row - 1) * kSide + static_cast<size_t>(col - 1)] = 1;
          }
        }
      }
    }
    return v;
  }();
  return lakes;
}

const Grid_header& Geometry() {
  static const Grid_header header = [] {
    Grid_header h;
    CreateGridHeader(h, kSide, kSide, 0.0, 0.0, {.cellsize = 10.0});
    return h;
  }();
  return header;
}

void Report(benchmark::State& state) {
  // The counter is multiplied by the iterations and divided by the time: passes of 0.5 s give 32
  // million cells per second.
  state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(kCells),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MaskCopyBaseline(benchmark::State& state) {
  I4Grid_type mask;
  MakeGrid(const_cast<Grid_header&>(Geometry()), mask);
  for (auto _ : state) {
    std::memcpy(mask.data(), Lakes().data(), static_cast<size_t>(kCells) * sizeof(int32_t));
    // Makes the compiler treat the copied values as used, so the copy is not optimised away.
    benchmark::ClobberMemory();
  }
  Report(state);
}
BENCHMARK(BM_MaskCopyBaseline)->Unit(benchmark::kMillisecond);

void BM_BuildMask(benchmark::State& state) {
  bench::BenchScratchFolder(true);
  // The thread count outlives this function, so it is put back at the end for the benchmarks that
  // follow.
  const int before = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  I4Grid_type mask;
  R4Grid_type dist;
  MakeGrid(const_cast<Grid_header&>(Geometry()), mask);
  CreateGrid(dist, {.gridTemplate = &mask, .nodata = -9999.0f, .initialValue = 1.0e20f});
  for (auto _ : state) {
    // Every pass starts from the same lakes and from distances of 1e20, whatever the last one
    // left; the refill is not timed.
    state.PauseTiming();
    std::memcpy(mask.data(), Lakes().data(), static_cast<size_t>(kCells) * sizeof(int32_t));
    std::fill(dist.data(), dist.data() + kCells, 1.0e20f);
    state.ResumeTiming();
    // Made afresh inside the timing, so its construction counts towards the result.
    WaterMaskWork work(mask, dist);
    work.minPatchCells = 10;
    BuildMask(work, kReach, 0.2f, false, false, 0.0f);
  }
  omp_set_num_threads(before);
  Report(state);
}
BENCHMARK(BM_BuildMask)->Arg(1)->Arg(omp_get_num_procs())->Unit(benchmark::kMillisecond);

void BM_FlattenWaterMask3(benchmark::State& state) {
  const std::string folder = bench::BenchScratchFolder(true) + "/";
  const std::string maskFile = folder + "lakes";
  // Written on the first call only; later calls reuse the stored outcome, so a failed write skips
  // them too.
  static const bool written = [&] {
    I4Grid_type mask;
    MakeGrid(const_cast<Grid_header&>(Geometry()), mask);
    std::memcpy(mask.data(), Lakes().data(), static_cast<size_t>(kCells) * sizeof(int32_t));
    WritefltI4(mask, maskFile);
    return mask.status == 0;
  }();
  if (!written) {
    state.SkipWithError("mask raster not written");
    return;
  }
  const int before = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  DEM_type dem;
  CreateGridHeader(dem, kSide, kSide, 0.0, 0.0, {.cellsize = 10.0});
  CreateGrid(dem.elev, {.gridTemplate = &dem, .nodata = -9999.0f, .onDisk = false});
  std::vector<float> terrain(static_cast<size_t>(kCells));
  for (int64_t i = 0; i < kCells; ++i) {
    // A ramp rising eastward by 0.01 per column plus a repeatable ripple of 0 to 0.96. For i = 1
    // the product leaves 12 modulo 97, giving 500 + 0.01 + 0.12 = 500.13.
    terrain[static_cast<size_t>(i)] = 500.0f + static_cast<float>(i % kSide) * 0.01f +
                                      static_cast<float>((i * 2654435761u) % 97) * 0.01f;
  }
  FlowRunSettings().useWaterMask = true;
  for (auto _ : state) {
    state.PauseTiming();
    // Puts back the unflattened elevations, so that each pass does the same work.
    std::memcpy(dem.elev.data(), terrain.data(), terrain.size() * sizeof(float));
    ResetFlowRunSettings();
    // Set after the reset, which could otherwise undo it.
    FlowRunSettings().useWaterMask = true;
    state.ResumeTiming();
    FlattenWaterMask3(dem, maskFile, true, false, true, 10, true, 0.2f, kReach, 0.0f);
    if (dem.status != 0) state.SkipWithError("FlattenWaterMask3 failed");
  }
  // The settings are shared state, so later benchmarks must not inherit the water-mask flag.
  ResetFlowRunSettings();
  omp_set_num_threads(before);
  Report(state);
}
BENCHMARK(BM_FlattenWaterMask3)->Arg(1)->Arg(omp_get_num_procs())->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stormreach
