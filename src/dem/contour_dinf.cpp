#include "dem/contour_dinf.h"

#include <cfloat>
#include <cmath>

#include "dem/dem_type.h"
#include "dem/surface_metrics.h"
#include "grid/cell_access.h"
#include "grid/grid.h"

namespace stormreach {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kQuarterPi = kPi / 4.0;

// Window bounds of the direction numbers: T(j) = (8 - j) pi/4, j = 1..10
// (index 0 unused). Direction k flows within T(k + 2) < angle < T(k),
// centred on T(k + 1).
constexpr double kWindow[11] = {0.0,           7 * kQuarterPi, 6 * kQuarterPi, 5 * kQuarterPi,
                                4 * kQuarterPi, 3 * kQuarterPi, 2 * kQuarterPi, 1 * kQuarterPi,
                                0.0,           -1 * kQuarterPi, -2 * kQuarterPi};

// The angle as the window test sees it: directions 7 and 8 straddle north,
// so their windows are taken on -pi..pi.
double WindowAngle(float angle, int32_t k) {
  double b = static_cast<double>(angle);
  if (k > 6 && b > kPi) b -= 2.0 * kPi;
  return b;
}

}  // namespace

float DinfShare(float angle, int32_t k) {
  if (k < 1 || k > 8) return 0.0f;
  const double b = WindowAngle(angle, k);
  const double upper = kWindow[k], centre = kWindow[k + 1], lower = kWindow[k + 2];
  if (!(lower < b && b < upper)) return 0.0f;
  double f = b < centre ? (b - lower) / kQuarterPi : (upper - b) / kQuarterPi;
  f = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
  const float share = static_cast<float>(f);
  if (share < 1e-6f) return 0.0f;
  if (share > 0.999999f) return 1.0f;
  return share;
}

void DinfShareAndReceiver(float angle, int32_t k, double& share, int32_t& receiver) {
  share = 0.0;
  receiver = 0;
  if (k < 1 || k > 8) return;
  const double b = WindowAngle(angle, k);
  const double upper = kWindow[k], centre = kWindow[k + 1], lower = kWindow[k + 2];
  if (!(lower < b && b < upper)) return;
  double fraction;
  if (b < centre) {
    fraction = (b - lower) / kQuarterPi;
    receiver = k + 5;  // one step counter-clockwise
  } else {
    fraction = (upper - b) / kQuarterPi;
    receiver = k + 3;  // one step clockwise
  }
  if (receiver > 8) receiver -= 8;
  share = fraction < 1e-6 ? 0.0 : (fraction > 0.999999 ? 1.0 : fraction);
}

void CellIndex8(int64_t& index, int32_t col, int32_t row, int32_t columnCount) {
  index = (static_cast<int64_t>(row) - 1) * static_cast<int64_t>(columnCount) +
          static_cast<int64_t>(col);
}

void CellIndex4(int32_t& index, int32_t col, int32_t row, int32_t columnCount) {
  // 4-byte arithmetic that wraps on overflow, as the index's width implies,
  // instead of signed overflow.
  const uint32_t wrapped = (static_cast<uint32_t>(row) - 1u) * static_cast<uint32_t>(columnCount) +
                           static_cast<uint32_t>(col);
  index = static_cast<int32_t>(wrapped);
}

// ---------------------------------------------------------------------------
// D-infinity angle of one DEM cell.

