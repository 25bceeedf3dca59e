// Fixtures of the accumulation tests: a DEM with written-out flow angles,
// gradients and plan curvatures, a check grid of initiation codes and an
// area grid, all on one small geometry (cell size 10), in memory or on disk.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dem/accumulation/accumulation_state.h"
#include "dem/accumulation/contributing_area.h"
#include "dem/conditioning/run_settings.h"
#include "dem/dem_type.h"
#include "grid/cell_access.h"
#include "grid/grid_test_support.h"

namespace stormreach::accumulation_test {

// Uniform criteria with the given minimum flow length (metres) in both
// gradient classes.
inline InitiationCriteriaType MinLengthCriteria(float minLength) {
  InitiationCriteriaType c;
  c.lowGradient = 0.2f;
  c.highGradient = 0.4f;
  c.minLengthLow = c.minLengthHigh = minLength;
  return c;
}

class AreaFixture : public grid_test::InMemoryAndOnDiskTest {
 protected:
  void SetUp() override {
    ResetFlowRunSettings();
    ResetAccumulationState();
  }
  void TearDown() override {
    ResetFlowRunSettings();
    ResetAccumulationState();
  }

  // Grids of ncols columns filled row by row; empty checks mean 0 everywhere,
  // empty plans 0 everywhere. Cells whose aspect is -9999 hold nodata area.
  void Build(int32_t ncols, const std::vector<float>& aspects, std::vector<float> checks = {},
             float gradient = 0.3f, std::vector<float> plans = {}) {
    const size_t n = aspects.size();
    const auto nrows = static_cast<int32_t>(n) / ncols;
    dem.SetGridHeader(ncols, nrows, 0.0, 0.0, {.cellsize = 10.0});
    if (checks.empty()) checks.assign(n, 0.0f);
    if (plans.empty()) plans.assign(n, 0.0f);
    std::vector<double> areas(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
      if (aspects[i] == -9999.0f) areas[i] = -9999.0;
    }
    grid_test::MakeGrid(dem.aspect, ncols, aspects, onDisk());
    grid_test::MakeGrid(dem.grad, ncols, std::vector<float>(n, gradient), onDisk());
    grid_test::MakeGrid(dem.plan, ncols, plans, onDisk());
    grid_test::MakeGrid(check, ncols, checks, onDisk());
    grid_test::MakeGrid(accum, ncols, areas, onDisk());
  }

  ContributingAreaGrids Grids() { return {dem, check, accum}; }

  std::vector<double> Areas() {
    std::vector<double> v;
    for (int32_t r = 1; r <= accum.nrows; ++r)
      for (int32_t c = 1; c <= accum.ncols; ++c) v.push_back(extractR8ValueColRow(accum, c, r));
    return v;
  }
  std::vector<float> Checks() { return Values(check); }
  std::vector<float> Aspects() { return Values(dem.aspect); }

  static std::vector<float> Values(R4Grid_type& grid) {
    std::vector<float> v;
    for (int32_t r = 1; r <= grid.nrows; ++r)
      for (int32_t c = 1; c <= grid.ncols; ++c) v.push_back(ExtractR4ValueColRow(grid, c, r));
    return v;
  }

  DEM_type dem;
  R4Grid_type check;
  R8Grid_type accum;
};

}  // namespace stormreach::accumulation_test
