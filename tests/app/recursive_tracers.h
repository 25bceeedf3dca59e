// The tracers written the obvious way: one recursive call per step, every
// value read through the grids' cell accessors at every visit. The program
// never calls them (their depth grows with the path length); they are the
// yardstick that the fast tracers are checked against, bit for bit, and timed
// against.
#pragma once

#include <cmath>
#include <cstdint>

#include "app/tracers.h"
#include "dem/contour_dinf.h"
#include "grid/cell_access.h"
#include "grid/cell_update.h"

namespace stormreach::recursive {

inline void StepByTime(TraceGrids& g, const TraceLimits& lim, int32_t col, int32_t row,
                                 float w, float t) {
  AddR4(*g.accum, col, row, w);
  const float grad = ExtractR4ValueColRow(*g.grad, col, row);
  if (!(grad > 0.0f)) return;
  const float theta = std::atan(grad);
  const float v = std::sin(theta) * lim.conductivity * std::cos(theta);
  const float a = ExtractR4ValueColRow(*g.aspect, col, row);
  if (a < 0.0f) return;  // no flow direction: keeps what reaches it
  for (int32_t k = 1; k <= 8; ++k) {
    const float s = DinfShare(a, k);
    if (!(s > 0.0f)) continue;
    const float dt = lim.stepLength[k - 1] / v;
    const float t2 = t + dt;
    const int32_t c = col + kTraceColStep[k - 1];
    const int32_t r = row + kTraceRowStep[k - 1];
    if (t2 <= lim.duration) {
      StepByTime(g, lim, c, r, s * w, t2);
    } else if (t < lim.duration) {
      StepByTime(g, lim, c, r, s * w * (lim.duration - t) / dt, t2);
    }
  }
}

inline void StepByDistance(TraceGrids& g, const TraceLimits& lim, int32_t col,
                                     int32_t row, float w, float d, bool& firstCall) {
  if (firstCall) {
    firstCall = false;
  } else {
    AddR4(*g.accum, col, row, w);
  }
  const float a = ExtractR4ValueColRow(*g.aspect, col, row);
  if (a < 0.0f) return;
  for (int32_t k = 1; k <= 8; ++k) {
    const float d2 = d + lim.stepLength[k - 1];
    if (!(d2 <= lim.maxDistance)) continue;
    const float s = DinfShare(a, k);
    if (s > 0.0f) {
      StepByDistance(g, lim, col + kTraceColStep[k - 1], row + kTraceRowStep[k - 1],
                               s * w, d2, firstCall);
    }
  }
}

// Every cell with a flow direction starts a trace, rows outer, columns inner.
inline void TraceAllCells(TraceGrids& g, const TraceLimits& lim, TraceMode mode) {
  for (int32_t row = 1; row <= g.accum->nrows; ++row) {
    for (int32_t col = 1; col <= g.accum->ncols; ++col) {
      if (!(ExtractR4ValueColRow(*g.aspect, col, row) >= 0.0f)) continue;
      if (mode == TraceMode::ByTime) {
        StepByTime(g, lim, col, row, 1.0f, 0.0f);
      } else {
        bool firstCall = true;
        StepByDistance(g, lim, col, row, 1.0f, 0.0f, firstCall);
      }
    }
  }
}

}  // namespace stormreach::recursive
