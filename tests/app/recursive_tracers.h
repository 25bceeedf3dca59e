// The tracers written the obvious way: one recursive call per step, every
// value read through the grids' cell accessors at every visit, each cell's
// total in an 8-byte real and a flag per cell for the path the recursion is
// on. The program never calls them (their depth grows with the path length);
// they are the yardstick that the fast tracers are checked against, bit for
// bit, and timed against.
#pragma once

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "app/tracers.h"
#include "dem/contour_dinf.h"
#include "grid/cell_access.h"
#include "grid/cell_update.h"

namespace stormreach::recursive {

// The totals and the path of a run.
struct Run {
  int32_t ncols = 0, nrows = 0;
  std::vector<double> totals;
  std::vector<char> onPath;
  std::set<int64_t> loopCells;  // where a branch came back to its own path
  bool In(int32_t col, int32_t row) const {
    return col >= 1 && col <= ncols && row >= 1 && row <= nrows;
  }
  int64_t At(int32_t col, int32_t row) const {
    return static_cast<int64_t>(row - 1) * ncols + (col - 1);
  }
  void Add(int32_t col, int32_t row, float w) {
    if (In(col, row)) totals[At(col, row)] += w;
  }
  // Whether a branch into (col, row) may go on; records the cell where it may not.
  bool Free(int32_t col, int32_t row) {
    if (!In(col, row) || !onPath[At(col, row)]) return true;
    loopCells.insert(At(col, row));
    return false;
  }
};

inline void StepByTime(TraceGrids& g, const TraceLimits& lim, Run& run, int32_t col, int32_t row,
                       float w, float t) {
  run.Add(col, row, w);
  const float grad = ExtractR4ValueColRow(*g.grad, col, row);
  if (!(grad > 0.0f)) return;
  const float theta = std::atan(grad);
  const float v = std::sin(theta) * lim.conductivity * std::cos(theta);
  const float a = ExtractR4ValueColRow(*g.aspect, col, row);
  if (a < 0.0f) return;  // no flow direction: keeps what reaches it
  run.onPath[run.At(col, row)] = 1;
  for (int32_t k = 1; k <= 8; ++k) {
    const float s = DinfShare(a, k);
    if (!(s > 0.0f)) continue;
    const float dt = lim.stepLength[k - 1] / v;
    const float t2 = t + dt;
    const int32_t c = col + kTraceColStep[k - 1];
    const int32_t r = row + kTraceRowStep[k - 1];
    float w2 = 0.0f;
    if (t2 <= lim.duration) {
      w2 = s * w;
    } else if (t < lim.duration) {
      w2 = s * w * (lim.duration - t) / dt;
    } else {
      continue;
    }
    if (w2 != 0.0f && run.Free(c, r)) StepByTime(g, lim, run, c, r, w2, t2);
  }
  run.onPath[run.At(col, row)] = 0;
}

inline void StepByDistance(TraceGrids& g, const TraceLimits& lim, Run& run, int32_t col,
                           int32_t row, float w, float d, bool& firstCall) {
  if (firstCall) {
    firstCall = false;
  } else {
    run.Add(col, row, w);
  }
  const float a = ExtractR4ValueColRow(*g.aspect, col, row);
  if (a < 0.0f) return;
  run.onPath[run.At(col, row)] = 1;
  for (int32_t k = 1; k <= 8; ++k) {
    const float d2 = d + lim.stepLength[k - 1];
    if (!(d2 <= lim.maxDistance)) continue;
    const float s = DinfShare(a, k);
    const int32_t c = col + kTraceColStep[k - 1];
    const int32_t r = row + kTraceRowStep[k - 1];
    if (s > 0.0f && s * w != 0.0f && run.Free(c, r)) {
      StepByDistance(g, lim, run, c, r, s * w, d2, firstCall);
    }
  }
  run.onPath[run.At(col, row)] = 0;
}

// Every cell with a flow direction starts a trace, rows outer, columns
// inner; the totals start from the output's values and are written back to
// it, rounded to 4 bytes, at the end. Returns the cells where a branch
// stopped, back on its own path.
inline int64_t TraceAllCells(TraceGrids& g, const TraceLimits& lim, TraceMode mode) {
  Run run;
  run.ncols = g.accum->ncols;
  run.nrows = g.accum->nrows;
  run.totals.resize(static_cast<size_t>(run.ncols) * run.nrows);
  run.onPath.assign(run.totals.size(), 0);
  for (int32_t row = 1; row <= run.nrows; ++row) {
    for (int32_t col = 1; col <= run.ncols; ++col) {
      run.totals[run.At(col, row)] = ExtractR4ValueColRow(*g.accum, col, row);
    }
  }
  for (int32_t row = 1; row <= run.nrows; ++row) {
    for (int32_t col = 1; col <= run.ncols; ++col) {
      if (!(ExtractR4ValueColRow(*g.aspect, col, row) >= 0.0f)) continue;
      if (mode == TraceMode::ByTime) {
        StepByTime(g, lim, run, col, row, 1.0f, 0.0f);
      } else {
        bool firstCall = true;
        StepByDistance(g, lim, run, col, row, 1.0f, 0.0f, firstCall);
      }
    }
  }
  for (int32_t row = 1; row <= run.nrows; ++row) {
    for (int32_t col = 1; col <= run.ncols; ++col) {
      SetR4CellColRow(*g.accum, col, row, static_cast<float>(run.totals[run.At(col, row)]));
    }
  }
  return static_cast<int64_t>(run.loopCells.size());
}

}  // namespace stormreach::recursive