namespace {

// Facets 1..8 of the D-infinity angle (index 0 unused): cardinal neighbour,
// diagonal neighbour as (column, row) steps, and the facet's turning sense.
struct DinfFacet {
  int32_t cardinalCol, cardinalRow, diagonalCol, diagonalRow;
  float sign;
};
constexpr DinfFacet kDinfFacets[9] = {{0, 0, 0, 0, 0.0f},
                                      {0, -1, 1, -1, 1.0f},   // north / north-east
                                      {1, 0, 1, -1, -1.0f},   // east / north-east
                                      {1, 0, 1, 1, 1.0f},     // east / south-east
                                      {0, 1, 1, 1, -1.0f},    // south / south-east
                                      {0, 1, -1, 1, 1.0f},    // south / south-west
                                      {-1, 0, -1, 1, -1.0f},  // west / south-west
                                      {-1, 0, -1, -1, 1.0f},  // west / north-west
                                      {0, -1, -1, -1, -1.0f}};  // north / north-west
// Quarter turns of each facet's cardinal side: facet i starts at kQuarterTurns[i + 1]
// right angles (index 0 and 1 unused).
constexpr float kQuarterTurns[10] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4};
constexpr float kRightAngle = 1.5707964f;
constexpr float kQuarterAngle = 0.7853982f;
constexpr float kDiagonalStep = 1.4142135f;

}  // namespace

float DEM_type::DinfAngle(int32_t col, int32_t row) {
  const float nd = GetNodataR4(elev);
  // The raw value is tested against nodata before its magnitude is taken: a
  // negative nodata would never equal a magnitude.
  const float centreRaw = ExtractR4ValueColRow(elev, col, row);
  if (centreRaw == nd) return -9999.0f;
  const float c = std::fabs(centreRaw);

  float best = 0.0f, bestAngle = 0.0f;
  int32_t facet = 0, flat = 0;
  for (int32_t i = 1; i <= 8; ++i) {
    const DinfFacet& f = kDinfFacets[i];
    const float b0 = ExtractR4ValueColRow(elev, col + f.cardinalCol, row + f.cardinalRow);
    if (b0 == nd) return kQuarterTurns[i + 1] * kRightAngle;  // flow off toward the gap
    const float d0 = ExtractR4ValueColRow(elev, col + f.diagonalCol, row + f.diagonalRow);
    if (d0 == nd) {
      flat = i;
      continue;
    }
    const float b = std::fabs(b0), d = std::fabs(d0);
    if (!(b < c) && !(d < c)) continue;
    float angle, slope;
    if (b < c) {
      const float s1 = c - b;
      if (b > d) {
        angle = std::atan2(b - d, s1);
        if (angle > kQuarterAngle) {
          angle = kQuarterAngle;
          slope = (c - d) / kDiagonalStep;
        } else {
          slope = std::sqrt(s1 * s1 + (b - d) * (b - d));
        }
      } else {
        angle = 0.0f;
        slope = s1;
      }
    } else {
      angle = kQuarterAngle;
      slope = (c - d) / kDiagonalStep;
    }
    if (slope > best) {
      best = slope;
      facet = i;
      bestAngle = angle;
    }
  }
  if (flat > 0) return kQuarterTurns[flat] * kRightAngle;
  if (facet > 0) return kQuarterTurns[facet + 1] * kRightAngle + kDinfFacets[facet].sign * bestAngle;
  return -9999.0f;
}

// ---------------------------------------------------------------------------
// Contour length.

