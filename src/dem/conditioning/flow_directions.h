// D-infinity flow angles of single cells of a DEM being conditioned.
//
// Angles are radians clockwise from north (grid up), 0 to 2 pi; -9999 means
// no direction. Elevations are compared by magnitude, because during
// conditioning a negated elevation marks a cell still waiting for its
// direction; a raw value equal to the grid's nodata is missing, and so is
// every neighbour off the grid. Slopes are drops per cell width (cells are
// square), in 4-byte arithmetic throughout so results repeat bit for bit.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "dem/dem_type.h"
#include "grid/directions.h"

namespace stormreach {

inline constexpr float kNoFlowAngle = -9999.0f;

// The share of its flow that the neighbour in D8 direction `code` (1..8, as
// seen from the cell) sends back into the cell when it flows at angle `a`
// (>= 0): 1 when it points straight back, falling linearly to 0 at an eighth
// of a turn either side; shares below 1e-6 count as 0 and above 0.999999 as 1.
float ReturnShare(int32_t code, float a);

// The facet angle of the centre of a 3x3 window of raw elevations (positions
// 1..9 row by row from the north-west, index position - 1; cells off the grid
// hold `nodata`). The steepest descending facet wins, the first of equally
// steep ones. A missing edge neighbour (north, east, south, west first) takes
// the flow at once, off the grid; otherwise a missing corner neighbour does
// (the last of NE, SE, SW, NW), even over a descending facet. `refuse(angle)`
// may veto a candidate facet's angle before it is taken (nullptr: no veto).
// kNoFlowAngle when nothing descends or the centre itself is missing.
template <typename Refuse>
float FacetFlowAngle(const std::array<float, 9>& window, float nodata, Refuse refuse);

// `angle1`: the facet angle of cell (col, row) of `dem.elev`. With existing
// directions in force (`FlowRunSettings().useExistingFlowDirections`) a facet
// pointing into a neighbour whose direction in `dem.aspect` sends half or more
// of its flow back is refused. A cell left without a descent is reported
// (" Undefined flow direction") and sets the DEM's status to -1.
float angle1(DEM_type& dem, int32_t col, int32_t row);

// `Flow`: gives every marked cell of a drained DEM (negated elevation, aspect
// below 0) a flow angle in `dem.aspect` and its positive elevation back,
// scanning rows from the top and columns from the west. A cell with a lower
// neighbour (by 9e-5 or more) takes its facet angle, or, with `dinfOnly` off,
// the smoothed surface aspect where that agrees with it; a cell without one
// starts a flat (flats.h), pointed first at an outlet beside it if any. Cells
// of nodata get the aspect's nodata; positive cells and kept directions are
// left alone. With `d8AspectLength` differing from `smoothLength` the same
// choice at that length fills the module grid `d8Aspect` (cells it does not
// reach take their aspect). Destroys the module grid `dirGrid`. status 0,
// or -1 when the elevations cannot be switched to cell access.
void Flow(DEM_type& dem);

// ---- the facet kernel ----

template <typename Refuse>
float FacetFlowAngle(const std::array<float, 9>& window, float nodata, Refuse refuse) {
  // Window slots of each facet's cardinal and diagonal neighbour.
  static constexpr std::array<std::array<size_t, 2>, 8> kSlots = [] {
    std::array<std::array<size_t, 2>, 8> slots{};
    for (size_t i = 0; i < slots.size(); ++i) {
      slots[i] = {static_cast<size_t>(WindowPosition(kFlowFacets[i].cardinal) - 1),
                  static_cast<size_t>(WindowPosition(kFlowFacets[i].diagonal) - 1)};
    }
    return slots;
  }();
  constexpr bool kRefuses = !std::is_same_v<Refuse, std::nullptr_t>;
  const float centre = window[kWindowCentre - 1];
  if (centre == nodata) return kNoFlowAngle;
  const float e = std::fabs(centre);

  float bestSlope = 0.0f;
  int32_t bestFacet = -1;
  float bestH = 0.0f;
  // The in-facet angle of a facet falling toward both neighbours is an
  // arctangent; it is taken only for the facet that wins (or, with a veto,
  // for each candidate), which gives the same bits as taking it everywhere.
  bool bestHPending = false;
  float bestS1 = 0.0f, bestS2 = 0.0f;
  int32_t missingCorner = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(kFlowFacets.size()); ++i) {
    const FlowFacet& facet = kFlowFacets[static_cast<size_t>(i)];
    const float z1 = window[kSlots[static_cast<size_t>(i)][0]];
    if (z1 == nodata) return static_cast<float>(facet.quarterTurns) * kHalfPiR4;
    const float z2 = window[kSlots[static_cast<size_t>(i)][1]];
    if (z2 == nodata) {
      missingCorner = i;
      continue;
    }
    const float g = std::fabs(z1);
    const float hz = std::fabs(z2);
    float s = 0.0f;
    float h = 0.0f;
    bool hPending = false;
    float s1 = 0.0f, s2 = 0.0f;
    if (e > g && g > hz) {
      s1 = e - g;
      s2 = g - hz;
      // atan2(s2, s1) > pi/4 exactly when s2 > s1, but the 4-byte result
      // decides; outside a margin far wider than its error the comparison does.
      bool steeperThanDiagonal = false;
      if (s2 > s1 * 1.00001f) {
        steeperThanDiagonal = true;
      } else if (!(s2 < s1 * 0.99999f)) {
        h = std::atan2(s2, s1);
        steeperThanDiagonal = h > kQuarterPiR4;
      } else {
        hPending = true;
      }
      if (steeperThanDiagonal) {
        h = kQuarterPiR4;
        s = (e - hz) / kSqrt2R4;
      } else {
        s = std::sqrt(s1 * s1 + s2 * s2);
      }
    } else if (e > g) {
      s = e - g;
    } else if (e > hz) {
      h = kQuarterPiR4;
      s = (e - hz) / kSqrt2R4;
    }
    if (!(s > bestSlope)) continue;
    if constexpr (kRefuses) {
      if (hPending) {
        h = std::atan2(s2, s1);
        hPending = false;
      }
      const float angle = static_cast<float>(facet.quarterTurns) * kHalfPiR4 +
                          static_cast<float>(facet.sign) * h;
      if (refuse(angle)) continue;
    }
    bestSlope = s;
    bestFacet = i;
    bestH = h;
    bestHPending = hPending;
    bestS1 = s1;
    bestS2 = s2;
  }
  if (missingCorner >= 0) {
    const Compass corner = kFlowFacets[static_cast<size_t>(missingCorner)].diagonal;
    return static_cast<float>(EighthsFromNorth(corner)) * kQuarterPiR4;
  }
  if (bestFacet < 0) return kNoFlowAngle;
  if (bestHPending) bestH = std::atan2(bestS2, bestS1);
  const FlowFacet& best = kFlowFacets[static_cast<size_t>(bestFacet)];
  return static_cast<float>(best.quarterTurns) * kHalfPiR4 + static_cast<float>(best.sign) * bestH;
}

}  // namespace stormreach
