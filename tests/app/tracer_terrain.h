// Small terrains for the tracers' tests: the aspect, gradient and output
// grids of one run, in memory or in scratch files, with seeded random
// aspects that split most weights and send some of them round in loops.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "app/tracers.h"
#include "grid/cell_access.h"
#include "grid/cell_update.h"
#include "grid/grid.h"

namespace stormreach::tracer_test {

constexpr double kCell = 10.0;

inline void MakeGrid(R4Grid_type& grid, int32_t ncols, int32_t nrows, float value, bool onDisk = false) {
  CreateGridOptions options;
  options.ncols = ncols;
  options.nrows = nrows;
  options.x0 = 0.0;
  options.y0 = 0.0;
  options.cellsize = kCell;
  options.initialValue = value;
  options.onDisk = onDisk;
  CreateGrid(grid, options);
  ASSERT_EQ(grid.status, 0);
}

// Where a terrain's grids live.
struct Storage {
  bool inputsOnDisk = false;  // aspect and gradient
  bool outputOnDisk = false;  // accum
};

// The aspect, gradient and output grids of one small terrain.
struct Terrain {
  R4Grid_type accum, aspect, grad;
  Terrain(int32_t ncols, int32_t nrows, float aspectValue, float gradValue, Storage storage = {}) {
    MakeGrid(accum, ncols, nrows, 0.0f, storage.outputOnDisk);
    MakeGrid(aspect, ncols, nrows, aspectValue, storage.inputsOnDisk);
    MakeGrid(grad, ncols, nrows, gradValue, storage.inputsOnDisk);
  }
  TraceGrids grids() { return {&accum, &aspect, &grad}; }
  std::vector<float> Row(int32_t row) {
    std::vector<float> out;
    for (int32_t col = 1; col <= accum.ncols; ++col) out.push_back(ExtractR4ValueColRow(accum, col, row));
    return out;
  }
};

inline TraceLimits Limits(float duration, float conductivity, float maxDistance) {
  TraceLimits limits;
  limits.duration = duration;
  limits.conductivity = conductivity;
  limits.maxDistance = maxDistance;
  limits.stepLength = TraceStepLengths(kCell);
  return limits;
}

inline RowReader RowsOfGrid(R4Grid_type& grid) {
  return [&grid](int32_t row, std::span<float> values) {
    for (int32_t col = 1; col <= grid.ncols; ++col) values[col - 1] = grid.cell(col, row);
  };
}

// Random terrain: smooth aspect fields with noise (so most cells split their
// weight), a sprinkling of cells without a flow direction, exact share
// centres, flat and steep cells.
inline void RandomTerrain(Terrain& t, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float twoPi = static_cast<float>(2 * std::numbers::pi);
  const float base = unit(rng) * twoPi;
  for (int32_t row = 1; row <= t.aspect.nrows; ++row) {
    for (int32_t col = 1; col <= t.aspect.ncols; ++col) {
      const float u = unit(rng);
      float a = std::fmod(base + 0.8f * std::sin(0.3f * col) + 0.8f * std::cos(0.2f * row) +
                              0.6f * (unit(rng) - 0.5f) + twoPi,
                          twoPi);
      if (u < 0.05f) a = -9999.0f;
      else if (u < 0.08f) a = static_cast<float>(static_cast<int>(u * 800) % 8) * twoPi / 8.0f;
      SetR4CellColRow(t.aspect, col, row, a);
      const float g = unit(rng);
      SetR4CellColRow(t.grad, col, row, g < 0.05f ? 0.0f : 0.02f + 0.8f * g);
    }
  }
}

inline void ExpectSameBits(R4Grid_type& a, R4Grid_type& b, const std::string& what) {
  int64_t differing = 0;
  for (int32_t row = 1; row <= a.nrows; ++row) {
    for (int32_t col = 1; col <= a.ncols; ++col) {
      const float x = ExtractR4ValueColRow(a, col, row), y = ExtractR4ValueColRow(b, col, row);
      if (std::memcmp(&x, &y, sizeof(float)) != 0) ++differing;
    }
  }
  EXPECT_EQ(differing, 0) << what;
}

}  // namespace stormreach::tracer_test
