// Whatever the terrain: after draining every data cell reaches an outlet
// downhill along its codes, only one-cell pits are raised and nothing else
// rises; after the flow directions every data cell has a direction that
// leads nowhere uphill.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dem/conditioning/conditioning_test_support.h"
#include "dem/conditioning/drain_state.h"
#include "dem/conditioning/draining.h"
#include "dem/conditioning/flow_directions.h"
#include "dem/conditioning/run_settings.h"
#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

using conditioning_test::kNd;

struct Terrain {
  std::string name;
  int32_t ncols;
  std::vector<float> values;
};

// Cells at distance r from the centre of an n x n grid, border 0.
std::vector<float> Radial(int32_t n, uint32_t seed, float (*height)(float r, float n)) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> v;
  const float centre = static_cast<float>(n - 1) / 2.0f;
  for (int32_t row = 0; row < n; ++row) {
    for (int32_t col = 0; col < n; ++col) {
      const bool border = row == 0 || col == 0 || row == n - 1 || col == n - 1;
      const float r = std::hypot(static_cast<float>(col) - centre, static_cast<float>(row) - centre);
      v.push_back(border ? 0.0f : std::max(0.0f, height(r, static_cast<float>(n)) + noise(rng)));
    }
  }
  return v;
}

std::vector<Terrain> Terrains() {
  std::vector<Terrain> t;
  // A volcano: a cone with a crater whose floor lies far below its rim.
  t.push_back({"crater", 101, Radial(101, 1, [](float r, float) {
                 return r < 12.0f ? 120.0f + 4.0f * r : 200.0f * (1.0f - r / 52.0f) + 40.0f;
               })});
  // A bowl rising outward with smaller pits pressed into it.
  t.push_back({"nested pits", 80, Radial(80, 2, [](float r, float) {
                 return 50.0f + 0.4f * r - 8.0f * std::exp(-std::pow(r - 20.0f, 2.0f) / 6.0f) -
                        12.0f * std::exp(-r * r / 10.0f);
               })});
  for (uint32_t seed : {3u, 4u, 5u}) {
    t.push_back({"fractal " + std::to_string(seed), 129, conditioning_test::FractalWithZeroBorder(7, seed)});
  }
  // Terraces of exactly one level each, a closed flat basin, a flat ring
  // around a hole of nodata.
  {
    const int32_t n = 90;
    std::vector<float> v;
    for (int32_t row = 1; row <= n; ++row) {
      for (int32_t col = 1; col <= n; ++col) {
        const bool border = row == 1 || col == 1 || row == n || col == n;
        float z = 10.0f * static_cast<float>((col - 1) / 15 + 1) + 3.0f * static_cast<float>((row - 1) / 30);
        if (col > 30 && col <= 60 && row > 30 && row <= 60) z = 4.0f;                 // closed basin
        if (col > 33 && col <= 57 && row > 33 && row <= 57 && (col + row) % 7 == 0) z = 4.0f;
        if (col > 40 && col <= 44 && row > 40 && row <= 44) z = kNd;                 // a hole
        if (col > 70 && row > 70) z = 25.0f;                                         // a wide flat
        v.push_back(border ? 0.0f : z);
      }
    }
    t.push_back({"large flats", n, v});
  }
  return t;
}

TEST(ConditioningProperties, HoldOnSyntheticTerrains) {
  for (const Terrain& terrain : Terrains()) {
    SCOPED_TRACE(terrain.name);
    ResetFlowRunSettings();
    DEM_type dem;
    conditioning_test::MakeDem(dem, terrain.ncols, terrain.values);
    I4Grid_type codes;
    const std::string screen = grid_test::ScreenOutput([&] { FloodKeepingCodes(dem, &codes); });
    ASSERT_EQ(dem.status, 0) << screen;
    const std::vector<float> after = conditioning_test::Magnitudes(dem.elev);
    conditioning_test::ExpectDrained(terrain.values, after, codes, dem.elev.ncols, dem.elev.nrows);
    EXPECT_EQ(screen.find("unable to drain"), std::string::npos) << screen;

    const std::string flowScreen = grid_test::ScreenOutput([&] { Flow(dem); });
    ASSERT_EQ(dem.status, 0);
    conditioning_test::ExpectDirections(dem);
    EXPECT_EQ(flowScreen.find("ERROR"), std::string::npos) << flowScreen;
  }
}

// A snake of millions of cells: every second row is a wall with a gap at
// alternate ends, so the whole DEM drains along one chain to the single
// outlet, rising and falling on the way (depressions to carve). Recursion
// along the chain would overflow any ordinary stack.
TEST(ConditioningProperties, DrainAMillionCellChainThroughOneOutlet) {
  ResetFlowRunSettings();
  const int32_t ncols = 2000, nrows = 2001;
  std::vector<float> v(static_cast<size_t>(ncols) * nrows, 1.0e5f);
  int64_t s = 0;
  auto put = [&](int32_t col, int32_t row) {
    const double along = static_cast<double>(s++);
    v[static_cast<size_t>(row - 1) * ncols + static_cast<size_t>(col - 1)] =
        static_cast<float>(1.0 + 0.01 * along + 3.0 * std::sin(along * 0.01));
  };
  for (int32_t row = 1; row <= nrows; row += 2) {
    const bool eastward = (row / 2) % 2 == 0;
    for (int32_t i = 0; i < ncols; ++i) put(eastward ? i + 1 : ncols - i, row);
    if (row + 1 <= nrows) put(eastward ? ncols : 1, row + 1);  // the gap in the wall
  }
  v[0] = 0.0f;  // the outlet
  DEM_type dem;
  conditioning_test::MakeDem(dem, ncols, v);
  I4Grid_type codes;
  const std::string screen = grid_test::ScreenOutput([&] { FloodKeepingCodes(dem, &codes); });
  ASSERT_EQ(dem.status, 0) << screen.substr(0, 2000);
  EXPECT_GT(PassagesCarved(), 100);
  const std::vector<float> after = conditioning_test::Magnitudes(dem.elev);
  conditioning_test::ExpectDrained(v, after, codes, ncols, nrows);
  // The far end of the snake reaches the outlet in about a million steps.
  int64_t steps = 0;
  for (int32_t c = 1, r = nrows; !(c == 1 && r == 1) && steps < 4'000'000; ++steps) {
    const Compass p = ToCompass(kD8Codes, ExtractI4ValueColRow(codes, c, r));
    c += ColStep(p);
    r += RowStep(p);
  }
  EXPECT_GT(steps, 1'000'000);
  EXPECT_LT(steps, 4'000'000);
}

}  // namespace
}  // namespace stormreach
