/*
 * Sorts water cells into ordinary water and centre line by their distance to the edge. BuildMask
 * runs the stages on one shared WaterMaskWork: the mask is reduced to -1 and 0, edge cells are
 * flagged 1 while distances are spread around them, centre lines are traced and repaired, and the
 * final classes overwrite the flags. Distances are stamped outward from each edge cell using one
 * precomputed matrix, so the work grows with the number of edge cells times the window's area.
 */
#include "dem/editing/water_mask_classes.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <new>
#include <stdexcept>

#include "dem/editing/cell_blocks.h"
#include "dem/editing/center_lines.h"
#include "dem/editing/check_raster.h"
#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/io/flt_write.h"
#include "grid/window_access.h"

namespace stormreach {

namespace {

constexpr const char* kBuildMaskSource = "BuildMask in DEM_Module";
// Negative, so it cannot be mistaken for a measured distance; dry cells and water beyond the reach
// both carry it.
constexpr float kNoDistance = -9999.0f;

// Element (dc, dr) of a distance matrix of half-size `half`.
inline size_t MatrixElement(int32_t dc, int32_t dr, int32_t half) {
  const auto width = static_cast<size_t>(2 * half + 1);
  return static_cast<size_t>(dr + half) * width + static_cast<size_t>(dc + half);
}

// Reduces the mask to -1 for water not yet flagged and 0 for dry: 7 becomes -1, and -3 becomes 0.
// Using -1 leaves 1 free to mark edge cells.
void BinarizeMask(I4Grid_type& mask) {
  for (int32_t row = 1; row <= mask.nrows; ++row) {
    for (int32_t col = 1; col <= mask.ncols; ++col) {
      SetI4Cell(mask, col, row, ExtractI4ValueColRow(mask, col, row) >= 1 ? -1 : 0);
    }
  }
}

// Relies on dry cells being exactly 0. Both -1 and 1 count as water, so edge cells flagged earlier
// in the scan do not make their neighbours look like edges.
bool TouchesDryCell(I4Grid_type& mask, int32_t col, int32_t row) {
  const auto block = Block3x3(mask, col, row);
  return std::find(block.begin(), block.end(), 0) != block.end();
}

// Lowers the distances of the water cells within `half` cells of the edge cell
// (col, row) to their distance from it.
void LowerDistancesAround(WaterMaskWork& work, const std::vector<float>& matrix, int32_t half,
                          int32_t col, int32_t row) {
  I4Grid_type& mask = work.mask;
  R4Grid_type& dist = work.distToEdge;
  const int32_t c1 = std::max(1, col - half), c2 = std::min(mask.ncols, col + half);
  const int32_t r1 = std::max(1, row - half), r2 = std::min(mask.nrows, row + half);
  const int32_t width = c2 - c1 + 1;
  // With both grids in memory the rows are updated in place through pointers. The path below gives
  // the same result through window copies, which also serve grids on disk.
  if (!mask.onDisk && !dist.onDisk && mask.hasValues() && dist.hasValues()) [[likely]] {
    for (int32_t r = r1; r <= r2; ++r) {
      // Starts at the clipped window's first column: for col = 3 and half = 5, c1 is 1 and the row
      // begins at offset -2.
      const float* reach = &matrix[MatrixElement(c1 - col, r - row, half)];
      const int32_t* water = &mask.cell(c1, r);
      float* d = &dist.cell(c1, r);
      for (int32_t i = 0; i < width; ++i) {
        // Keeping the smaller value makes the result independent of the order in which edge cells
        // are visited. Dry cells are left alone and so keep their initial value.
        if (water[i] != 0 && d[i] > reach[i]) d[i] = reach[i];
      }
    }
    return;
  }
  std::vector<float> d = ExtractR4Window(dist, c1, c2, r1, r2);
  const std::vector<int32_t> water = ExtractI4Window(mask, c1, c2, r1, r2);
  for (int32_t r = r1; r <= r2; ++r) {
    const float* reach = &matrix[MatrixElement(c1 - col, r - row, half)];
    const size_t at = static_cast<size_t>(r - r1) * static_cast<size_t>(width);
    for (int32_t i = 0; i < width; ++i) {
      const size_t e = at + static_cast<size_t>(i);
      if (water[e] != 0 && d[e] > reach[i]) d[e] = reach[i];
    }
  }
  setWindowR4(dist, c1, c2, r1, r2, d);
}

// Final classes: 2 on centre-line cells (with the initiation code), 1 on the
// other water cells.
void ReclassifyMask(WaterMaskWork& work, bool noInitiation, bool forceInitiation,
                    float minWidth) {
  WriteMessage("Reclassifiying mask pixel values");
  const int8_t code = noInitiation ? int8_t{-1} : (forceInitiation ? int8_t{3} : int8_t{0});
  // Stays null when there is no code to write or no grid to hold it, so the loop needs a single
  // test.
  I1Grid_type* initMask = code != 0 && work.initMask && hasDataI1(*work.initMask)
                              ? work.initMask
                              : nullptr;
  I4Grid_type& mask = work.mask;
  for (int32_t row = 1; row <= mask.nrows; ++row) {
    for (int32_t col = 1; col <= mask.ncols; ++col) {
      if (ExtractI4ValueColRow(mask, col, row) == 0) continue;
      bool onLine = ExtractI4ValueColRow(work.centerLine, col, row) >= 1;
      if (onLine && minWidth > 0.0f) {
        // With minWidth 10, a centre-line cell 8 from the edge becomes ordinary water and gets no
        // initiation code.
        onLine = ExtractR4ValueColRow(work.distToEdge, col, row) >= minWidth;
      }
      // Other cells are not reset, so codes from earlier calls remain.
      if (onLine && initMask) SetI1CellColRow(*initMask, col, row, code);
      SetI4Cell(mask, col, row, onLine ? 2 : 1);
    }
  }
}

std::string IntermediateRasterName(const WaterMaskWork& work, const std::string& base) {
  if (work.rasterDem == nullptr) return "";
  return CheckRasterName(*work.rasterDem, base, std::span<const std::string>(&work.maskFile, 1));
}

}  // namespace

// Zero, negative and NaN input give 0, which avoids a division by zero when no positive distance
// exists.
float InverseOrZero(float value) { return value > 0.0f ? 1.0f / value : 0.0f; }

// Converts the radius to whole cells, rounding down: 25 on 10-unit cells gives 2. The larger grid
// dimension is the cap, since a wider window could reach no further cell, and testing it first
// keeps the cast in range.
int32_t ReachInCells(float radius, double cellsize, int32_t ncols, int32_t nrows) {
  const double cells = static_cast<double>(radius) / cellsize;
  const int32_t widest = std::max(ncols, nrows);
  if (!(cells > 0.0)) return 0;  // also NaN
  if (cells >= widest) return widest;
  return static_cast<int32_t>(cells);
}

std::vector<float> DistanceMatrix(int32_t R, double cellsize) {
  // One ring more than the reach, so R = 2 gives a 7 by 7 matrix whose corner, with 10-unit cells,
  // is sqrt(18) * 10 = 42.4.
  const int32_t half = R + 1;
  const size_t width = static_cast<size_t>(2 * half + 1);
  std::vector<float> matrix(width * width);
  float* const out = matrix.data();
  // Each row offset writes its own four mirrored elements: no two threads
  // share an element, and the values do not depend on who computes them.
#pragma omp parallel for schedule(static)
  for (int32_t i = 0; i <= half; ++i) {
    for (int32_t k = 0; k <= half; ++k) {
      // Squared in 64 bits, because the square of a large offset would overflow int32_t.
      const float v = std::sqrt(static_cast<float>(static_cast<int64_t>(i) * i) +
                                static_cast<float>(static_cast<int64_t>(k) * k));
      // When i or k is 0 some of the four targets coincide; the same thread then writes the same
      // value again.
      out[MatrixElement(k, i, half)] = v;
      out[MatrixElement(-k, i, half)] = v;
      out[MatrixElement(k, -i, half)] = v;
      out[MatrixElement(-k, -i, half)] = v;
    }
  }
  const auto scale = static_cast<float>(cellsize);
  for (float& v : matrix) v *= scale;
  return matrix;
}

void DistancesToEdge(WaterMaskWork& work, int32_t R) {
  const int32_t half = R + 1;
  std::vector<float> matrix;
  // The matrix grows with the square of the reach. Running out of memory and exceeding the
  // vector's maximum size raise different exceptions, and both end the run with the same report.
  try {
    matrix = DistanceMatrix(R, work.distToEdge.cellsize);
  } catch (const std::bad_alloc&) {
    StopWithReport({.code = 200, .calledFrom = kBuildMaskSource, .objectName = "distMatrix",
                    .abort = true});
  } catch (const std::length_error&) {
    StopWithReport({.code = 200, .calledFrom = kBuildMaskSource, .objectName = "distMatrix",
                    .abort = true});
  }
  const float maxD = matrix.front();  // a corner: the farthest cell of the window

  WriteMessage("Flagging edges");
  I4Grid_type& mask = work.mask;
  for (int32_t row = 1; row <= mask.nrows; ++row) {
    for (int32_t col = 1; col <= mask.ncols; ++col) {
      if (ExtractI4ValueColRow(mask, col, row) != -1 || !TouchesDryCell(mask, col, row)) continue;
      SetI4Cell(mask, col, row, 1);
      // The matrix centre is 0, so the edge cell itself receives distance 0.
      LowerDistancesAround(work, matrix, half, col, row);
    }
  }
  R4Grid_type& dist = work.distToEdge;
  for (int32_t row = 1; row <= dist.nrows; ++row) {
    for (int32_t col = 1; col <= dist.ncols; ++col) {
      // Catches cells no window lowered, which still hold the caller's large initial value, and
      // cells reached only at a window's corner. With R = 2 and 10-unit cells, offset (3, 2) keeps
      // 36.1 while (3, 3) at 42.4 is marked.
      if (ExtractR4ValueColRow(dist, col, row) >= maxD) SetR4CellColRow(dist, col, row, kNoDistance);
    }
  }
}

void WriteIntermediateRaster(const WaterMaskWork& work, R4Grid_type& grid,
                             const std::string& base) {
  const std::string name = IntermediateRasterName(work, base);
  if (!name.empty()) WritefltR4(grid, name);
}

void WriteIntermediateRaster(const WaterMaskWork& work, I4Grid_type& grid,
                             const std::string& base) {
  const std::string name = IntermediateRasterName(work, base);
  if (!name.empty()) WritefltI4(grid, name);
}

void BuildMask(WaterMaskWork& work, float radius, float maxGrad, bool noInitiation,
               bool forceInitiation, float minWidth) {
  BinarizeMask(work.mask);
  // Needs the -1 and 0 values from BinarizeMask, and must finish before the centre lines are
  // seeded and the minWidth test reads the distances.
  DistancesToEdge(work, ReachInCells(radius, work.mask.cellsize, work.mask.ncols,
                                     work.mask.nrows));
  WriteIntermediateRaster(work, work.distToEdge, "waterMaskDistToEdge");
  SeedAndTraceCenterLines(work, maxGrad);
  RepairCenterLines(work);
  ReclassifyMask(work, noInitiation, forceInitiation, minWidth);
  // Released only after ReclassifyMask, the last step here that reads the centre lines.
  DestroyGrid(work.centerLine);
  WriteIntermediateRaster(work, work.mask, "watermaskval");
}

}  // namespace stormreach
