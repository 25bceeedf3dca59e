// The flow pipeline (draining, flow directions, D8 codes, D8 and D-infinity
// accumulation) gives the same bits on one thread and on many, with its
// grids in memory and in scratch files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "dem/accumulation/weighted_accumulation.h"
#include "dem/conditioning/draining.h"
#include "dem/conditioning/driver_test_support.h"
#include "dem/conditioning/flow_directions.h"
#include "dem/conditioning/fractal_dem.h"
#include "dem/conditioning/run_settings.h"
#include "foundation/thread_scope.h"
#include "grid/grid_test_support.h"
#include "grid/point_interpolation.h"

namespace stormreach {
namespace {

using driver_test::Cells;

// A hash of every cell's bits, row 1 first.
template <class T>
uint64_t Hash(TypedGrid<T>& grid) {
  uint64_t h = 1469598103934665603ull;
  for (const T v : Cells(grid)) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    for (const unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  }
  return h;
}

struct Terrain {
  const char* name;
  float nodata;     // the DEM's nodata value
  bool ragged;      // a border of missing cells of varying width, and a few holes
  bool smoothed;    // smoothed aspects preferred, and a second aspect grid
  float step = 0;   // elevations rounded to steps of this many metres: wide flats
};

// Every grid the pipeline writes, as hashes.
struct Outputs {
  uint64_t elev = 0, aspect = 0, d8Aspect = 0, d8 = 0, d8Area = 0, dinfArea = 0, d8Accum = 0,
           d8Weights = 0, dinfAccum = 0, dinfWeights = 0;
  bool operator==(const Outputs&) const = default;
};

std::vector<float> Elevations(const Terrain& t, int32_t side) {
  std::vector<float> z = conditioning_test::FractalWithZeroBorder(8, 11, side, 300.0, 200.0);
  if (t.step > 0) {
    for (float& v : z) v = std::round(v / t.step) * t.step;
  }
  if (!t.ragged) return z;
  // Missing cells: a border 1 to 6 cells wide and a few blocks inside. Cells
  // next to them become outlets (0) when the nodata value is not 0.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> width(1, 6);
  auto at = [&](int32_t c, int32_t r) -> float& { return z[static_cast<size_t>(r * side + c)]; };
  std::vector<int32_t> west(side), east(side), north(side), south(side);
  for (int32_t i = 0; i < side; ++i) {
    west[i] = width(rng), east[i] = width(rng), north[i] = width(rng), south[i] = width(rng);
  }
  for (int32_t r = 0; r < side; ++r) {
    for (int32_t c = 0; c < side; ++c) {
      const bool hole = (r / 9) % 7 == 3 && (c / 11) % 5 == 2 && r % 9 < 3 && c % 11 < 4;
      if (c < west[r] || side - 1 - c < east[r] || r < north[c] || side - 1 - r < south[c] || hole) {
        at(c, r) = t.nodata;
      }
    }
  }
  if (t.nodata != 0.0f) {
    std::vector<float> copy = z;
    for (int32_t r = 1; r < side - 1; ++r) {
      for (int32_t c = 1; c < side - 1; ++c) {
        if (copy[static_cast<size_t>(r * side + c)] == t.nodata) continue;
        for (int32_t dr = -1; dr <= 1; ++dr) {
          for (int32_t dc = -1; dc <= 1; ++dc) {
            if (copy[static_cast<size_t>((r + dr) * side + c + dc)] == t.nodata) at(c, r) = 0.0f;
          }
        }
      }
    }
  }
  return z;
}

Outputs RunPipeline(const Terrain& t, int32_t side, int threads, bool onDisk) {
  const test_support::Threads scope(threads);
  ResetFlowRunSettings();
  FlowRunSettingsType& settings = FlowRunSettings();
  if (t.smoothed) {
    settings.dinfOnly = false;
    settings.smoothLength = 40.0f;
    settings.d8AspectLength = 60.0f;
  }
  Outputs out;
  DEM_type dem;
  driver_test::MakeElevationDem(dem, side, Elevations(t, side), 10.0, onDisk);
  dem.elev.nodata = t.nodata;
  CreateGrid(dem.aspect, {.gridTemplate = &dem.elev, .nodata = -9999.0f, .initialValue = -9999.0f, .onDisk = onDisk});
  CreateGrid(dem.plan, {.gridTemplate = &dem.elev, .initialValue = 0.0f, .onDisk = onDisk});
  grid_test::ScreenOutput([&] {
    Flood(dem);
    EXPECT_EQ(dem.status, 0) << t.name;
    Flow(dem);
    dem.CalcD8(dem.D8, onDisk);
    // Counts of 1 and weights from the terrain, on the DEM's storage.
    auto grid = [&](auto& g, float value) {
      CreateGrid(g, {.gridTemplate = &dem.elev, .nodata = -9999.0f, .initialValue = value, .onDisk = onDisk});
    };
    R4Grid_type d8Area, dinfArea, d8Accum, dinfAccum, weights;
    R8Grid_type d8Weights, dinfWeights;
    grid(d8Area, 1.0f);
    grid(dinfArea, 1.0f);
    grid(weights, 0.0f);
    for (int32_t row = 1; row <= side; ++row) {
      for (int32_t col = 1; col <= side; ++col) {
        SetR4CellColRow(weights, col, row, std::fmod(std::fabs(ExtractR4ValueColRow(dem.elev, col, row)), 7.3f));
      }
    }
    accumulator(dem, {.DA = &d8Area, .useD8 = true});
    accumulator(dem, {.DA = &dinfArea});
    accumulator(dem, {.ingrid = &weights, .accum = &d8Accum, .DAR8 = &d8Weights, .useD8 = true});
    accumulator(dem, {.ingrid = &weights, .accum = &dinfAccum, .DAR8 = &dinfWeights});
    EXPECT_EQ(d8Area.status | dinfArea.status | d8Accum.status | dinfAccum.status, 0) << t.name;
    out = {Hash(dem.elev),   Hash(dem.aspect), t.smoothed ? Hash(settings.d8Aspect) : 0, Hash(dem.D8),
           Hash(d8Area),     Hash(dinfArea),   Hash(d8Accum),   Hash(d8Weights),
           Hash(dinfAccum),  Hash(dinfWeights)};
  });
  ResetFlowRunSettings();
  ResetExtractR4AbsoluteSetting();  // the smoothed aspects left it on
  return out;
}

const Terrain kTerrains[] = {
    {"zero border", -9999.0f, false, false},
    {"missing border, nodata 0", 0.0f, true, false},
    {"missing border and holes, smoothed aspects", -9999.0f, true, true},
    {"terraces", -9999.0f, false, false, 4.0f},
    {"terraces, smoothed aspects", 0.0f, true, true, 2.0f},
};

TEST(PipelineThreads, SameBitsOnOneThreadAndOnMany) {
  for (const Terrain& t : kTerrains) {
    const Outputs one = RunPipeline(t, 257, 1, false);
    EXPECT_NE(one.dinfArea, 0u);
    for (const int threads : {3, 8}) {
      EXPECT_TRUE(RunPipeline(t, 257, threads, false) == one) << t.name << ", " << threads << " threads";
    }
  }
}

TEST(PipelineThreads, SameBitsInScratchFiles) {
  grid_test::ScratchFolder folder;
  for (const Terrain& t : kTerrains) {
    // In memory last: CalcD8 keeps its storage choice for later calls.
    const Outputs disk = RunPipeline(t, 97, 8, true);
    EXPECT_TRUE(RunPipeline(t, 97, 1, false) == disk) << t.name;
  }
}

}  // namespace
}  // namespace stormreach
