// Draining and a whole conditioning run give the same bytes whatever the
// speed work done on them: every output grid of Flood (elevations with their
// painting signs, work codes, passages carved) and of the flow-direction
// driver (elevations, flow angles) is hashed and compared with the hashes
// recorded before the work on speed, on one thread and on all, in memory
// and with every grid in a scratch file.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dem/conditioning/conditioning_test_support.h"
#include "dem/conditioning/draining.h"
#include "dem/conditioning/drain_state.h"
#include "dem/conditioning/driver.h"
#include "dem/conditioning/run_settings.h"
#include "foundation/thread_scope.h"
#include "foundation/vector_lanes.h"
#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

using conditioning_test::kNd;

struct Hash {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void Grid(TypedGrid<T>& grid) {
    for (int32_t row = 1; row <= grid.nrows; ++row) {
      for (int32_t col = 1; col <= grid.ncols; ++col) {
        const T v = grid_cells::GetCell<T>(grid, col, row, T{}, "hash");
        Bytes(&v, sizeof v);
      }
    }
  }
};

struct GoldenTerrain {
  const char* name;
  int32_t k, side;
  uint32_t seed;
  float step;          // elevations rounded to this step (flats everywhere); 0 none
  bool nodataBorder;   // the outer ring nodata, the outlets one ring in
  bool holes;          // blocks of nodata and cells of NaN inside
  float nodata;
};

std::vector<float> Make(const GoldenTerrain& t) {
  std::vector<float> v = conditioning_test::FractalWithZeroBorder(t.k, t.seed, t.side, 400.0, 200.0);
  const int32_t n = t.side;
  std::mt19937 rng(t.seed);
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < n; ++c) {
      float& z = v[static_cast<size_t>(r) * n + c];
      if (t.step > 0.0f && z != 0.0f) z = std::max(t.step, std::round(z / t.step) * t.step);
      if (t.nodataBorder && (r == 0 || c == 0 || r == n - 1 || c == n - 1)) z = t.nodata;
      if (t.nodataBorder && !(r == 0 || c == 0 || r == n - 1 || c == n - 1) &&
          (r == 1 || c == 1 || r == n - 2 || c == n - 2)) {
        z = 0.0f;
      }
    }
  }
  if (t.holes) {
    std::uniform_int_distribution<int32_t> at(3, n - 8);
    for (int32_t i = 0; i < 6; ++i) {
      const int32_t c0 = at(rng), r0 = at(rng);
      for (int32_t r = r0; r < r0 + 4; ++r) {
        for (int32_t c = c0; c < c0 + 3; ++c) v[static_cast<size_t>(r) * n + c] = t.nodata;
      }
      v[static_cast<size_t>(at(rng)) * n + at(rng)] = std::nanf("");
    }
  }
  return v;
}

const GoldenTerrain kTerrains[] = {
    {"fractal", 7, 129, 3, 0.0f, false, false, kNd},
    {"terraced with holes", 8, 200, 5, 0.5f, false, true, kNd},
    {"nodata border", 8, 180, 11, 0.0f, true, true, kNd},
    {"nodata 0 at the edge", 7, 129, 17, 0.25f, false, true, 0.0f},
    {"wide", 9, 420, 23, 0.1f, false, false, kNd},
    // Cells at 400 negated while being coded read as nodata to the cells
    // coded after them.
    {"nodata the negative of a level", 8, 160, 29, 0.5f, false, true, -400.0f},
};

// The plan curvature breaks ties between equal drops: seeded values, so the
// terraced DEMs' ties depend on it.
void SeedPlan(DEM_type& dem, uint32_t seed) {
  std::mt19937 rng(seed * 7 + 1);
  std::uniform_int_distribution<int32_t> pick(-3, 3);
  for (int32_t row = 1; row <= dem.elev.nrows; ++row) {
    for (int32_t col = 1; col <= dem.elev.ncols; ++col) {
      SetR4CellColRow(dem.plan, col, row, 0.01f * static_cast<float>(pick(rng)));
    }
  }
}

struct Outcome {
  uint64_t flood = 0, run = 0;
};
struct Recorded {
  uint64_t flood, runInMemory, runOnDisk;  // 0: not run on disk
};

