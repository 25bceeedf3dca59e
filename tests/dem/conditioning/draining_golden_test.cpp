// Draining and a whole conditioning run give the same bytes whatever the
// speed work done on them: every output grid of Flood (elevations with their
// painting signs, work codes, passages carved) and of the flow-direction
// driver (elevations, flow angles) is hashed row by row and compared with
// the recorded hashes, on one thread and on all, in memory and with every
// grid in a scratch file; a difference names the first row it touches. The
// terrain comes from the random generator's raw output, so it is the same
// with any standard library.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "dem/conditioning/conditioning_test_support.h"
#include "dem/conditioning/draining.h"
#include "dem/conditioning/drain_state.h"
#include "dem/conditioning/draining_golden_rows.h"
#include "dem/conditioning/driver.h"
#include "dem/conditioning/run_settings.h"
#include "foundation/thread_scope.h"
#include "foundation/vector_lanes.h"
#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

using conditioning_test::kNd;
using draining_golden::kRecorded;
using draining_golden::RecordedOutcome;

// FNV-1a over the bytes of one row of one or more grids, folded to 32 bits.
uint32_t RowHash(std::initializer_list<R4Grid_type*> r4, I4Grid_type* i4, int32_t row) {
  uint64_t h = 1469598103934665603ull;
  const auto bytes = [&h](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  for (R4Grid_type* grid : r4) {
    for (int32_t col = 1; col <= grid->ncols; ++col) {
      const float v = grid_cells::GetCell<float>(*grid, col, row, 0.0f, "hash");
      bytes(&v, sizeof v);
    }
  }
  if (i4 != nullptr) {
    for (int32_t col = 1; col <= i4->ncols; ++col) {
      const int32_t v = grid_cells::GetCell<int32_t>(*i4, col, row, 0, "hash");
      bytes(&v, sizeof v);
    }
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

struct GoldenTerrain {
  const char* name;
  int32_t k, side;
  uint32_t seed;
  float step;          // elevations rounded to this step (flats everywhere); 0 none
  bool nodataBorder;   // the outer ring nodata, the outlets one ring in
  bool holes;          // blocks of nodata and cells of NaN inside
  float nodata;
  bool onDisk;         // also run with every grid in a scratch file (slow: small DEMs only)
  bool kept = false;   // keeps the directions of a plain run of it, but for holes (KeptAngles)
};

// Every random number comes from the generator's raw output, scaled here, so
// the terrain is the same with any standard library.
std::vector<float> Make(const GoldenTerrain& t) {
  std::vector<float> v = conditioning_test::FractalWithZeroBorder(t.k, t.seed, t.side, 400.0, 200.0, true);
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
    const auto at = [&rng, n] { return 3 + static_cast<int32_t>(rng() % static_cast<uint32_t>(n - 10)); };
    for (int32_t i = 0; i < 6; ++i) {
      const int32_t c0 = at(), r0 = at();
      for (int32_t r = r0; r < r0 + 4; ++r) {
        for (int32_t c = c0; c < c0 + 3; ++c) v[static_cast<size_t>(r) * n + c] = t.nodata;
      }
      const int32_t nanRow = at();
      v[static_cast<size_t>(nanRow) * n + at()] = std::nanf("");
    }
  }
  return v;
}

const GoldenTerrain kTerrains[] = {
    {"fractal", 7, 129, 3, 0.0f, false, false, kNd, true},
    {"terraced with holes", 8, 200, 5, 0.5f, false, true, kNd, false},
    {"nodata border", 8, 180, 11, 0.0f, true, true, kNd, false},
    {"nodata 0 at the edge", 7, 129, 17, 0.25f, false, true, 0.0f, true},
    {"wide", 9, 420, 23, 0.1f, false, false, kNd, false},
    // Cells at 400 negated while being coded read as nodata to the cells
    // coded after them.
    {"nodata the negative of a level", 8, 160, 29, 0.5f, false, true, -400.0f, true},
    // Kept directions send flow uphill and round into the cells recomputed.
    {"kept directions with holes", 7, 129, 31, 0.5f, false, false, kNd, true, true},
};

// The plan curvature breaks ties between equal drops: seeded values, so the
// terraced DEMs' ties depend on it.
void SeedPlan(DEM_type& dem, uint32_t seed) {
  std::mt19937 rng(seed * 7 + 1);
  for (int32_t row = 1; row <= dem.elev.nrows; ++row) {
    for (int32_t col = 1; col <= dem.elev.ncols; ++col) {
      SetR4CellColRow(dem.plan, col, row, 0.01f * static_cast<float>(static_cast<int32_t>(rng() % 7u) - 3));
    }
  }
}

// What draining (status, passages carved, then per row the elevations with
// their signs and the work codes) and a whole driver run (status, then per
// row the elevations and flow angles) leave.
struct Outcome {
  int32_t floodStatus = 0, passages = 0, runStatus = 0;
  std::vector<uint32_t> floodRows, runRows;
};

// The directions a plain run of the terrain leaves (one thread, in memory),
// with -1 at about one cell in fifty and in a disc of a tenth of the side,
// drawn from the generator's raw output.
std::vector<float> KeptAngles(const GoldenTerrain& t, const std::vector<float>& values) {
  ResetFlowRunSettings();
  const test_support::Threads scope(1);
  DEM_type dem;
  conditioning_test::MakeDem(dem, t.side, values, false, t.nodata);
  static_cast<Grid_header&>(dem) = static_cast<const Grid_header&>(dem.elev);
  SeedPlan(dem, t.seed);
  grid_test::ScreenOutput([&] { FlowDirection(dem); });
  EXPECT_EQ(dem.status, 0);
  std::vector<float> kept = conditioning_test::Values(dem.aspect);
  std::mt19937 rng(t.seed + 1);
  const auto n = static_cast<uint32_t>(t.side);
  for (size_t i = 0; i < kept.size() / 50; ++i) kept[rng() % kept.size()] = -1.0f;
  const int32_t radius = t.side / 10;
  const auto r0 = static_cast<int32_t>(radius + rng() % (n - 2 * radius)), c0 = static_cast<int32_t>(radius + rng() % (n - 2 * radius));
  for (int32_t r = r0 - radius; r <= r0 + radius; ++r) {
    for (int32_t c = c0 - radius; c <= c0 + radius; ++c) {
      if ((r - r0) * (r - r0) + (c - c0) * (c - c0) <= radius * radius) kept[static_cast<size_t>(r) * n + c] = -1.0f;
    }
  }
  ResetFlowRunSettings();
  return kept;
}

// A DEM of the terrain, keeping `kept` when it is not empty.
void MakeTerrainDem(DEM_type& dem, const GoldenTerrain& t, const std::vector<float>& values,
                    const std::vector<float>& kept, bool onDisk) {
  conditioning_test::MakeDem(dem, t.side, values, onDisk, t.nodata);
  SeedPlan(dem, t.seed);
  if (kept.empty()) return;
  FlowRunSettings().useExistingFlowDirections = true;
  for (int32_t row = 1; row <= t.side; ++row) {
    for (int32_t col = 1; col <= t.side; ++col) {
      SetR4CellColRow(dem.aspect, col, row, kept[static_cast<size_t>((row - 1) * t.side + col - 1)]);
    }
  }
}

Outcome RunBoth(const GoldenTerrain& t, bool onDisk) {
  const std::vector<float> values = Make(t);
  if (t.nodata == -400.0f) {
    EXPECT_NE(std::count(values.begin(), values.end(), 400.0f), 0);
  }
  const std::vector<float> kept = t.kept ? KeptAngles(t, values) : std::vector<float>{};
  Outcome out;
  {
    ResetFlowRunSettings();
    DEM_type dem;
    MakeTerrainDem(dem, t, values, kept, onDisk);
    I4Grid_type codes;
    grid_test::ScreenOutput([&] { FloodKeepingCodes(dem, &codes); });
    out.floodStatus = dem.status;
    out.passages = PassagesCarved();
    for (int32_t row = 1; row <= t.side; ++row) {
      out.floodRows.push_back(RowHash({&dem.elev}, dem.status == 0 ? &codes : nullptr, row));
    }
  }
  {
    ResetFlowRunSettings();
    DEM_type dem;
    MakeTerrainDem(dem, t, values, kept, onDisk);
    static_cast<Grid_header&>(dem) = static_cast<const Grid_header&>(dem.elev);
    dem.onDisk = onDisk;
    grid_test::ScreenOutput([&] { FlowDirection(dem); });
    out.runStatus = dem.status;
    for (int32_t row = 1; row <= t.side; ++row) out.runRows.push_back(RowHash({&dem.elev, &dem.aspect}, nullptr, row));
  }
  ResetFlowRunSettings();
  return out;
}

// Names the first row whose hash differs from the recorded one.
void ExpectRows(const std::vector<uint32_t>& rows, const std::vector<uint32_t>& recorded, const char* what) {
  ASSERT_EQ(rows.size(), recorded.size()) << what;
  const auto differs = std::mismatch(rows.begin(), rows.end(), recorded.begin());
  EXPECT_TRUE(differs.first == rows.end())
      << what << ": row " << (differs.first - rows.begin()) + 1 << " is the first that differs";
}

void ExpectRecorded(const Outcome& o, const RecordedOutcome& r) {
  EXPECT_EQ(o.floodStatus, r.floodStatus);
  EXPECT_EQ(o.passages, r.passages);
  EXPECT_EQ(o.runStatus, r.runStatus);
  ExpectRows(o.floodRows, r.floodRows, "draining");
  ExpectRows(o.runRows, r.runRows, "the driver's run");
}

// With STORMREACH_RECORD_GOLDEN set to a file name, the outcomes on one
// thread in memory are written there as the table of recorded outcomes.
void RecordIfAsked() {
  const char* file = std::getenv("STORMREACH_RECORD_GOLDEN");
  if (file == nullptr) return;
  std::FILE* out = std::fopen(file, "w");
  ASSERT_NE(out, nullptr);
  const test_support::Threads scope(1);
  for (const GoldenTerrain& t : kTerrains) {
    const Outcome o = RunBoth(t, false);
    std::fprintf(out, "    // %s\n    {%d, %d, %d,\n", t.name, o.floodStatus, o.passages, o.runStatus);
    for (const std::vector<uint32_t>* rows : {&o.floodRows, &o.runRows}) {
      std::fprintf(out, "     {");
      for (size_t i = 0; i < rows->size(); ++i) {
        std::fprintf(out, "%s0x%08x%s", i % 8 == 0 ? "\n      " : " ", (*rows)[i], i + 1 < rows->size() ? "," : "");
      }
      std::fprintf(out, "}%s\n", rows == &o.floodRows ? "," : "},");
    }
  }
  std::fclose(out);
}

TEST(DrainingOutputs, MatchTheRecordedBytesOnEveryThreadCountInMemoryAndOnDisk) {
  RecordIfAsked();
  grid_test::ScratchFolder scratch;
  const int all = omp_get_num_procs();
  ASSERT_EQ(std::size(kTerrains), std::size(kRecorded));
  for (size_t i = 0; i < std::size(kTerrains); ++i) {
    const GoldenTerrain& t = kTerrains[i];
    SCOPED_TRACE(t.name);
    for (const int threads : {1, all}) {
      for (const bool onDisk : {false, true}) {
        if (onDisk && !t.onDisk) continue;
        SCOPED_TRACE(std::to_string(threads) + (onDisk ? " threads, on disk" : " threads, in memory"));
        const test_support::Threads scope(threads);
        ExpectRecorded(RunBoth(t, onDisk), kRecorded[i]);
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
      ExpectRecorded(RunBoth(kTerrains[i], false), kRecorded[i]);
    }
  }
}

}  // namespace
}  // namespace stormreach
