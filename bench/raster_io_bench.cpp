// Throughput of the .flt raster reader and writer on a 4000 x 4000 grid of
// 4-byte reals (64 MB of body), with the grid in memory and in a scratch file.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/messages.h"
#include "foundation/scratch.h"
#include "foundation/units.h"
#include "grid/grid.h"
#include "grid/io/flt_write.h"
#include "grid/io/raster_read.h"
#include "grid/row_access.h"

namespace {

using namespace stormreach;

constexpr int32_t kSide = 4000;
constexpr int64_t kBodyBytes = int64_t{kSide} * kSide * 4;

// The rasters and the scratch files share one folder; scratch-file
// announcements stay off the screen.
const std::string& Folder() { return bench::BenchScratchFolder(true); }

void FillRows(R4Grid_type& grid) {
  std::vector<float> row(kSide);
  for (int32_t r = 1; r <= kSide; ++r) {
    for (int32_t c = 1; c <= kSide; ++c) row[c - 1] = static_cast<float>(r) * 0.5f + c;
    SetR4row(grid, r, row);
  }
}

// The raster every read benchmark reads.
const std::string& SourceRaster() {
  static const std::string name = [] {
    const std::string path = Folder() + "/source";
    R4Grid_type grid;
    CreateGrid(grid, {.ncols = kSide, .nrows = kSide, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0});
    FillRows(grid);
    WritefltR4(grid, path);
    return path;
  }();
  return name;
}

void BM_WriteFltR4(benchmark::State& state) {
  const bool onDisk = state.range(0) != 0;
  R4Grid_type grid;
  CreateGrid(grid, {.ncols = kSide, .nrows = kSide, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0,
                    .onDisk = onDisk});
  FillRows(grid);
  const std::string out = Folder() + "/written";
  for (auto _ : state) {
    WritefltR4(grid, out);
    if (grid.status != 0) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * kBodyBytes);
  state.SetLabel(onDisk ? "on disk" : "in memory");
  DestroyGrid(grid);
}
BENCHMARK(BM_WriteFltR4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadGridR4(benchmark::State& state) {
  const bool onDisk = state.range(0) != 0;
  const std::string& source = SourceRaster();
  R4Grid_type grid;
  for (auto _ : state) {
    ReadGrid(grid, source, {.onDisk = onDisk});
    if (grid.status != 0) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(state.iterations() * kBodyBytes);
  state.SetLabel(onDisk ? "on disk" : "in memory");
  DestroyGrid(grid);
}
BENCHMARK(BM_ReadGridR4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
