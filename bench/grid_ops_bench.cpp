// Whole-grid operations on a 4000 x 4000 grid, in memory and on disk, each
// beside a plain loop over a flat array of the same cells: MinMaxR4, meanR4
// and AddGridR4 against the same arithmetic on the raw buffer, quantileR4
// (exact) against std::sort of the data values.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "bench_support.h"
#include "grid/grid.h"
#include "grid/ops/grid_copy.h"
#include "grid/ops/grid_extremes.h"
#include "grid/ops/grid_statistics.h"
#include "grid/row_access.h"

namespace stormreach {
namespace {

// Times whole-grid minimum and maximum, mean, in-place sum and quantiles, and gives each a plain
// counterpart over a flat array. One seeded set of heights feeds both sides: the raw loops read it
// directly, and the grids are filled from it row by row on first use, outside the timed loop. The
// grids live for the whole program and the in-place sum changes them, so operations timed after it
// see slightly raised heights, while the flat heights stay as made.
constexpr int32_t kSide = 4000;
constexpr int64_t kCells = int64_t{kSide} * kSide;
constexpr float kNd = -9999.0f;

// Terrain-like heights with one cell in 50 nodata, the same on every run.
const std::vector<float>& Heights() {
  static const std::vector<float> values = [] {
    std::vector<float> v(static_cast<size_t>(kCells));
    std::mt19937 random(17);
    std::uniform_real_distribution<float> noise(-2.0f, 2.0f);
    for (int64_t i = 0; i < kCells; ++i) {
      const int64_t r = i / kSide;
      const int64_t c = i % kSide;
      // The nodata draw comes first, and noise is drawn only for data cells, so changing the 1 in
      // 50 shifts the whole random sequence. Without noise the heights run from 300 in the first
      // cell to 300 + 0.05 * (3999 + 2 * 3999) = 899.85 in the last.
      v[static_cast<size_t>(i)] =
          random() % 50 == 0 ? kNd : 300.0f + 0.05f * static_cast<float>(r + 2 * c) + noise(random);
    }
    return v;
  }();
  return values;
}

// values must hold at least kCells floats in row order: grid row r, counted from 1, is copied from
// offset (r - 1) * kSide. kNd cells are written like any other value.
void Fill(R4Grid_type& grid, bool onDisk, const std::vector<float>& values) {
  bench::BenchScratchFolder(true);
  CreateGrid(grid, {.ncols = kSide, .nrows = kSide, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0,
                    .onDisk = onDisk});
  for (int32_t r = 1; r <= kSide; ++r) {
    SetRowFrom(grid, r,
               std::span<const float>(values.data() + static_cast<size_t>(r - 1) * kSide, kSide));
  }
}

R4Grid_type& Grid(bool onDisk) {
  static R4Grid_type memory;
  static R4Grid_type disk;
  R4Grid_type& g = onDisk ? disk : memory;
  // The header test makes the fill happen once for each of the two grids, so asking for the memory
  // grid never creates the one on disk.
  if (!g.HeaderExists()) Fill(g, onDisk, Heights());
  return g;
}

// A second grid of small increments for the in-place sum.
R4Grid_type& Increments(bool onDisk) {
  static R4Grid_type memory;
  static R4Grid_type disk;
  R4Grid_type& g = onDisk ? disk : memory;
  if (!g.HeaderExists()) {
    std::vector<float> v(static_cast<size_t>(kCells), 0.001f);
    // 97 does not divide 4000, so the gaps move from row to row: column 0 in the first row, column
    // 74 in the second (4074 = 42 * 97).
    for (size_t i = 0; i < v.size(); i += 97) v[i] = kNd;
    Fill(g, onDisk, v);
  }
  return g;
}

void Rates(benchmark::State& state, int64_t bytesPerCell) {
  state.SetItemsProcessed(state.iterations() * kCells);
  state.SetBytesProcessed(state.iterations() * kCells * bytesPerCell);
}

// ---- MinMaxR4 ----

void BM_MinMaxR4(benchmark::State& state) {
  R4Grid_type& g = Grid(state.range(0) != 0);
  float low = 0.0f;
  float high = 0.0f;
  for (auto _ : state) {
    MinMaxR4(g, low, high);
    benchmark::DoNotOptimize(low);
    benchmark::DoNotOptimize(high);
  }
  Rates(state, 4);
}
BENCHMARK(BM_MinMaxR4)->ArgName("onDisk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RawMinMax(benchmark::State& state) {
  const std::vector<float>& v = Heights();
  for (auto _ : state) {
    float low = 3.4028235e38f;
    float high = -9999.0f;
    for (const float x : v) {
      // Only low needs the nodata test, since -9999 would win as a minimum; high starts at -9999,
      // which nodata cannot exceed. For -9999, 305, 301, low goes from the largest float to 305
      // and then 301, and high ends at 305.
      low = x > kNd && x < low ? x : low;
      high = x > high ? x : high;
    }
    benchmark::DoNotOptimize(low);
    benchmark::DoNotOptimize(high);
  }
  Rates(state, 4);
}
BENCHMARK(BM_RawMinMax)->Unit(benchmark::kMillisecond);

// ---- meanR4 ----

void BM_meanR4(benchmark::State& state) {
  R4Grid_type& g = Grid(state.range(0) != 0);
  float mean = 0.0f;
  for (auto _ : state) {
    meanR4(g, mean);
    benchmark::DoNotOptimize(mean);
  }
  Rates(state, 4);
}
BENCHMARK(BM_meanR4)->ArgName("onDisk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RawMean(benchmark::State& state) {
  const std::vector<float>& v = Heights();
  for (auto _ : state) {
    // The sum reaches about 9.4e9, where neighbouring floats are 1024 apart, so adding heights of
    // a few hundred in float would lose most of their digits.
    double sum = 0.0;
    int64_t count = 0;
    for (const float x : v) {
      if (x != kNd) {
        sum += x;
        ++count;
      }
    }
    benchmark::DoNotOptimize(static_cast<float>(sum / static_cast<double>(count)));
  }
  Rates(state, 4);
}
BENCHMARK(BM_RawMean)->Unit(benchmark::kMillisecond);

// ---- AddGridR4 ----

void BM_AddGridR4(benchmark::State& state) {
  const bool onDisk = state.range(0) != 0;
  R4Grid_type& g = Grid(onDisk);
  R4Grid_type& other = Increments(onDisk);
  for (auto _ : state) {
    AddGridR4(g, other);
    benchmark::ClobberMemory();
  }
  Rates(state, 12);  // two cells read, one written
}
BENCHMARK(BM_AddGridR4)->ArgName("onDisk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RawAdd(benchmark::State& state) {
  // A copy, because the loop adds in place and Heights is shared with the other benchmarks.
  std::vector<float> a = Heights();
  std::vector<float> b(a.size(), 0.001f);
  for (size_t i = 0; i < b.size(); i += 97) b[i] = kNd;
  for (auto _ : state) {
    for (size_t i = 0; i < a.size(); ++i) {
      // A gap on either side leaves the cell as it was: 300 plus nodata stays 300, and nodata
      // stays nodata. The store happens in both cases, matching the 12 bytes per cell reported.
      a[i] = a[i] != kNd && b[i] != kNd ? a[i] + b[i] : a[i];
    }
    benchmark::ClobberMemory();
  }
  Rates(state, 12);
}
BENCHMARK(BM_RawAdd)->Unit(benchmark::kMillisecond);

// ---- quantileR4 ----

void BM_quantileR4(benchmark::State& state) {
  R4Grid_type& g = Grid(state.range(0) != 0);
  const std::vector<float> fractions = {0.05f, 0.25f, 0.5f, 0.75f, 0.95f};
  std::vector<float> values(fractions.size());
  for (auto _ : state) {
    quantileR4(g, fractions, values);
    benchmark::DoNotOptimize(values.data());
  }
  Rates(state, 4);
}
BENCHMARK(BM_quantileR4)->ArgName("onDisk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Percentiles 0..100: one full sort of the values instead of selections.
void BM_quantileR4Percentiles(benchmark::State& state) {
  R4Grid_type& g = Grid(false);
  std::vector<float> fractions;
  // Dividing the whole number each time, instead of adding up 0.01, makes the last fraction
  // exactly 1.
  for (int i = 0; i <= 100; ++i) fractions.push_back(static_cast<float>(i) / 100.0f);
  std::vector<float> values(fractions.size());
  for (auto _ : state) {
    quantileR4(g, fractions, values);
    benchmark::DoNotOptimize(values.data());
  }
  Rates(state, 4);
}
BENCHMARK(BM_quantileR4Percentiles)->Unit(benchmark::kMillisecond);

// The data values gathered from the flat buffer and sorted.
void BM_StdSortOfTheData(benchmark::State& state) {
  const std::vector<float>& v = Heights();
  std::vector<float> data;
  data.reserve(v.size());
  for (auto _ : state) {
    // Gathering again each pass restores the unsorted order; otherwise later passes would sort
    // sorted data. clear keeps the reserved capacity, so the loop does not reallocate.
    data.clear();
    for (const float x : v) {
      if (x != kNd) data.push_back(x);
    }
    std::sort(data.begin(), data.end());
    benchmark::DoNotOptimize(data.data());
  }
  Rates(state, 4);
}
BENCHMARK(BM_StdSortOfTheData)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stormreach
