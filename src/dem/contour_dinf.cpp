#include "dem/contour_dinf.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dem/dem_type.h"
#include "dem/surface_metrics.h"
#include "grid/cell_access.h"
#include "grid/directions.h"
#include "grid/grid.h"
#include "grid/ops/row_band.h"

namespace stormreach {
namespace {

constexpr const std::array<double, 11>& kWindow = dinf_windows::kBound;
static_assert([] {
  for (int32_t k = 1; k <= 8; ++k) {
    const double centre = Azimuth(ToCompass(kDinfDirections, k));
    if (kWindow[static_cast<size_t>(k + 1)] != (k == 8 ? centre - kTwoPi : centre)) return false;
  }
  return true;
}());

}  // namespace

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

// The facet a cell's missing diagonal neighbour sends the flow toward: the
// cardinal side of the facet before it (the first facet's own, north).
constexpr float GapAzimuth(size_t facet) {
  return static_cast<float>(facet == 0 ? 0 : kFlowFacets[facet - 1].quarterTurns) * kHalfPiR4;
}
constexpr float BaseAzimuthR4(const FlowFacet& facet) {
  return static_cast<float>(facet.quarterTurns) * kHalfPiR4;
}

}  // namespace

float DEM_type::DinfAngle(int32_t col, int32_t row) {
  const float nd = GetNodataR4(elev);
  // The raw value is tested against nodata before its magnitude is taken: a
  // negative nodata would never equal a magnitude.
  const float centreRaw = ExtractR4ValueColRow(elev, col, row);
  if (centreRaw == nd) return -9999.0f;
  const float c = std::fabs(centreRaw);

  float best = 0.0f, bestAngle = 0.0f;
  int32_t facet = 0, flat = 0;  // facet numbers 1..8, 0 none
  for (int32_t i = 1; i <= 8; ++i) {
    const FlowFacet& f = kFlowFacets[static_cast<size_t>(i - 1)];
    const float b0 = ExtractR4ValueColRow(elev, col + ColStep(f.cardinal), row + RowStep(f.cardinal));
    if (b0 == nd) return BaseAzimuthR4(f);  // flow off toward the gap
    const float d0 = ExtractR4ValueColRow(elev, col + ColStep(f.diagonal), row + RowStep(f.diagonal));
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
        if (angle > kQuarterPiR4) {
          angle = kQuarterPiR4;
          slope = (c - d) / kSqrt2R4;
        } else {
          slope = std::sqrt(s1 * s1 + (b - d) * (b - d));
        }
      } else {
        angle = 0.0f;
        slope = s1;
      }
    } else {
      angle = kQuarterPiR4;
      slope = (c - d) / kSqrt2R4;
    }
    if (slope > best) {
      best = slope;
      facet = i;
      bestAngle = angle;
    }
  }
  if (flat > 0) return GapAzimuth(static_cast<size_t>(flat - 1));
  if (facet > 0) {
    const FlowFacet& f = kFlowFacets[static_cast<size_t>(facet - 1)];
    return BaseAzimuthR4(f) + static_cast<float>(f.sign) * bestAngle;
  }
  return -9999.0f;
}

// ---------------------------------------------------------------------------
// Gradient and aspect rasters.

void DEM_type::calcGradAspect(float lengthScale, const CalcGradAspectOptions& options) {
  status = 0;
  if (options.gradient) CreateGrid(grad, {.gridTemplate = &elev});
  if (options.aspect) CreateGrid(aspect, {.gridTemplate = &elev});
  if ((options.gradient && grad.status != 0) || (options.aspect && aspect.status != 0)) {
    status = -1;
    return;
  }
  SurfaceMetricsRasters(elev, lengthScale,
                        {.gradient = options.gradient ? &grad : nullptr,
                         .aspect = options.aspect ? &aspect : nullptr});
}

// ---------------------------------------------------------------------------
// Contour length.

