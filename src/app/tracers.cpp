#include "app/tracers.h"

#include <cmath>
#include <new>

#include "dem/contour_dinf.h"
#include "grid/cell_access.h"
#include "grid/cell_update.h"
#include "grid/row_access.h"

namespace stormreach {

std::array<float, kTraceDirections> TraceStepLengths(double cellsize) {
  const float cardinal = static_cast<float>(cellsize);
  const float diagonal = cardinal * kDiagonalFactor;
  std::array<float, kTraceDirections> lengths{};
  for (int32_t k = 0; k < kTraceDirections; ++k) lengths[k] = (k % 2 == 0) ? cardinal : diagonal;
  return lengths;
}

float HorizontalSpeed(float gradient, float conductivity) {
  const float theta = std::atan(gradient);
  return std::sin(theta) * conductivity * std::cos(theta);
}

// ---- accessor tracers -----------------------------------------------------
//
// An explicit stack replaces the recursion: a cell's receivers are pushed in
// reverse direction order, so the first direction's whole sub-trace is popped
// and finished before the second is looked at. Additions happen on entry, in
// exactly the order the recursive form makes them.

namespace {

struct AccessorFrame {
  int32_t col;
  int32_t row;
  float weight;
  float travelled;
};

float DirectionShare(float aspect, int32_t k) { return DinfShare(aspect, k); }

// Whether an entered cell passes weight on; also the time mode's speed.
bool ReadPassingCell(TraceGrids& grids, const TraceLimits& limits, TraceMode mode, int32_t col,
                     int32_t row, float& aspect, float& speed) {
  if (!IsInGrid(*grids.accum, col, row)) return false;
  if (mode == TraceMode::ByTime) {
    const float g = ExtractR4ValueColRow(*grids.grad, col, row);
    if (!(g > 0.0f) || g == GetNodataR4(*grids.grad)) return false;
    speed = HorizontalSpeed(g, limits.conductivity);
  }
  aspect = ExtractR4ValueColRow(*grids.aspect, col, row);
  return HasFlowDirection(aspect, GetNodataR4(*grids.aspect));
}

int64_t RunAccessorTrace(TraceGrids& grids, const TraceLimits& limits, TraceMode mode,
                         AccessorFrame first, bool& firstCall) {
  std::vector<AccessorFrame> stack;
  stack.push_back(first);
  int64_t steps = 0;
  while (!stack.empty()) {
    const AccessorFrame f = stack.back();
    stack.pop_back();
    ++steps;
    if (mode == TraceMode::ByDistance && firstCall) {
      firstCall = false;
    } else {
      AddR4(*grids.accum, f.col, f.row, f.weight);
    }
    float aspect = 0.0f;
    float speed = 0.0f;
    if (!ReadPassingCell(grids, limits, mode, f.col, f.row, aspect, speed)) continue;

    // Receivers in direction order, then pushed back to front.
    AccessorFrame next[kTraceDirections];
    int32_t count = 0;
    for (int32_t k = 1; k <= kTraceDirections; ++k) {
      const int32_t c = f.col + kTraceColStep[k - 1];
      const int32_t r = f.row + kTraceRowStep[k - 1];
      const float step = limits.stepLength[k - 1];
      if (mode == TraceMode::ByTime) {
        const float s = DirectionShare(aspect, k);
        if (!(s > 0.0f)) continue;
        const float dt = step / speed;
        const float arrival = f.travelled + dt;
        if (arrival <= limits.duration) {
          next[count++] = {c, r, s * f.weight, arrival};
        } else if (f.travelled < limits.duration) {
          next[count++] = {c, r, s * f.weight * (limits.duration - f.travelled) / dt, arrival};
        }
      } else {
        const float arrival = f.travelled + step;
        if (!(arrival <= limits.maxDistance)) continue;
        const float s = DirectionShare(aspect, k);
        if (s > 0.0f) next[count++] = {c, r, s * f.weight, arrival};
      }
    }
    while (count > 0) stack.push_back(next[--count]);
  }
  return steps;
}

}  // namespace

void AccumulateFromCellByTime(TraceGrids& grids, const TraceLimits& limits, int32_t col,
                              int32_t row, float weight, float /*time*/) {
  TraceDownslopeByTime(grids, limits, col, row, weight, 0.0f);
}

void TraceDownslopeByTime(TraceGrids& grids, const TraceLimits& limits, int32_t col, int32_t row,
                          float weight, float time) {
  bool unused = false;
  RunAccessorTrace(grids, limits, TraceMode::ByTime, {col, row, weight, time}, unused);
}

void AccumulateFromCellByDistance(TraceGrids& grids, const TraceLimits& limits, int32_t col,
                                  int32_t row, float weight, float /*distance*/, bool& firstCall) {
  TraceDownslopeByDistance(grids, limits, col, row, weight, 0.0f, firstCall);
}

void TraceDownslopeByDistance(TraceGrids& grids, const TraceLimits& limits, int32_t col,
                              int32_t row, float weight, float distance, bool& firstCall) {
  RunAccessorTrace(grids, limits, TraceMode::ByDistance, {col, row, weight, distance}, firstCall);
}

int64_t TraceAllCellsByAccessors(TraceGrids& grids, const TraceLimits& limits, TraceMode mode) {
  int64_t steps = 0;
  const float aspectNodata = GetNodataR4(*grids.aspect);
  for (int32_t row = 1; row <= grids.accum->nrows; ++row) {
    for (int32_t col = 1; col <= grids.accum->ncols; ++col) {
      if (!HasFlowDirection(ExtractR4ValueColRow(*grids.aspect, col, row), aspectNodata)) continue;
      bool firstCall = (mode == TraceMode::ByDistance);
      steps += RunAccessorTrace(grids, limits, mode, {col, row, 1.0f, 0.0f}, firstCall);
    }
  }
  return steps;
}

// ---- route table ----------------------------------------------------------

bool RouteTable::Build(TraceMode mode, const TraceLimits& limits, int32_t ncols, int32_t nrows,
                       const RowReader& aspectRows, float aspectNodata, const RowReader& gradRows,
                       float gradNodata) {
  routes_.clear();
  mode_ = mode;
  limits_ = limits;
  ncols_ = ncols;
  nrows_ = nrows;
  for (int32_t k = 0; k < kTraceDirections; ++k) {
    offset_[k] = static_cast<int64_t>(kTraceRowStep[k]) * ncols + kTraceColStep[k];
  }
  const ShareFunction share = share_ ? share_ : &DirectionShare;
  const bool byTime = (mode == TraceMode::ByTime);
  try {
    routes_.resize(static_cast<size_t>(ncols) * static_cast<size_t>(nrows));
    std::vector<float> aspect(static_cast<size_t>(ncols));
    std::vector<float> grad(byTime ? static_cast<size_t>(ncols) : 0);
    for (int32_t row = 1; row <= nrows; ++row) {
      aspectRows(row, aspect);
      if (byTime) gradRows(row, grad);
      for (int32_t col = 1; col <= ncols; ++col) {
        CellRoute& route = routes_[static_cast<size_t>(row - 1) * ncols + (col - 1)];
        const float a = aspect[col - 1];
        if (!HasFlowDirection(a, aspectNodata)) continue;
        route.start = 1;
        float speed = 0.0f;
        if (byTime) {
          const float g = grad[col - 1];
          if (!(g > 0.0f) || g == gradNodata) continue;
          speed = HorizontalSpeed(g, limits.conductivity);
          // No speed, no travel: every step would take forever and deliver
          // nothing (and a negative speed would make travel times run backward).
          if (!(speed > 0.0f)) continue;
        }
        for (int32_t k = 1; k <= kTraceDirections; ++k) {
          const int32_t c = col + kTraceColStep[k - 1];
          const int32_t r = row + kTraceRowStep[k - 1];
          if (c < 1 || c > ncols || r < 1 || r > nrows) continue;  // weight leaves the grid
          const float s = share(a, k);
          if (!(s > 0.0f)) continue;
          if (route.count == 2) {
            routes_.clear();
            return false;
          }
          const float step = limits.stepLength[k - 1];
          route.share[route.count] = s;
          route.length[route.count] = byTime ? step / speed : step;
          route.direction[route.count] = static_cast<int8_t>(k - 1);
          ++route.count;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    routes_.clear();
    routes_.shrink_to_fit();
    return false;
  }
  return true;
}

int64_t RouteTable::TraceAll(std::span<float> accum) const {
  std::vector<Frame> stack;
  stack.reserve(1024);
  int64_t steps = 0;
  const int64_t cells = static_cast<int64_t>(routes_.size());
  for (int64_t cell = 0; cell < cells; ++cell) {
    if (!routes_[static_cast<size_t>(cell)].start) continue;
    steps += (mode_ == TraceMode::ByTime) ? TraceByTime(cell, accum.data(), stack)
                                          : TraceByDistance(cell, accum.data(), stack);
  }
  return steps;
}

int64_t RouteTable::TraceFrom(int64_t cell, std::span<float> accum) const {
  std::vector<Frame> stack;
  return (mode_ == TraceMode::ByTime) ? TraceByTime(cell, accum.data(), stack)
                                      : TraceByDistance(cell, accum.data(), stack);
}

// The hot loops. The first receiver is followed at once (no push and pop);
// the second waits on the stack until the first one's sub-trace is done.
// A path whose weight is exactly 0 would add +0 everywhere it goes, which
// changes no value, so it is not followed.

int64_t RouteTable::TraceByTime(int64_t startCell, float* accum, std::vector<Frame>& stack) const {
  const float duration = limits_.duration;
  const CellRoute* routes = routes_.data();
  int64_t steps = 0;
  stack.clear();
  Frame f{startCell, 1.0f, 0.0f};
  for (;;) {
    ++steps;
    accum[f.cell] += f.weight;
    const CellRoute& route = routes[f.cell];
    // Past the duration every further step arrives later still: nothing moves.
    if (route.count != 0 && f.travelled <= duration) {
      Frame next[2];
      int32_t n = 0;
      for (int32_t j = 0; j < route.count; ++j) {
        const float dt = route.length[j];
        const float arrival = f.travelled + dt;
        float w;
        if (arrival <= duration) {
          w = route.share[j] * f.weight;
        } else if (f.travelled < duration) {
          w = route.share[j] * f.weight * (duration - f.travelled) / dt;
        } else {
          continue;
        }
        if (w == 0.0f) continue;
        next[n++] = {f.cell + offset_[route.direction[j]], w, arrival};
      }
      if (n == 2) stack.push_back(next[1]);
      if (n > 0) {
        f = next[0];
        continue;
      }
    }
    if (stack.empty()) break;
    f = stack.back();
    stack.pop_back();
  }
  return steps;
}

int64_t RouteTable::TraceByDistance(int64_t startCell, float* accum,
                                    std::vector<Frame>& stack) const {
  const float maxDistance = limits_.maxDistance;
  const CellRoute* routes = routes_.data();
  int64_t steps = 0;
  stack.clear();
  Frame f{startCell, 1.0f, 0.0f};
  bool entering = false;  // the start cell does not count its own weight
  for (;;) {
    ++steps;
    if (entering) accum[f.cell] += f.weight;
    entering = true;
    const CellRoute& route = routes[f.cell];
    Frame next[2];
    int32_t n = 0;
    for (int32_t j = 0; j < route.count; ++j) {
      const float arrival = f.travelled + route.length[j];
      if (!(arrival <= maxDistance)) continue;
      const float w = route.share[j] * f.weight;
      if (w == 0.0f) continue;
      next[n++] = {f.cell + offset_[route.direction[j]], w, arrival};
    }
    if (n == 2) stack.push_back(next[1]);
    if (n > 0) {
      f = next[0];
      continue;
    }
    if (stack.empty()) break;
    f = stack.back();
    stack.pop_back();
  }
  return steps;
}

}  // namespace stormreach

namespace stormreach {
namespace {

// Reads one row of a grid in whatever storage it lives.
RowReader RowsOf(R4Grid_type& grid) {
  return [&grid](int32_t row, std::span<float> values) {
    ExtractRowInto<float>(grid, row, values, GetNodataR4(grid));
  };
}

// The grid's cells as one flat span (row 1 first), when it holds them in
// memory without padding; empty otherwise.
std::span<float> FlatCells(R4Grid_type& grid) {
  if (grid.onDisk || !grid.hasValues() || grid.padCells() != 0 || grid.rowStride() != grid.ncols) {
    return {};
  }
  const size_t count = static_cast<size_t>(grid.ncols) * static_cast<size_t>(grid.nrows);
  return {grid.data() + grid.index(1, 1), count};
}

}  // namespace

int64_t TraceAllCells(TraceGrids& grids, const TraceLimits& limits, TraceMode mode) {
  const std::span<float> cells = FlatCells(*grids.accum);
  if (!cells.empty()) {
    const bool byTime = (mode == TraceMode::ByTime);
    RouteTable routes;
    if (routes.Build(mode, limits, grids.accum->ncols, grids.accum->nrows, RowsOf(*grids.aspect),
                     GetNodataR4(*grids.aspect), byTime ? RowsOf(*grids.grad) : RowReader(),
                     byTime ? GetNodataR4(*grids.grad) : 0.0f)) {
      return routes.TraceAll(cells);
    }
  }
  return TraceAllCellsByAccessors(grids, limits, mode);
}

}  // namespace stormreach
