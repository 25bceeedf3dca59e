// Cost of the row passes against the loops they replace: out := a + b and a
// 3 x 3 sum written once with CombineRows / PassRowWindows, beside the same
// work as a plain loop over the flat values (in memory) and as a hand loop of
// row reads and writes (on disk), measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "grid/grid.h"
#include "grid/row_access.h"
#include "grid/row_pass.h"

namespace stormreach {
namespace {

// Times two row operations over 4000 x 4000 float grids held in two shared sets, one in memory and
// one on disk. A set is built when a benchmark first asks for it and is then reused by the later
// ones. The benchmarks read a and b and write only to out, so the inputs stay at 1.0 and the
// results do not depend on which benchmarks ran before. AddSpans and Sum3x3 are the row kernels
// given to the passes, and the hand loop on disk calls the same AddSpans, so there only the row
// handling differs.
constexpr int32_t kSide = 4000;
constexpr int64_t kCells = int64_t{kSide} * kSide;

struct Grids {
  R4Grid_type a, b, out;
  explicit Grids(bool onDisk) {
    if (onDisk) bench::BenchScratchFolder(true);
    // Both inputs and the output start at 1.0, so an added cell becomes 2 and an interior 3 x 3
    // sum becomes 9.
    for (R4Grid_type* g : {&a, &b, &out}) {
      CreateGrid(*g, {.ncols = kSide, .nrows = kSide, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0,
                      .initialValue = 1.0f, .onDisk = onDisk});
    }
  }
};

Grids& InMemory() {
  // The static is built on the first call, which the benchmarks make before their timed loop, so
  // creating the grids is not measured.
  static Grids grids(false);
  return grids;
}

Grids& OnDisk() {
  static Grids grids(true);
  return grids;
}

void AddSpans(std::span<float> out, std::span<const float> a, std::span<const float> b) {
  // The length comes from out alone, so a and b must hold at least as many values.
  for (size_t i = 0; i < out.size(); ++i) out[i] = a[i] + b[i];
}

void Finish(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kCells);
  // Two floats read and one written make 12 bytes a cell, or 192,000,000 bytes a pass. That passes
  // the 32-bit range after 11 passes, hence the 64-bit kCells.
  state.SetBytesProcessed(state.iterations() * kCells * 3 * 4);
}

// ---- out := a + b ----

void BM_PlainFlatAdd(benchmark::State& state) {
  Grids& g = InMemory();
  for (auto _ : state) {
    const float* a = g.a.data();
    const float* b = g.b.data();
    float* out = g.out.data();
    for (int64_t i = 0; i < kCells; ++i) out[i] = a[i] + b[i];
    // Makes the compiler treat the stores to out as seen, so it cannot drop the loop as dead work.
    benchmark::ClobberMemory();
  }
  Finish(state);
}
BENCHMARK(BM_PlainFlatAdd)->Unit(benchmark::kMillisecond);

void BM_CombineRowsInMemory(benchmark::State& state) {
  Grids& g = InMemory();
  for (auto _ : state) {
    CombineRows(g.out, {.source = "bench"}, AddSpans, std::as_const(g.a), std::as_const(g.b));
    benchmark::ClobberMemory();
  }
  Finish(state);
}
BENCHMARK(BM_CombineRowsInMemory)->Unit(benchmark::kMillisecond);

void BM_HandRowLoopOnDisk(benchmark::State& state) {
  Grids& g = OnDisk();
  // One row each, allocated before timing and reused for every row.
  std::vector<float> a(kSide), b(kSide), out(kSide);
  for (auto _ : state) {
    for (int32_t r = 1; r <= kSide; ++r) {
      ExtractRowInto<float>(g.a, r, a, -9999.0f);
      ExtractRowInto<float>(g.b, r, b, -9999.0f);
      AddSpans(out, a, b);
      SetRowFrom<float>(g.out, r, out);
    }
  }
  Finish(state);
}
BENCHMARK(BM_HandRowLoopOnDisk)->Unit(benchmark::kMillisecond);

void BM_CombineRowsOnDisk(benchmark::State& state) {
  Grids& g = OnDisk();
  for (auto _ : state) {
    CombineRows(g.out, {.source = "bench"}, AddSpans, std::as_const(g.a), std::as_const(g.b));
  }
  Finish(state);
}
BENCHMARK(BM_CombineRowsOnDisk)->Unit(benchmark::kMillisecond);

// ---- out := the 3 x 3 sum of a (interior cells) ----

void BM_PlainFlat3x3(benchmark::State& state) {
  Grids& g = InMemory();
  // Values per step from one row to the next, so in[c - s] is the same column one row back.
  const int64_t s = g.a.rowStride();
  for (auto _ : state) {
    // Rows count from 1 and c from 0, so rows 2 to 3999 and c from 1 to 3998 keep all nine
    // neighbours inside the grid.
    for (int32_t r = 2; r < kSide; ++r) {
      const float* in = g.a.data() + g.a.index(1, r);
      float* out = g.out.data() + g.out.index(1, r);
      for (int32_t c = 1; c < kSide - 1; ++c) {
        out[c] = in[c - s - 1] + in[c - s] + in[c - s + 1] + in[c - 1] + in[c] + in[c + 1] +
                 in[c + s - 1] + in[c + s] + in[c + s + 1];
      }
    }
    benchmark::ClobberMemory();
  }
  // Counts the full 16,000,000 cells although 3998 x 3998 = 15,984,004 are summed; the window
  // passes count the same way, so the rates compare directly.
  state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_PlainFlat3x3)->Unit(benchmark::kMillisecond);

void Sum3x3(std::span<float> out, const RowWindow<float>& w) {
  // Without a row on both sides there is no full window, and out is left as it was handed over.
  if (w.above.empty() || w.below.empty()) return;
  const float* u = w.above.data();
  const float* h = w.here.data();
  const float* d = w.below.data();
  // Written as c + 1 < size because size - 1 would wrap round for an empty unsigned size.
  for (size_t c = 1; c + 1 < out.size(); ++c) {
    out[c] = u[c - 1] + u[c] + u[c + 1] + h[c - 1] + h[c] + h[c + 1] + d[c - 1] + d[c] + d[c + 1];
  }
}

void BM_WindowPassInMemory(benchmark::State& state) {
  Grids& g = InMemory();
  for (auto _ : state) {
    PassRowWindows(g.out, {.source = "bench"}, Sum3x3, std::as_const(g.a));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_WindowPassInMemory)->Unit(benchmark::kMillisecond);

void BM_WindowPassOnDisk(benchmark::State& state) {
  Grids& g = OnDisk();
  for (auto _ : state) PassRowWindows(g.out, {.source = "bench"}, Sum3x3, std::as_const(g.a));
  state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_WindowPassOnDisk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stormreach