namespace {

constexpr std::array<int32_t, 8> kSlotColStep = ColSteps(kContourSlots);
constexpr std::array<int32_t, 8> kSlotRowStep = RowSteps(kContourSlots);

constexpr float kThreeHalfPiR4 = AzimuthR4(Compass::West);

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
  // Bounds of the quadrants, at the diagonal azimuths. The south-west and
  // north-west bounds are the 7-digit decimals 3.926991 and 5.4977875, one
  // float above the floats nearest 5 pi/4 and 7 pi/4: an angle on either
  // float falls into the quadrant before it, as stored contour lengths expect.
  constexpr float kNE = AzimuthR4(Compass::NorthEast), kSE = AzimuthR4(Compass::SouthEast);
  constexpr float kSW = 3.926991f, kNW = 5.4977875f;
  if (a0 >= kNE && a0 < kSE) {
    shift = 6;
  } else if (a0 >= kSE && a0 < kSW) {
    shift = 4;
  } else if (a0 >= kSW && a0 <= kNW) {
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
    // A grid of unequal cell sides leaves every cell "no flow direction".
    SurfaceMetricsRasters(elev, lengthScale, {.aspect = &derived});
  }

  const float flowNodata = GetNodataR4(*flow);
  // The contour length of cell (col, row), or false for a cell without a
  // flow angle; read(grid, col, row) gives a cell as ExtractR4ValueColRow does.
  auto lengthAt = [&](int32_t col, int32_t row, float& length, auto read) {
    const float a0 = read(*flow, col, row);
    if (a0 == flowNodata) return false;
    float e[8], a[8];
    for (int k = 0; k < 8; ++k) {
      const int32_t c = col + kSlotColStep[k], r = row + kSlotRowStep[k];
      e[k] = read(elev, c, r);
      a[k] = read(*flow, c, r);
      if (a[k] == flowNodata) a[k] = a0;
    }
    length = ContourLength(a0, e, a);
    return true;
  };
  auto checkedRead = [](R4Grid_type& grid, int32_t col, int32_t row) {
    return ExtractR4ValueColRow(grid, col, row);
  };
  auto holdsDem = [&](const R4Grid_type& grid) {
    return !grid.onDisk && grid.isStoredCell(ncols, nrows) && grid.ncols >= ncols &&
           grid.nrows >= nrows;
  };
  if (!elev.onDisk && !flow->onDisk && holdsDem(bcon)) {
    // Each cell reads the inputs alone: rows in bands on all threads, each
    // cell stored straight into its place (bcon.status set once after).
    // Away from the DEM's border, inputs that hold every DEM cell are read
    // without the bounds test (every neighbour is one of their cells).
    const bool interiorDirect = holdsDem(elev) && holdsDem(*flow);
    auto directRead = [](R4Grid_type& grid, int32_t col, int32_t row) {
      const float v = grid.cell(col, row);
      return v != v ? GetNodataR4(grid) : v;
    };
    std::vector<uint8_t> written(static_cast<size_t>(nrows), 0);
    window_pass::ForRowRanges(1, nrows, true, [&](int32_t first, int32_t last) {
      for (int32_t row = first; row <= last; ++row) {
        const bool innerRow = interiorDirect && row > 1 && row < nrows;
        for (int32_t col = 1; col <= ncols; ++col) {
          float length = 0.0f;
          const bool direct = innerRow && col > 1 && col < ncols;
          if (!(direct ? lengthAt(col, row, length, directRead)
                       : lengthAt(col, row, length, checkedRead))) {
            continue;
          }
          bcon.cell(col, row) = length;
          written[static_cast<size_t>(row - 1)] = 1;
        }
      }
    });
    if (std::find(written.begin(), written.end(), uint8_t{1}) != written.end()) bcon.status = 0;
  } else {
    for (int32_t row = 1; row <= nrows; ++row) {
      for (int32_t col = 1; col <= ncols; ++col) {
        float length = 0.0f;
        if (lengthAt(col, row, length, checkedRead)) SetR4CellColRow(bcon, col, row, length);
      }
    }
  }
  if (flow == &derived) DestroyGrid(derived);
}

}  // namespace stormreach