namespace {

constexpr int32_t kSlotColStep[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int32_t kSlotRowStep[8] = {0, -1, -1, -1, 0, 1, 1, 1};

constexpr float kPiR4 = 3.1415927f;
constexpr float kHalfPiR4 = 1.5707964f;
constexpr float kThreeHalfPiR4 = 4.712389f;
constexpr float kTwoPiR4 = 6.2831855f;

// Contour length of one cell, in cell widths, from its flow angle a0, the
// elevations e and flow angles a of its neighbours (slots east, north-east,
// ..., south-east).
float ContourLength(float a0, const float (&e)[8], const float (&a)[8]) {
  float lo = FLT_MAX, hi = -FLT_MAX;
  for (int k = 0; k < 8; ++k) {
    if (e[k] > -9999.0f && e[k] < lo) lo = e[k];
    if (e[k] > hi) hi = e[k];
  }
  if (lo == hi) return 1.0f;

  float d[8];
  for (int k = 0; k < 8; ++k) {
    d[k] = a[k] - a0;
    if (d[k] < 0.0f) d[k] = d[k] + kTwoPiR4;
  }
  // Rotate so that slot 2 lies straight ahead of the flow, 0 to its right.
  int shift = 0;
  if (a0 >= 0.7853982f && a0 < 2.3561945f) {
    shift = 6;
  } else if (a0 >= 2.3561945f && a0 < 3.926991f) {
    shift = 4;
  } else if (a0 >= 3.926991f && a0 <= 5.4977875f) {
    shift = 2;
  }
  float rd[8], S[8], C[8];
  for (int k = 0; k < 8; ++k) {
    rd[k] = d[(k + shift) % 8];
    S[k] = std::fabs(std::sin(rd[k]));
    C[k] = std::fabs(std::cos(rd[k]));
  }
  auto right = [](float v) { return 0.0f < v && v < kPiR4; };
  auto ahead = [](float v) { return v < kHalfPiR4 || v > kThreeHalfPiR4; };
  auto left = [](float v) { return kPiR4 < v && v < kTwoPiR4; };
  auto behind = [](float v) { return kHalfPiR4 < v && v < kThreeHalfPiR4; };

  auto group = [&](int m, int u, int v, auto inGroup, const float* V) {
    float first, second;
    if (inGroup(rd[m])) {
      first = inGroup(rd[u]) ? V[m] + V[u] : V[m] * V[m] / (V[u] + V[m]);
      second = inGroup(rd[v]) ? V[m] + V[v] : V[m] * V[m] / (V[v] + V[m]);
    } else {
      first = inGroup(rd[u]) ? V[u] * V[u] / (V[m] + V[u]) : 0.0f;
      second = inGroup(rd[v]) ? V[v] * V[v] / (V[m] + V[v]) : 0.0f;
    }
    return first + second;
  };
  float h = 0.0f;
  h = h + group(0, 1, 7, right, S);
  h = h + group(2, 1, 3, ahead, C);
  h = h + group(4, 3, 5, left, S);
  h = h + group(6, 5, 7, behind, C);
  return 0.25f * h;
}

}  // namespace

void DEM_type::calcBcon(float lengthScale, R4Grid_type* aspectGrid) {
  CreateGridOptions onDem;
  onDem.gridTemplate = this;
  if (!hasDataR4(bcon)) CreateGrid(bcon, onDem);

  R4Grid_type derived;
  R4Grid_type* flow = aspectGrid;
  if (flow == nullptr) {
    CreateGrid(derived, onDem);
    flow = &derived;
    const float elevNodata = GetNodataR4(elev);
    // A grid of unequal cell sides is refused by the first call alone;
    // every cell then keeps "no flow direction".
    bool refused = false;
    for (int32_t row = 1; row <= nrows && !refused; ++row) {
      for (int32_t col = 1; col <= ncols; ++col) {
        if (ExtractR4ValueColRow(elev, col, row) == elevNodata) continue;
        float angle = kMetricsNodata;
        SurfaceMetricsOptions metrics;
        metrics.aspect = &angle;
        metrics.col = col;
        metrics.row = row;
        surfaceMetricsZTC(elev, lengthScale, metrics);
        if (elev.status == 0) {
          SetR4CellColRow(derived, col, row, angle);
        } else if (elev.dx != elev.dy) {
          refused = true;
          break;
        }
      }
    }
  }

  const float flowNodata = GetNodataR4(*flow);
  float e[8], a[8];
  for (int32_t row = 1; row <= nrows; ++row) {
    for (int32_t col = 1; col <= ncols; ++col) {
      const float a0 = ExtractR4ValueColRow(*flow, col, row);
      if (a0 == flowNodata) continue;
      for (int k = 0; k < 8; ++k) {
        const int32_t c = col + kSlotColStep[k], r = row + kSlotRowStep[k];
        e[k] = ExtractR4ValueColRow(elev, c, r);
        a[k] = ExtractR4ValueColRow(*flow, c, r);
        if (a[k] == flowNodata) a[k] = a0;
      }
      SetR4CellColRow(bcon, col, row, ContourLength(a0, e, a));
    }
  }
  if (flow == &derived) DestroyGrid(derived);
}

}  // namespace stormreach
