// Fixtures of the weighted, categorical and traced accumulation tests: DEM
// headers, grids read back as vectors, a serpentine flow path through every
// cell of a large grid, and plain reference accumulations written from the
// definitions (D8: every cell adds its weight to each cell down its path;
// D-infinity after Tarboton 1997: a cell gives 1 - |a - c| / (pi/4) of its
// total to each neighbour whose direction c lies within pi/4 of its angle a).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <type_traits>
#include <vector>

#include "../dem_test_support.h"
#include "dem/dem_type.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/grid.h"

namespace stormreach::accumulation_test {

using dem_test::SetDemHeader;

// Aspects of the compass points, and kX: the aspect a cell keeps when no path leaves it.
inline constexpr float kN = 0.0f, kNE = kQuarterPiR4, kE = kHalfPiR4, kSE = 3 * kQuarterPiR4, kS = kPiR4;
inline constexpr float kX = -7.0f;

// Elevations falling eastward by 1 per column (and 0.1 per row southward,
// so that no two lower neighbours tie).
inline float EastPlane(int32_t c, int32_t r) { return 100.0f - static_cast<float>(c) - 0.1f * static_cast<float>(r); }

using dem_test::Values;

// A grid on the DEM's geometry holding `values` (row 1 first).
template <class T>
void FillOnDem(TypedGrid<T>& grid, const DEM_type& dem, const std::vector<T>& values,
               bool onDisk = false) {
  CreateGrid(grid, {.gridTemplate = &dem, .initialValue = 0.0f, .onDisk = onDisk});
  ASSERT_EQ(grid.status, 0);
  for (int32_t r = 1; r <= dem.nrows; ++r) {
    for (int32_t c = 1; c <= dem.ncols; ++c) {
      grid_cells::SetCell<T>(grid, c, r, values[static_cast<size_t>((r - 1) * dem.ncols + c - 1)],
                             nullptr, nullptr);
    }
  }
}

// D8 codes of one path through every cell: east along odd rows, west along
// even rows, south at each row's end; the path's last cell has code 0.
inline std::vector<int32_t> SerpentineCodes(int32_t ncols, int32_t nrows) {
  std::vector<int32_t> codes(static_cast<size_t>(ncols) * static_cast<size_t>(nrows));
  for (int32_t r = 1; r <= nrows; ++r) {
    for (int32_t c = 1; c <= ncols; ++c) {
      const bool east = r % 2 == 1;
      const bool rowEnd = east ? c == ncols : c == 1;
      codes[static_cast<size_t>((r - 1) * ncols + c - 1)] = rowEnd ? 7 : (east ? 1 : 5);
    }
  }
  const int32_t lastCol = nrows % 2 == 1 ? ncols : 1;
  codes[static_cast<size_t>((nrows - 1) * ncols + lastCol - 1)] = 0;
  return codes;
}

// The azimuth of each D8 code (radians clockwise from north), -1 for none.
inline float CodeAzimuth(int32_t code) {
  static const float kAzimuth[9] = {-1.0f, 1.5707964f, 0.7853982f, 0.0f, 5.497787f,
                                    4.712389f, 3.926991f, 3.1415927f, 2.3561945f};
  return code >= 1 && code <= 8 ? kAzimuth[code] : -1.0f;
}

// Reference D8 accumulation: each cell with a code adds `weight` (1) to every
// cell down its path that has a code, stopping off the grid or at a cell without one.
inline std::vector<double> ReferenceD8(const std::vector<int32_t>& codes, int32_t ncols,
                                       int32_t nrows) {
  static const int32_t kCol[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
  static const int32_t kRow[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};
  std::vector<double> total(codes.size(), 0.0);
  for (size_t i = 0; i < codes.size(); ++i) total[i] = codes[i] >= 1 ? 1.0 : 0.0;
  for (int32_t r = 1; r <= nrows; ++r) {
    for (int32_t c = 1; c <= ncols; ++c) {
      int32_t cc = c, rr = r;
      int32_t code = codes[static_cast<size_t>((rr - 1) * ncols + cc - 1)];
      if (code < 1) continue;
      for (int64_t steps = 0; steps <= static_cast<int64_t>(codes.size()); ++steps) {
        cc += kCol[code];
        rr += kRow[code];
        if (cc < 1 || cc > ncols || rr < 1 || rr > nrows) break;
        code = codes[static_cast<size_t>((rr - 1) * ncols + cc - 1)];
        if (code < 1) break;
        total[static_cast<size_t>((rr - 1) * ncols + cc - 1)] += 1.0;
      }
    }
  }
  return total;
}

// Reference D-infinity accumulation, cells taken from the highest elevation
// down (flow angles from the elevations send flow only to lower cells).
inline std::vector<double> ReferenceDinf(const std::vector<float>& angle,
                                         const std::vector<float>& elevation, int32_t ncols,
                                         int32_t nrows) {
  // Neighbours E, NE, N, NW, W, SW, S, SE and the azimuth of the step to each.
  static const int32_t kCol[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static const int32_t kRow[8] = {0, -1, -1, -1, 0, 1, 1, 1};
  const double quarter = std::atan(1.0);
  std::vector<double> total(angle.size());
  for (size_t i = 0; i < angle.size(); ++i) total[i] = angle[i] >= 0.0f ? 1.0 : 0.0;
  std::vector<size_t> order(angle.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return elevation[a] > elevation[b]; });
  for (const size_t i : order) {
    if (angle[i] < 0.0f) continue;
    const int32_t c = static_cast<int32_t>(i) % ncols + 1, r = static_cast<int32_t>(i) / ncols + 1;
    for (int32_t k = 0; k < 8; ++k) {
      const double direction = std::fmod((2 - k + 8) % 8 * quarter, 8 * quarter);
      double gap = std::fabs(angle[i] - direction);
      gap = std::min(gap, 8 * quarter - gap);
      if (gap >= quarter) continue;
      const int32_t cc = c + kCol[k], rr = r + kRow[k];
      if (cc < 1 || cc > ncols || rr < 1 || rr > nrows) continue;
      const size_t j = static_cast<size_t>((rr - 1) * ncols + cc - 1);
      if (angle[j] < 0.0f) continue;
      total[j] += (1.0 - gap / quarter) * total[i];
    }
  }
  return total;
}

}  // namespace stormreach::accumulation_test
