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
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dem/conditioning/kept_state.h"
#include "dem/dem_type.h"
#include "grid/directions.h"
#include "grid/window_access.h"

namespace stormreach {

inline constexpr float kNoFlowAngle = -9999.0f;

// A flow angle as radians from 0 up to a full turn, in 8-byte reals: a kept
// raster may hold an angle a hair past 2 pi, which points north again. The
// return share and the receivers of an angle both read angles through it, so
// that they agree on which neighbours a direction sends flow to. Any other
// finite angle is first taken modulo whole turns to a 4-byte angle, as the
// kept directions are taken in (kept_directions.h), so no value can make
// the two disagree; NaN and the infinities give NaN, which sends flow
// nowhere.
inline double TurnAngle(float a) {
  double angle = a;
  if (!(angle >= 0.0 && angle < kTwoPi)) {
    const double turned = std::fmod(angle, kTwoPi);  // exact; NaN for NaN and the infinities
    angle = static_cast<float>(turned < 0.0 ? turned + kTwoPi : turned);
  }
  return angle >= kTwoPi ? angle - kTwoPi : angle;
}

// The share of its flow that the neighbour in D8 direction `code` (1..8, as
// seen from the cell) sends back into the cell when it flows at angle `a`
// (>= 0): 1 when it points straight back, falling linearly to 0 at an eighth
// of a turn either side; shares below 1e-6 count as 0 and above 0.999999 as 1.
float ReturnShare(int32_t code, float a);

// The column and row steps to the neighbour m eighth-turns clockwise from
// north (m from 0 to 7).
inline constexpr std::array<std::array<int32_t, 2>, 8> kEighthSteps = [] {
  std::array<std::array<int32_t, 2>, 8> steps{};
  for (int32_t m = 0; m < 8; ++m) {
    const Compass p = CompassFromNorth(m);
    steps[static_cast<size_t>(m)] = {ColStep(p), RowStep(p)};
  }
  return steps;
}();

// The neighbours of `cell` that a D-infinity angle sends a share of a
// millionth or more to (one on a direction, else the two around it), the
// same shares ReturnShare counts.
template <typename Take>
void AngleReceivers(GridCell cell, float angle, const Take& take) {
  const double eighths = TurnAngle(angle) / kQuarterPi;
  if (!(eighths >= 0.0 && eighths <= 8.0)) return;  // NaN: no receiver (and no cast of it)
  const double lower = std::floor(eighths);
  const double part = eighths - lower;
  const auto at = [cell](int32_t e) {
    const std::array<int32_t, 2>& step = kEighthSteps[static_cast<size_t>(e & 7)];  // e modulo 8, also below 0
    return GridCell{cell.col + step[0], cell.row + step[1]};
  };
  if (part < 1.0 - 1e-6) take(at(static_cast<int32_t>(lower)));
  if (part > 1e-6) take(at(static_cast<int32_t>(lower) + 1));
}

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
// is refused when its flow comes back to the cell: straight back from a
// neighbour whose direction in `dem.aspect` sends half or more of its flow
// back, or by a longer way through directed cells (kept directions may lead
// uphill); the walks of one call keep states only for the cells they pass,
// so a call costs no whole-grid array. A cell left without a descent is
// reported (" Undefined flow direction") and sets the DEM's status to -1;
// Flow does not take that answer but settles such a cell as a flat (see
// Flow).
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
// or -1 when the elevations cannot be switched to cell access (or, with kept
// directions, the walk state cannot be had).
// With kept directions in force (`kept`, the state a run hands down; by
// default as the run settings say), a cell whose every descending facet sends
// its flow back is settled as a flat (flats.h) from itself: its level
// neighbours whose flow leaves, then its lower neighbours whose flow does not
// come back; it is left without a direction (and reported) only when no
// neighbour's flow leaves without returning. A smoothed aspect whose flow
// would come back gives way to the facet angle.
// With its grids in memory (no kept directions in force, no debug dumps) the
// cells with a lower neighbour are worked out on all threads ahead of the
// scan, which then takes only the flats: the result is the scan's, bit for
// bit, on any number of threads.
// May stop the process: as FlagFlat may (flats.h), at its debug prompt.
void Flow(DEM_type& dem, const KeptDirections* kept = KeptDirectionsInSettings());

// ---- the facet kernel ----

namespace facet_kernel {

// Window slots of each facet's cardinal and diagonal neighbour.
inline constexpr std::array<std::array<size_t, 2>, 8> kSlots = [] {
  std::array<std::array<size_t, 2>, 8> slots{};
  for (size_t i = 0; i < slots.size(); ++i) {
    slots[i] = {static_cast<size_t>(WindowPosition(kFlowFacets[i].cardinal) - 1),
                static_cast<size_t>(WindowPosition(kFlowFacets[i].diagonal) - 1)};
  }
  return slots;
}();

static_assert(kSlots[0][0] == 1 && kSlots[1][0] == 5 && kSlots[2][0] == 5 && kSlots[3][0] == 7 &&
              kSlots[4][0] == 7 && kSlots[5][0] == 3 && kSlots[6][0] == 3 && kSlots[7][0] == 1 &&
              kSlots[0][1] == 2 && kSlots[1][1] == 2 && kSlots[2][1] == 8 && kSlots[3][1] == 8 &&
              kSlots[4][1] == 6 && kSlots[5][1] == 6 && kSlots[6][1] == 0 && kSlots[7][1] == 0,
              "the facet kernel's shuffles follow these slots");

// FacetFlowAngle for the common window: every cell present and finite, and
// no facet whose two drops are so nearly equal that only the arctangent can
// tell which side of the diagonal it falls. The eight facets are worked out
// four at a time without branching on the terrain (the same 4-byte IEEE
// operations as the general path, so the same bits), and the first of the
// steepest wins. False, with `angle` untouched, when the window needs the
// general path (always, where the vector unit is not available).
inline bool CommonFacetFlowAngle(const std::array<float, 9>& window, float nodata, float& angle) {
#if defined(__SSE2__)
  const __m128 missingValue = _mm_set1_ps(nodata);
  const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
  const __m128 signBit = _mm_set1_ps(-0.0f);
  const __m128 first = _mm_loadu_ps(window.data());
  const __m128 second = _mm_loadu_ps(window.data() + 4);
  const __m128 last = _mm_set1_ps(window[8]);
  // Missing or not finite (NaN and infinities fail |z| <= largest).
  const __m128 unusual = _mm_or_ps(
      _mm_or_ps(_mm_or_ps(_mm_cmpeq_ps(first, missingValue), _mm_cmpeq_ps(second, missingValue)),
                _mm_cmpeq_ps(last, missingValue)),
      _mm_or_ps(_mm_or_ps(_mm_cmpnle_ps(_mm_andnot_ps(signBit, first), largest),
                          _mm_cmpnle_ps(_mm_andnot_ps(signBit, second), largest)),
                _mm_cmpnle_ps(_mm_andnot_ps(signBit, last), largest)));
  if (_mm_movemask_ps(unusual) != 0) return false;

  const __m128 e = _mm_set1_ps(std::fabs(window[kWindowCentre - 1]));
  const __m128 zero = _mm_setzero_ps();
  std::array<float, 8> slope, drop1, drop2;
  int arcTangent = 0, cardinalOnly = 0;  // one bit per facet
  // Each facet's cardinal and diagonal neighbour, four facets at a time,
  // shuffled out of the window's three loads (slots as in kSlots: cardinals
  // N E E S | S W W N = 1 5 5 7 | 7 3 3 1, diagonals NE NE SE SE | SW SW NW NW
  // = 2 2 8 8 | 6 6 0 0).
  const __m128 fives = _mm_shuffle_ps(first, second, _MM_SHUFFLE(1, 1, 1, 1));    // w1 w1 w5 w5
  const __m128 sevens = _mm_shuffle_ps(second, first, _MM_SHUFFLE(3, 3, 3, 3));   // w7 w7 w3 w3
  const __m128 cardinals[2] = {_mm_shuffle_ps(fives, second, _MM_SHUFFLE(3, 1, 2, 0)),   // w1 w5 w5 w7
                               _mm_shuffle_ps(sevens, first, _MM_SHUFFLE(1, 3, 2, 0))};  // w7 w3 w3 w1
  const __m128 diagonals[2] = {_mm_shuffle_ps(first, last, _MM_SHUFFLE(0, 0, 2, 2)),     // w2 w2 w8 w8
                               _mm_shuffle_ps(second, first, _MM_SHUFFLE(0, 0, 2, 2))};  // w6 w6 w0 w0
  for (size_t half = 0; half < 2; ++half) {
    const size_t f = 4 * half;
    const __m128 g = _mm_andnot_ps(signBit, cardinals[half]);
    const __m128 hz = _mm_andnot_ps(signBit, diagonals[half]);
    const __m128 downCardinal = _mm_cmpgt_ps(e, g);
    const __m128 both = _mm_and_ps(downCardinal, _mm_cmpgt_ps(g, hz));
    const __m128 downDiagonal = _mm_cmpgt_ps(e, hz);
    const __m128 d1 = _mm_sub_ps(e, g);
    const __m128 d2 = _mm_sub_ps(g, hz);
    const __m128 steeper = _mm_cmpgt_ps(d2, _mm_mul_ps(d1, _mm_set1_ps(1.00001f)));
    const __m128 clearlyGentler = _mm_cmplt_ps(d2, _mm_mul_ps(d1, _mm_set1_ps(0.99999f)));
    const __m128 nearDiagonal = _mm_andnot_ps(_mm_or_ps(steeper, clearlyGentler), both);
    if (_mm_movemask_ps(nearDiagonal) != 0) return false;
    const __m128 diagonal = _mm_div_ps(_mm_sub_ps(e, hz), _mm_set1_ps(kSqrt2R4));
    const __m128 planar = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(d1, d1), _mm_mul_ps(d2, d2)));
    auto select = [](__m128 mask, __m128 yes, __m128 no) {
      return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
    };
    const __m128 s = select(both, select(steeper, diagonal, planar),
                            select(downCardinal, d1, select(downDiagonal, diagonal, zero)));
    _mm_storeu_ps(slope.data() + f, s);
    _mm_storeu_ps(drop1.data() + f, d1);
    _mm_storeu_ps(drop2.data() + f, d2);
    arcTangent |= _mm_movemask_ps(_mm_andnot_ps(steeper, both)) << f;
    cardinalOnly |= _mm_movemask_ps(_mm_andnot_ps(both, downCardinal)) << f;
  }
  // Slopes are finite or +inf and never NaN here, so the first lane holding
  // the greatest slope is the one a strict-greater scan would keep.
  const __m128 lo = _mm_loadu_ps(slope.data());
  const __m128 hi = _mm_loadu_ps(slope.data() + 4);
  __m128 m = _mm_max_ps(lo, hi);
  m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  const float bestSlope = _mm_cvtss_f32(m);
  if (!(bestSlope > 0.0f)) {
    angle = kNoFlowAngle;
    return true;
  }
  const int atBest =
      _mm_movemask_ps(_mm_cmpeq_ps(lo, m)) | (_mm_movemask_ps(_mm_cmpeq_ps(hi, m)) << 4);
  const size_t best = static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(atBest)));
  float h = kQuarterPiR4;
  if (((cardinalOnly >> best) & 1) != 0) h = 0.0f;
  if (((arcTangent >> best) & 1) != 0) h = std::atan2(drop2[best], drop1[best]);
  const FlowFacet& facet = kFlowFacets[best];
  angle = static_cast<float>(facet.quarterTurns) * kHalfPiR4 + static_cast<float>(facet.sign) * h;
  return true;
#else
  (void)window;
  (void)nodata;
  (void)angle;
  return false;
#endif
}

}  // namespace facet_kernel

template <typename Refuse>
float FacetFlowAngle(const std::array<float, 9>& window, float nodata, Refuse refuse) {
  using facet_kernel::kSlots;
  constexpr bool kRefuses = !std::is_same_v<Refuse, std::nullptr_t>;
  if constexpr (!kRefuses) {
    float angle;
    if (facet_kernel::CommonFacetFlowAngle(window, nodata, angle)) return angle;
  }
  // Missing neighbours, near-diagonal facets and vetoes, one facet at a time.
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