Outcome RunBoth(const GoldenTerrain& t, bool onDisk) {
  const std::vector<float> values = Make(t);
  if (t.nodata == -400.0f) {
    EXPECT_NE(std::count(values.begin(), values.end(), 400.0f), 0);
  }
  Outcome out;
  {
    ResetFlowRunSettings();
    DEM_type dem;
    conditioning_test::MakeDem(dem, t.side, values, onDisk, t.nodata);
    SeedPlan(dem, t.seed);
    I4Grid_type codes;
    grid_test::ScreenOutput([&] { FloodKeepingCodes(dem, &codes); });
    Hash h;
    h.Bytes(&dem.status, sizeof dem.status);
    const int32_t passages = PassagesCarved();
    h.Bytes(&passages, sizeof passages);
    h.Grid(dem.elev);
    if (dem.status == 0) h.Grid(codes);
    out.flood = h.h;
  }
  {
    ResetFlowRunSettings();
    DEM_type dem;
    conditioning_test::MakeDem(dem, t.side, values, onDisk, t.nodata);
    static_cast<Grid_header&>(dem) = static_cast<const Grid_header&>(dem.elev);
    dem.onDisk = onDisk;
    SeedPlan(dem, t.seed);
    grid_test::ScreenOutput([&] { FlowDirection(dem); });
    Hash h;
    h.Bytes(&dem.status, sizeof dem.status);
    h.Grid(dem.elev);
    h.Grid(dem.aspect);
    out.run = h.h;
  }
  ResetFlowRunSettings();
  return out;
}

// Recorded from the draining before any work on its speed. A NaN cell is
// a missing one in memory as on disk, so both give the same bytes; the runs
// with NaN cells in memory were recorded again once their flow directions
// read NaN as nodata, as the scratch files always had.
const Recorded kRecorded[] = {
    {0x655f1c761ab33ccbull, 0x86f30d0f73cdbb68ull, 0x86f30d0f73cdbb68ull},
    {0xea333983f1485500ull, 0xe906d99563b3f7ccull, 0},
    {0xa727d7378dfa5304ull, 0x3dc3b30732fb4c35ull, 0},
    {0x22e533f9c1e2d426ull, 0x022e610a767e78d6ull, 0x022e610a767e78d6ull},
    {0xe250602f66650a43ull, 0x8b24f71064834b15ull, 0},
    {0x93f8ebca07a654f5ull, 0x90de34f68dee8f20ull, 0x90de34f68dee8f20ull},
};

TEST(DrainingOutputs, MatchTheRecordedBytesOnEveryThreadCountInMemoryAndOnDisk) {
  grid_test::ScratchFolder scratch;
  const int all = omp_get_num_procs();
  for (size_t i = 0; i < std::size(kTerrains); ++i) {
    const GoldenTerrain& t = kTerrains[i];
    SCOPED_TRACE(t.name);
    for (const int threads : {1, all}) {
      for (const bool onDisk : {false, true}) {
        if (onDisk && kRecorded[i].runOnDisk == 0) continue;  // scratch files are slow: the small DEMs
        SCOPED_TRACE(std::to_string(threads) + (onDisk ? " threads, on disk" : " threads, in memory"));
        const test_support::Threads scope(threads);
        const Outcome o = RunBoth(t, onDisk);
        EXPECT_EQ(o.flood, kRecorded[i].flood);
        EXPECT_EQ(o.run, onDisk ? kRecorded[i].runOnDisk : kRecorded[i].runInMemory);
      }
    }
  }
}

// The four-lane and one-cell forms of the passes give the same bytes as the
// eight-lane forms this processor may otherwise take.
TEST(DrainingOutputs, MatchTheRecordedBytesWithoutWideLanes) {
  struct NarrowLanes {
    NarrowLanes() { AllowWideLanes(false); }
    ~NarrowLanes() { AllowWideLanes(true); }
  } narrow;
  const int all = omp_get_num_procs();
  for (size_t i = 0; i < std::size(kTerrains); ++i) {
    SCOPED_TRACE(kTerrains[i].name);
    for (const int threads : {1, all}) {
      const test_support::Threads scope(threads);
      const Outcome o = RunBoth(kTerrains[i], false);
      EXPECT_EQ(o.flood, kRecorded[i].flood);
      EXPECT_EQ(o.run, kRecorded[i].runInMemory);
    }
  }
}

}  // namespace
}  // namespace stormreach
