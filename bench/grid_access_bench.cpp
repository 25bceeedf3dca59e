// Cost of the named per-cell grid accessors against a plain loop over a raw
// array of the same size, of creating a big grid in memory, and of row and
// cell access to a grid on disk.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/scratch.h"
#include "grid/cell_access.h"
#include "grid/cell_update.h"
#include "grid/grid.h"
#include "grid/row_access.h"

namespace stormreach {
namespace {

// Times a full read, write and add of one float per cell through the column-and-row accessors and
// over a raw array, with the add also done through row pointers into the grid's buffer. The
// in-memory benchmarks share one grid and one array, and the disk benchmarks share one grid on
// disk. Each is built on first use, ahead of the timed loop, and keeps its contents from one
// benchmark to the next, so the times and rates are the result and the sums are not.
constexpr int32_t kSide = 4000;
constexpr int64_t kCells = int64_t{kSide} * kSide;

// The static is built on the first call only. Google Benchmark may call a benchmark function
// several times while it settles the iteration count, and later calls get the same grid back.
R4Grid_type& MemoryGrid() {
  static R4Grid_type grid = [] {
    R4Grid_type g;
    CreateGrid(g, {.ncols = kSide, .nrows = kSide, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                   .initialValue = 1.0f, .onDisk = false});
    return g;
  }();
  return grid;
}

std::vector<float>& RawArray() {
  static std::vector<float> values(static_cast<size_t>(kCells), 1.0f);
  return values;
}

// ---- in memory: named accessors ----

void BM_ExtractR4ValueColRow(benchmark::State& state) {
  R4Grid_type& g = MemoryGrid();
  for (auto _ : state) {
    float sum = 0.0f;
    for (int32_t r = 1; r <= kSide; ++r) {
      for (int32_t c = 1; c <= kSide; ++c) sum += ExtractR4ValueColRow(g, c, r);
    }
    // Marks the sum as used, or the optimizer could drop the read loop. Over cells of 1.0 the sum
    // reaches 16,000,000, still below 2^24 = 16,777,216, where a float stops growing by ones.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_ExtractR4ValueColRow)->Unit(benchmark::kMillisecond);

void BM_SetR4CellColRow(benchmark::State& state) {
  R4Grid_type& g = MemoryGrid();
  for (auto _ : state) {
    for (int32_t r = 1; r <= kSide; ++r) {
      for (int32_t c = 1; c <= kSide; ++c) SetR4CellColRow(g, c, r, static_cast<float>(c));
    }
    // Makes the compiler assume the cells are read here, so it cannot drop one pass's stores
    // because the next pass overwrites them.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_SetR4CellColRow)->Unit(benchmark::kMillisecond);

void BM_AddR4(benchmark::State& state) {
  R4Grid_type& g = MemoryGrid();
  for (auto _ : state) {
    for (int32_t r = 1; r <= kSide; ++r) {
      for (int32_t c = 1; c <= kSide; ++c) AddR4(g, c, r, 0.5f);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_AddR4)->Unit(benchmark::kMillisecond);

// ---- in memory: the same loops over a raw float array ----

void BM_RawArrayRead(benchmark::State& state) {
  std::vector<float>& v = RawArray();
  for (auto _ : state) {
    float sum = 0.0f;
    for (int64_t r = 0; r < kSide; ++r) {
      for (int64_t c = 0; c < kSide; ++c) sum += v[static_cast<size_t>(r * kSide + c)];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_RawArrayRead)->Unit(benchmark::kMillisecond);

void BM_RawArrayWrite(benchmark::State& state) {
  std::vector<float>& v = RawArray();
  for (auto _ : state) {
    for (int64_t r = 0; r < kSide; ++r) {
      for (int64_t c = 0; c < kSide; ++c) {
        v[static_cast<size_t>(r * kSide + c)] = static_cast<float>(c + 1);
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_RawArrayWrite)->Unit(benchmark::kMillisecond);

void BM_RawArrayAdd(benchmark::State& state) {
  std::vector<float>& v = RawArray();
  for (auto _ : state) {
    for (int64_t r = 0; r < kSide; ++r) {
      for (int64_t c = 0; c < kSide; ++c) v[static_cast<size_t>(r * kSide + c)] += 0.5f;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_RawArrayAdd)->Unit(benchmark::kMillisecond);

// ---- in memory: the flat way in that hot loops of later layers use ----

void BM_FlatRowAdd(benchmark::State& state) {
  R4Grid_type& g = MemoryGrid();
  for (auto _ : state) {
    for (int32_t r = 1; r <= kSide; ++r) {
      // index counts column and row from 1 and gives the offset of the row's first cell; the inner
      // loop then counts from 0 along neighbouring floats. This needs the whole row in memory in
      // one piece.
      float* row = g.data() + g.index(1, r);
      for (int32_t c = 0; c < kSide; ++c) row[c] += 0.5f;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_FlatRowAdd)->Unit(benchmark::kMillisecond);

// ---- creating a big grid in memory: allocation and the first touch of every page ----

void BM_CreateLargeGrid(benchmark::State& state) {
  for (auto _ : state) {
    R4Grid_type g;
    CreateGrid(g, {.ncols = kSide, .nrows = kSide, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                   .initialValue = 0.0f, .onDisk = false});
    benchmark::DoNotOptimize(g.data());
    // Destroying the grid is part of the timed loop, so the result covers allocation, filling and
    // release, and each pass starts without the previous grid.
    DestroyGrid(g);
  }
  state.SetItemsProcessed(state.iterations() * kCells);
  state.SetBytesProcessed(state.iterations() * kCells * 4);
}
BENCHMARK(BM_CreateLargeGrid)->Unit(benchmark::kMillisecond);

// ---- on disk ----

class DiskGrid {
 public:
  DiskGrid() {
    bench::BenchScratchFolder(false);
    CreateGrid(grid, {.ncols = kSide, .nrows = kSide, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                      .initialValue = 1.0f, .onDisk = true});
  }
  ~DiskGrid() { DestroyGrid(grid); }
  R4Grid_type grid;
};

// The grid is created by the first disk benchmark that runs and destroyed at program exit by the
// static's destructor.
DiskGrid& OnDisk() {
  static DiskGrid disk;
  return disk;
}

void BM_DiskRowRead(benchmark::State& state) {
  R4Grid_type& g = OnDisk().grid;
  std::vector<float> row(static_cast<size_t>(kSide));
  for (auto _ : state) {
    float sum = 0.0f;
    for (int32_t r = 1; r <= kSide; ++r) {
      ExtractRowInto<float>(g, r, row, -9999.0f);
      // One value per row is enough to make the read count as used. Taking element r - 1 walks the
      // diagonal, which stays inside the row buffer because the grid is square.
      sum += row[static_cast<size_t>(r - 1)];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCells);
  state.SetBytesProcessed(state.iterations() * kCells * 4);
}
BENCHMARK(BM_DiskRowRead)->Unit(benchmark::kMillisecond);

void BM_DiskRowWrite(benchmark::State& state) {
  R4Grid_type& g = OnDisk().grid;
  const std::vector<float> row(static_cast<size_t>(kSide), 2.0f);
  for (auto _ : state) {
    for (int32_t r = 1; r <= kSide; ++r) SetR4row(g, r, row);
  }
  state.SetItemsProcessed(state.iterations() * kCells);
  state.SetBytesProcessed(state.iterations() * kCells * 4);
}
BENCHMARK(BM_DiskRowWrite)->Unit(benchmark::kMillisecond);

// One record per cell: a run of cell reads along a row, one row in 40.
void BM_DiskCellRead(benchmark::State& state) {
  R4Grid_type& g = OnDisk().grid;
  int64_t cells = 0;
  for (auto _ : state) {
    float sum = 0.0f;
    for (int32_t r = 1; r <= kSide; r += 40) {
      for (int32_t c = 1; c <= kSide; ++c) sum += ExtractR4ValueColRow(g, c, r);
    }
    // The loop visits rows 1, 41, and so on to 3961: 100 rows, 400,000 cells. kSide / 40 gives
    // that same count only while kSide is a multiple of 40.
    cells += int64_t{kSide} * (kSide / 40);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(cells);
}
BENCHMARK(BM_DiskCellRead)->Unit(benchmark::kMillisecond);

// Visits the same cells as BM_DiskCellRead, so the two rates compare directly. The added 0.5 stays
// in the shared grid.
void BM_DiskAddR4(benchmark::State& state) {
  R4Grid_type& g = OnDisk().grid;
  int64_t cells = 0;
  for (auto _ : state) {
    for (int32_t r = 1; r <= kSide; r += 40) {
      for (int32_t c = 1; c <= kSide; ++c) AddR4(g, c, r, 0.5f);
    }
    cells += int64_t{kSide} * (kSide / 40);
  }
  state.SetItemsProcessed(cells);
}
BENCHMARK(BM_DiskAddR4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stormreach
