// Fixtures of the water-mask tests: masks drawn as text pictures, and the
// classified mask read back as a picture, so that a reader sees the answer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dem/editing/water_mask_classes.h"
#include "grid/cell_access.h"
#include "grid/grid.h"

namespace stormreach::water_test {

// One text line per row, north first; '#' (or any of `water`) is a water cell
// (mask 1), anything else dry (0). Cell size 10, nodata -9999.
inline void MakeMask(I4Grid_type& mask, const std::vector<std::string>& picture,
                     bool onDisk = false, double cellsize = 10.0) {
  const auto nrows = static_cast<int32_t>(picture.size());
  const auto ncols = static_cast<int32_t>(picture.front().size());
  CreateGrid(mask, {.ncols = ncols, .nrows = nrows, .x0 = 0.0, .y0 = 0.0, .cellsize = cellsize,
                    .nodata = -9999.0f, .initialValue = 0.0f, .onDisk = onDisk});
  ASSERT_EQ(mask.status, 0);
  for (int32_t r = 1; r <= nrows; ++r) {
    for (int32_t c = 1; c <= ncols; ++c) {
      if (picture[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)] == '#') {
        SetI4Cell(mask, c, r, 1);
      }
    }
  }
}

// The mask as a picture: '.' 0, 'o' 1 (water), 'X' 2 (centre line), '?' else.
inline std::vector<std::string> Picture(I4Grid_type& mask) {
  std::vector<std::string> rows;
  for (int32_t r = 1; r <= mask.nrows; ++r) {
    std::string line;
    for (int32_t c = 1; c <= mask.ncols; ++c) {
      const int32_t v = ExtractI4ValueColRow(mask, c, r);
      line += v == 0 ? '.' : v == 1 ? 'o' : v == 2 ? 'X' : '?';
    }
    rows.push_back(line);
  }
  return rows;
}

// A classification's grids: the mask and its distance grid (every cell
// 1.0e20, nodata -9999) with the working set over them.
struct MaskFixture {
  I4Grid_type mask;
  R4Grid_type dist;
  I1Grid_type initMask;

  void Build(const std::vector<std::string>& picture, bool onDisk = false) {
    MakeMask(mask, picture, onDisk);
    CreateGrid(dist, {.gridTemplate = &mask, .nodata = -9999.0f, .initialValue = 1.0e20f});
    ASSERT_EQ(dist.status, 0);
    CreateGrid(initMask, {.gridTemplate = &mask, .initialValue = 0.0f});
    ASSERT_EQ(initMask.status, 0);
  }
  // Runs BuildMask with these options.
  void Classify(float radius, float maxGrad = 0.0f, int32_t minPatchCells = 0,
                bool noInitiation = true, bool forceInitiation = false, float minWidth = 0.0f) {
    WaterMaskWork work(mask, dist);
    work.initMask = &initMask;
    work.minPatchCells = minPatchCells;
    BuildMask(work, radius, maxGrad, noInitiation, forceInitiation, minWidth);
  }
};

}  // namespace stormreach::water_test
