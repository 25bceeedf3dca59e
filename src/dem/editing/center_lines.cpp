// Seeding and tracing of the centre lines (see center_lines.h).
#include <array>
#include <cfloat>
#include <cstdint>

#include "dem/editing/cell_blocks.h"
#include "dem/editing/center_lines.h"
#include "dem/surface_metrics.h"
#include "foundation/messages.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/ops/grid_extremes.h"
#include "grid/window_access.h"

namespace stormreach {

namespace {

constexpr float kNoValue = -9999.0f;
constexpr auto kColStep = ColSteps(kD8Codes);
constexpr auto kRowStep = RowSteps(kD8Codes);

// Rows 1..8 by D8 code. The order of each fan decides ties between candidates
// of equal gradient: straight on first, then the neighbours of the heading,
// then the directions at right angles.
constexpr std::array<std::array<int32_t, 8>, 9> kForwardFan = {{
    {1, 2, 8, 3, 7, 0, 0, 0},
    {2, 1, 3, 4, 8, 0, 0, 0},
    {3, 2, 4, 1, 5, 0, 0, 0},
    {4, 3, 5, 2, 6, 0, 0, 0},
    {5, 4, 6, 3, 7, 0, 0, 0},
    {6, 5, 7, 4, 8, 0, 0, 0},
    {7, 8, 6, 1, 5, 0, 0, 0},
    {8, 1, 7, 6, 2, 0, 0, 0},
    {1, 2, 3, 4, 5, 6, 7, 8},
}};
constexpr std::array<std::array<int32_t, 2>, 8> kPerpendicularPair = {{
    {3, 7}, {4, 8}, {1, 5}, {2, 6}, {3, 7}, {4, 8}, {5, 1}, {2, 6},
}};
// The two diagonals behind a step: the cells beside the path that a trace
// marks so that it does not fold back along itself.
constexpr std::array<std::array<int32_t, 2>, 8> kBackDiagonal = {{
    {4, 6}, {5, 7}, {6, 8}, {1, 7}, {2, 8}, {1, 3}, {2, 4}, {3, 5},
}};

inline int32_t Opposite(int32_t code) { return OppositeCode(kD8Codes, code); }

struct Cell {
  int32_t col = 0;
  int32_t row = 0;
  Cell Moved(int32_t code) const {
    return {col + kColStep[static_cast<size_t>(code - 1)],
            row + kRowStep[static_cast<size_t>(code - 1)]};
  }
};

// 3x3 block positions (0-based, row by row from the north-west corner).
constexpr size_t At(Compass point) { return static_cast<size_t>(WindowPosition(point) - 1); }

void CreateWorkGrid(R4Grid_type& grid, I4Grid_type& like, float initial) {
  CreateGrid(grid, {.gridTemplate = &like, .nodata = kNoValue, .initialValue = initial});
}
void CreateWorkGrid(I4Grid_type& grid, I4Grid_type& like, float initial) {
  CreateGrid(grid, {.gridTemplate = &like, .nodata = kNoValue, .initialValue = initial});
}

// Relative distance 2 on the edge, falling to 1 at the farthest cell, and the
// D8 code of its steepest descent: the way toward the middle of the water.
void DescentDirections(WaterMaskWork& work) {
  R4Grid_type& dist = work.distToEdge;
  work.maxDist = MaxR4(dist);
  work.inverseMaxDist = InverseOrZero(work.maxDist);
  R4Grid_type relDist;
  CreateWorkGrid(relDist, work.mask, kNoValue);
  for (int32_t row = 1; row <= dist.nrows; ++row) {
    for (int32_t col = 1; col <= dist.ncols; ++col) {
      const float d = ExtractR4ValueColRow(dist, col, row);
      if (d >= 0.0f) SetR4CellColRow(relDist, col, row, 2.0f - d * work.inverseMaxDist);
    }
  }
  CreateWorkGrid(work.descentDir, work.mask, kNoValue);
  for (int32_t row = 1; row <= dist.nrows; ++row) {
    for (int32_t col = 1; col <= dist.ncols; ++col) {
      if (ExtractR4ValueColRow(relDist, col, row) > kNoValue) {
        SetI4Cell(work.descentDir, col, row, SteepestDirR4(relDist, col, row));
      }
    }
  }
}

// Gradient of the distance surface wherever its 3x3 block has distances.
void DistanceGradient(WaterMaskWork& work) {
  R4Grid_type& dist = work.distToEdge;
  CreateWorkGrid(work.maskSlope, work.mask, kNoValue);
  if (dist.dx != dist.dy) {
    // The quadratic fit needs square cells; without a gradient no line seeds.
    WriteMessage("Evans3x3 requires square cells");
    return;
  }
  for (int32_t row = 1; row <= dist.nrows; ++row) {
    for (int32_t col = 1; col <= dist.ncols; ++col) {
      if (ExtractR4ValueColRow(dist, col, row) == kNoValue) continue;
      float g = kNoValue;
      Evans3x3(dist, col, row, {.gradient = &g});
      if (g >= 0.0f) SetR4CellColRow(work.maskSlope, col, row, g);
    }
  }
}

// Local minima of the gradient off the edge, never two in one 3x3 block.
void PlaceSeeds(WaterMaskWork& work, float maxGrad) {
  R4Grid_type& dist = work.distToEdge;
  for (int32_t row = 1; row <= dist.nrows; ++row) {
    for (int32_t col = 1; col <= dist.ncols; ++col) {
      const float d = ExtractR4ValueColRow(dist, col, row);
      if (d == kNoValue || d == 0.0f) continue;
      const float g = ExtractR4ValueColRow(work.maskSlope, col, row);
      if (!(g >= 0.0f && g <= maxGrad)) continue;
      bool lowest = true;
      for (float v : Block3x3(work.maskSlope, col, row)) {
        if (v >= 0.0f && v < g) lowest = false;
      }
      if (!lowest) continue;
      bool seeded = false;
      for (int32_t v : Block3x3(work.centerLine, col, row)) {
        if (v > 0) seeded = true;
      }
      if (!seeded) SetI4Cell(work.centerLine, col, row, 1);
    }
  }
}

// For a line cell with two line neighbours: whether those two touch each
// other (the cell is then the end of a line that turns a corner).
bool NeighboursTouch(const std::array<int32_t, 9>& b) {
  auto on = [&b](Compass p) { return b[At(p)] == 1; };
  if (on(Compass::East)) return on(Compass::SouthEast) || on(Compass::NorthEast);
  if (on(Compass::North)) return on(Compass::NorthEast) || on(Compass::NorthWest);
  if (on(Compass::West)) return on(Compass::NorthWest) || on(Compass::SouthWest);
  if (on(Compass::South)) return on(Compass::SouthWest) || on(Compass::SouthEast);
  return false;
}

int32_t CenterStep(WaterMaskWork& work, Cell p, int32_t fan, int32_t traceId) {
  const auto& candidates = kForwardFan[static_cast<size_t>(fan - 1)];
  const size_t count = fan == kAllDirectionsFan ? 8 : 5;
  const int32_t descent = ExtractI4ValueColRow(work.descentDir, p.col, p.row);
  double best = DBL_MAX;
  int32_t result = 0;
  for (size_t i = 0; i < count; ++i) {
    const int32_t h = candidates[i];
    const Cell q = p.Moved(h);
    if (ExtractR4ValueColRow(work.distToEdge, q.col, q.row) == kNoValue) return 0;
    const float slope = ExtractR4ValueColRow(work.maskSlope, q.col, q.row);
    if (slope < 0.0f) continue;
    const int32_t line = ExtractI4ValueColRow(work.centerLine, q.col, q.row);
    if (line == 1) return 0;
    if (line > 1) continue;
    if (line < 1 && line == -traceId) continue;
    if (static_cast<double>(slope) >= best) continue;
    const auto& across = kPerpendicularPair[static_cast<size_t>(h - 1)];
    if (descent >= 1 && (descent == across[0] || descent == across[1])) continue;
    best = slope;
    result = h;
  }
  return result;
}

// Marks the two cells diagonally behind a step in direction d into p.
void MarkBeside(WaterMaskWork& work, Cell p, int32_t d, int32_t traceId) {
  for (int32_t code : kBackDiagonal[static_cast<size_t>(d - 1)]) {
    const Cell q = p.Moved(code);
    if (!IsInGrid(work.centerLine, q.col, q.row)) continue;
    if (ExtractI4ValueColRow(work.centerLine, q.col, q.row) != 1) {
      SetI4Cell(work.centerLine, q.col, q.row, -traceId);
    }
  }
}

// Starts a trace at a seed or at the end of a line, and walks it.
void TraceFrom(WaterMaskWork& work, Cell cell, int32_t& traceId) {
  const auto block = Block3x3(work.centerLine, cell.col, cell.row);
  int32_t s = 0;
  for (int32_t v : block) {
    if (v > 0) s += v;
  }
  if (s >= 4) return;  // inside a line
  ++traceId;
  if (s == 3 && !NeighboursTouch(block)) return;

  Cell p = cell;
  int32_t d = 0;
  int32_t back = 0;
  int32_t steps = 0;
  bool secondPassLeft = false;
  if (s == 1) {  // a lone seed: walk away from it both ways in turn
    const int32_t h = FirstCenterStep(work, cell.col, cell.row, traceId);
    if (h == 0) return;
    p = cell.Moved(h);
    d = h;
    back = Opposite(h);
    secondPassLeft = true;
  } else {  // the end of a line: walk on away from the line
    for (int32_t k = 1; k <= 8; ++k) {
      if (block[At(ToCompass(kD8Codes, k))] == 1) {
        d = Opposite(k);
        break;
      }
    }
    steps = 1;
  }
  while (true) {
    ++steps;
    SetI4Cell(work.centerLine, p.col, p.row, 1);
    if (steps >= 2) MarkBeside(work, p, d, traceId);
    int32_t h = NextCenterStep(work, p.col, p.row, d, traceId);
    if (h != 0) {
      d = h;
      p = p.Moved(h);
      continue;
    }
    if (!secondPassLeft) return;
    secondPassLeft = false;
    h = NextCenterStep(work, cell.col, cell.row, back, traceId);
    if (h == 0) return;
    d = h;
    p = cell.Moved(h);
  }
}

void TraceLines(WaterMaskWork& work) {
  int32_t traceId = 0;
  I4Grid_type& line = work.centerLine;
  for (int32_t row = 1; row <= line.nrows; ++row) {
    for (int32_t col = 1; col <= line.ncols; ++col) {
      if (ExtractI4ValueColRow(line, col, row) == 1) TraceFrom(work, {col, row}, traceId);
    }
  }
}

}  // namespace

int32_t NextCenterStep(WaterMaskWork& work, int32_t col, int32_t row, int32_t fan,
                       int32_t traceId) {
  return CenterStep(work, {col, row}, fan, traceId);
}

int32_t FirstCenterStep(WaterMaskWork& work, int32_t col, int32_t row, int32_t traceId) {
  return CenterStep(work, {col, row}, kAllDirectionsFan, traceId);
}

void SeedAndTraceCenterLines(WaterMaskWork& work, float maxGrad) {
  DescentDirections(work);
  DistanceGradient(work);
  CreateWorkGrid(work.centerLine, work.mask, 0.0f);
  WriteIntermediateRaster(work, work.maskSlope, "waterMaskSlope");
  PlaceSeeds(work, maxGrad);
  TraceLines(work);
  DestroyGrid(work.maskSlope);
}

}  // namespace stormreach
