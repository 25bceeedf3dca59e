// Flats whose every way out comes back, under kept directions: a staircase
// of n one-cell flats down a narrow strip, each drained again (its way out
// turned downhill) once it is reached, whose new way out leads into the next
// one's upstream. Draining a flat again must not take in the earlier flats
// above it, or the staircase costs n^2. Beside it, in the same run, the same
// strip whose flats each have a lower neighbour to drain into as a yardstick:
// the ratio should stay flat as n grows.
//
// Each flat F (column 5) has one lower neighbour K east of it, kept flowing
// north into X, which flows west into W, which flows south into F; V, west
// of F and below W, flows on down a channel into the next flat's W.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "dem/conditioning/flats.h"
#include "dem/conditioning/kept_flow_reach.h"
#include "dem/conditioning/run_settings.h"
#include "dem/dem_type.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/grid.h"

namespace stormreach {
namespace {

constexpr int32_t kCol = 5, kCols = 8;
constexpr float kNorth = 0.0f, kEast = kHalfPiR4, kSouth = 2 * kHalfPiR4, kWest = 3 * kHalfPiR4;

struct Staircase {
  std::vector<float> z, angle;
  std::vector<int32_t> flatRows;
  int32_t nrows = 0;
};

// `stuck`: V stands above F, so F's only way down is K, whose flow comes
// back; otherwise V lies below F and F drains into it at once.
Staircase MakeStaircase(int32_t n, bool stuck) {
  Staircase s;
  s.nrows = 4 * n + 4;
  const float top = 20.0f * static_cast<float>(n) + 100.0f;
  s.z.assign(static_cast<size_t>(kCols) * static_cast<size_t>(s.nrows), top + 50.0f);
  s.angle.assign(s.z.size(), kNorth);
  const auto at = [](int32_t col, int32_t row) { return static_cast<size_t>((row - 1) * kCols + col - 1); };
  for (int32_t row = 1; row <= s.nrows; ++row) {
    for (int32_t col = 1; col <= kCols; ++col) {
      s.angle[at(col, row)] = col < kCol ? kWest : col > kCol + 1 ? kEast : kNorth;
    }
  }
  const auto set = [&](int32_t col, int32_t row, float z, float angle) {
    s.z[at(col, row)] = z;
    s.angle[at(col, row)] = angle;
  };
  for (int32_t i = 0; i < n; ++i) {
    const int32_t r = 3 + 4 * i;
    const float b = top - 10.0f * static_cast<float>(i);
    s.flatRows.push_back(r);
    set(kCol, r, -b, -1.0f);                    // F, marked
    set(kCol + 1, r, -(b - 1.0f), kNorth);      // K, kept
    set(kCol + 1, r - 1, b + 2.0f, kWest);      // X
    set(kCol, r - 1, b + 1.0f, kSouth);         // W
    set(kCol - 1, r, stuck ? b + 0.5f : b - 0.5f, i + 1 < n ? 5 * kQuarterPiR4 : kWest);  // V
    if (i + 1 < n) {
      set(kCol - 2, r + 1, b - 2.0f, kSouth);
      set(kCol - 2, r + 2, b - 4.0f, 3 * kQuarterPiR4);
      set(kCol - 1, r + 3, b - 6.0f, kEast);
    }
  }
  return s;
}

// Seconds to drain every flat of the staircase in scan order, with one walk
// state for the run as the flow directions keep it.
double DrainStaircase(const Staircase& s) {
  DEM_type dem;
  CreateGrid(dem.elev, {.ncols = kCols, .nrows = s.nrows, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .nodata = 0.0f});
  CreateGrid(dem.aspect, {.gridTemplate = &dem.elev, .nodata = -9999.0f, .initialValue = -1.0f});
  std::copy(s.z.begin(), s.z.end(), dem.elev.data());
  std::copy(s.angle.begin(), s.angle.end(), dem.aspect.data());
  KeptFlowReach reach(kCols, s.nrows);
  const KeptDirections kept{&reach};
  const auto start = std::chrono::steady_clock::now();
  for (const int32_t row : s.flatRows) FlagFlat(dem, kCol, row, nullptr, &kept);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// range(0): flats in the staircase.
void BM_StuckFlatStaircase(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const Staircase stuck = MakeStaircase(n, true), plain = MakeStaircase(n, false);
  FlowRunSettings().useExistingFlowDirections = true;
  double stuckSeconds = 0.0, plainSeconds = 0.0;
  for (auto _ : state) {
    stuckSeconds = DrainStaircase(stuck);
    plainSeconds = DrainStaircase(plain);
  }
  ResetFlowRunSettings();
  state.counters["stuck_ns_per_flat"] = 1e9 * stuckSeconds / n;
  state.counters["plain_ns_per_flat"] = 1e9 * plainSeconds / n;
  state.counters["ratio"] = stuckSeconds / plainSeconds;
}
BENCHMARK(BM_StuckFlatStaircase)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stormreach
