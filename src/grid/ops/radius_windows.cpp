#include "grid/ops/radius_windows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/messages.h"
#include "grid/ops/row_band.h"

namespace stormreach {
namespace {

constexpr float kNoDistance = 1.0e30f;

// The window's half-width in cells from its real value (a whole number, or
// NaN): below 0 for an empty window, and no wider than a window over this
// grid can use, since a wider one clips to the same cells. The discs keep
// their real radius.
int32_t WindowHalfWidth(double m, const Grid_header& grid) {
  if (m != m) return -1;
  const double limit = static_cast<double>(std::max(grid.ncols, grid.nrows)) + 1.0;
  return static_cast<int32_t>(std::clamp(m, -1.0, limit));
}

bool SquareCells(Grid_header& grid, const char* message) {
  if (grid.dx == grid.dy) return true;  // false for a NaN side as well
  WriteMessage(message);
  grid.status = -1;
  return false;
}

// One entry per row offset j of the disc i^2 + j^2 <= radius^2: i runs
// -half..half. Row offsets without cells of the disc are left out.
struct DiscRow {
  int32_t j, half;
};
std::vector<DiscRow> DiscRows(int32_t m, double radiusSquared) {
  std::vector<DiscRow> rows;
  for (int32_t j = -m; j <= m; ++j) {
    int32_t half = -1;
    for (int32_t i = 0; i <= m; ++i) {
      if (static_cast<double>(i) * i + static_cast<double>(j) * j <= radiusSquared) half = i;
    }
    if (half >= 0) rows.push_back({j, half});
  }
  return rows;
}

// Runs kernel(rows, row, col) -> value for every cell of `output`, rows[j]
// being the input's band row at offset j (indexed by column, padded by m cells
// of `fill`). Rows are shared among threads when both grids are in memory.
template <class In, class Kernel>
void ComputeRows(const TypedGrid<In>& input, R4Grid_type& output, int32_t m, In fill,
                 const char* source, Kernel kernel) {
  window_pass::WindowPass(input, output, m, fill, 1, output.nrows,
                          window_pass::InMemoryPass(input, output), source, [&] {
                            return [&](const In* const* rows, int32_t row, float* target) {
                              for (int32_t col = 1; col <= output.ncols; ++col) {
                                target[col - 1] = kernel(rows, row, col);
                              }
                            };
                          });
}

bool IsNodata(float v, float nodata) { return v == nodata || v != v; }

// Neighbouring cells computed side by side, each summing its own disc in the
// same order as alone, so the result does not depend on the grouping.
constexpr int kLanes = 16;

// The disc means of cells col .. col + L - 1 into out[0 .. L - 1]. Positions
// beyond the grid's edge hold nodata in the band, so the sums skip them; a
// skipped value adds 0, which leaves a sum that started at +0 unchanged.
template <int L>
void DiscMeans(const std::vector<DiscRow>& disc, const float* const* rows, int32_t col,
               float nodata, float* out) {
  float sum[L] = {}, count[L] = {};
  for (const DiscRow& d : disc) {
    const float* values = rows[d.j] + col;
    for (int32_t i = -d.half; i <= d.half; ++i) {
#pragma omp simd  // lanes are independent sums: vectorising does not reorder any of them
      for (int l = 0; l < L; ++l) {
        const float v = values[i + l];
        const float kept = v != nodata ? v : 0.0f;
        const float counted = v != nodata ? 1.0f : 0.0f;
        sum[l] += kept;
        count[l] += counted;
      }
    }
  }
  // A disc without data (an empty disc, from a negative distance) leaves
  // the cell at nodata.
  for (int l = 0; l < L; ++l) {
    out[l] = IsNodata(rows[0][col + l], nodata) || !(count[l] > 0.0f) ? nodata : sum[l] / count[l];
  }
}

}  // namespace

R4Grid_type maxWindowR4(R4Grid_type& grid, double distance) {
  R4Grid_type result;
  CreateGrid(result, {.gridTemplate = &grid});
  if (result.status != 0) return result;

  const auto side = static_cast<double>(static_cast<float>(std::max(grid.dx, grid.dy)));
  const double discRadius = std::trunc(distance / side) + 1.0;
  const int32_t m = WindowHalfWidth(discRadius, grid);
  const int32_t half = std::max(m, 0);
  const int32_t width = 2 * half + 1;
  std::vector<float> weight(static_cast<size_t>(width) * static_cast<size_t>(width), 0.0f);
  for (int32_t j = -half; j <= half; ++j) {
    for (int32_t i = -half; i <= half; ++i) {
      if (static_cast<double>(i) * i + static_cast<double>(j) * j <= discRadius * discRadius) {
        weight[static_cast<size_t>((j + half) * width + (i + half))] = 1.0f;
      }
    }
  }
  const float nodata = GetNodataR4(grid);
  const int32_t ncols = grid.ncols, nrows = grid.nrows;
  ComputeRows(grid, result, m, nodata, "maxWindowR4 in Grid_Module",
              [&](const float* const* rows, int32_t row, int32_t col) {
    const float centre = rows[0][col];
    if (IsNodata(centre, nodata)) return centre;  // kept as the copy holds it
    float best = -std::numeric_limits<float>::max();
    const int32_t j1 = std::max(-m, 1 - row), j2 = std::min(m, nrows - row);
    const int32_t i1 = std::max(-m, 1 - col), i2 = std::min(m, ncols - col);
    for (int32_t j = j1; j <= j2; ++j) {
      const float* w = &weight[static_cast<size_t>((j + half) * width + half)];
      for (int32_t i = i1; i <= i2; ++i) {
        const float product = rows[j][col + i] * w[i];
        if (product > best) best = product;
      }
    }
    return best;
  });
  result.status = 0;
  return result;
}

void meanWindowR4(R4Grid_type& grid, double distance, R4Grid_type& result) {
  result = R4Grid_type{};
  if (!SquareCells(grid, "meanWindowR4 requires square cells")) return;
  CreateGrid(result, {.gridTemplate = &grid});
  if (result.status != 0) return;

  const double r = distance / grid.cellsize;
  const int32_t m = WindowHalfWidth(std::trunc(r) + 1.0, grid);
  const std::vector<DiscRow> disc = DiscRows(m, r * r);
  const float nodata = GetNodataR4(grid);
  const int32_t ncols = grid.ncols;
  window_pass::WindowPass(grid, result, m, nodata, 1, grid.nrows,
                          window_pass::InMemoryPass(grid, result), "meanWindowR4 in Grid_Module", [&] {
                            return [&](const float* const* rows, int32_t, float* target) {
                              int32_t col = 1;
                              for (; col + kLanes - 1 <= ncols; col += kLanes) {
                                DiscMeans<kLanes>(disc, rows, col, nodata, target + (col - 1));
                              }
                              for (; col <= ncols; ++col) {
                                DiscMeans<1>(disc, rows, col, nodata, target + (col - 1));
                              }
                            };
                          });
  result.status = 0;
}

R4Grid_type distanceTo(I4Grid_type& grid, double distance) {
  R4Grid_type result;
  if (!SquareCells(grid, "distanceTo requires square cells")) return result;
  CreateGrid(result, {.gridTemplate = &grid, .initialValue = kNoDistance});
  if (result.status != 0) return result;

  const double discRadius = std::trunc(distance / grid.cellsize) + 1.0;
  const int32_t m = WindowHalfWidth(discRadius, grid);
  const int32_t half = std::max(m, 0);
  const int32_t width = 2 * half + 1;
  const auto cellsize = static_cast<float>(grid.cellsize);
  std::vector<float> metres(static_cast<size_t>(width) * static_cast<size_t>(width));
  for (int32_t j = -half; j <= half; ++j) {
    for (int32_t i = -half; i <= half; ++i) {
      const float cells =
          static_cast<double>(i) * i + static_cast<double>(j) * j <= discRadius * discRadius
              ? std::sqrt(static_cast<float>(static_cast<int64_t>(i) * i + static_cast<int64_t>(j) * j))
              : kNoDistance;
      metres[static_cast<size_t>((j + half) * width + (i + half))] = cells * cellsize;
    }
  }
  // Each cell takes the least distance from the positive cells whose windows
  // hold it (the distances are symmetric, so the offset's sign does not matter).
  ComputeRows(grid, result, m, int32_t{0}, "distanceTo in Grid_Module",
              [&](const int32_t* const* rows, int32_t, int32_t col) {
    float nearest = kNoDistance;
    if (m < 0) return nearest;
    for (int32_t j = -m; j <= m; ++j) {
      const int32_t* values = rows[j] + col;
      const float* d = &metres[static_cast<size_t>((j + half) * width + half)];
      for (int32_t i = -m; i <= m; ++i) {
        if (values[i] > 0) nearest = std::min(nearest, d[i]);
      }
    }
    return nearest;
  });
  result.status = 0;
  return result;
}

}  // namespace stormreach
