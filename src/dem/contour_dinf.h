// D-infinity flow shares and cell indices. (Contour length and the
// D-infinity angle of a DEM cell are DEM_type::calcBcon and DEM_type::DinfAngle.)
//
// Direction numbers k = 1..8 are kDinfDirections (grid/directions.h): west,
// south-west, south, south-east, east, north-east, north, north-west, with
// centre azimuth (7 - k) pi/4.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "grid/directions.h"

namespace stormreach {

// Fraction 0..1 of the flow at azimuth `angle` that goes to direction k:
// 1 at the centre of k, falling linearly to 0 at the neighbouring directions;
// snapped to 0 below 1e-6 and to 1 above 0.999999. Any k outside 1..8 gives 0.
// Inline, like the next one, for the accumulation walks.
inline float DinfShare(float angle, int32_t k);

// The same fraction in 8 bytes, with the second receiving neighbour as a
// code 1 east .. 8 south-east; share 0 and receiver 0 outside the window.
// Inline: the accumulation walks ask it for every neighbour of every cell.
inline void DinfShareAndReceiver(float angle, int32_t k, double& share, int32_t& receiver);

// ---- window tables ----

namespace dinf_windows {

// Window bounds of the direction numbers: T(j) = (8 - j) pi/4, j = 1..10
// (index 0 unused). Direction k flows within T(k + 2) < angle < T(k),
// centred on T(k + 1), the azimuth of its compass point (taken on -pi/4 .. 7 pi/4).
constexpr std::array<double, 11> Bounds() {
  std::array<double, 11> bounds{};
  for (int32_t j = 1; j <= 10; ++j) bounds[static_cast<size_t>(j)] = (8 - j) * kQuarterPi;
  return bounds;
}
inline constexpr std::array<double, 11> kBound = Bounds();

// The second receiver (a D8 code) of a flow in the window of direction k: the
// neighbour on the far side of the angle, one step counter-clockwise below
// the centre (`turn` 1), one step clockwise above it (`turn` -1).
constexpr std::array<int32_t, 9> SecondReceivers(int32_t turn) {
  std::array<int32_t, 9> codes{};
  for (int32_t k = 1; k <= 8; ++k) {
    codes[static_cast<size_t>(k)] = FromCompass(kD8Codes, Turn(ToCompass(kDinfDirections, k), turn));
  }
  return codes;
}
inline constexpr std::array<int32_t, 9> kReceiverBelow = SecondReceivers(1);
inline constexpr std::array<int32_t, 9> kReceiverAbove = SecondReceivers(-1);

// The angle as the window test sees it: directions 7 and 8 straddle north,
// so their windows are taken on -pi..pi.
inline double WindowAngle(float angle, int32_t k) {
  double b = static_cast<double>(angle);
  if (k > 6 && b > kPi) b -= 2.0 * kPi;
  return b;
}

}  // namespace dinf_windows

inline void DinfShareAndReceiver(float angle, int32_t k, double& share, int32_t& receiver) {
  using namespace dinf_windows;
  share = 0.0;
  receiver = 0;
  if (k < 1 || k > 8) return;
  const double b = WindowAngle(angle, k);
  const auto j = static_cast<size_t>(k);
  const double upper = kBound[j], centre = kBound[j + 1], lower = kBound[j + 2];
  if (!(lower < b && b < upper)) return;
  double fraction;
  if (b < centre) {
    fraction = (b - lower) / kQuarterPi;
    receiver = kReceiverBelow[j];
  } else {
    fraction = (upper - b) / kQuarterPi;
    receiver = kReceiverAbove[j];
  }
  share = fraction < 1e-6 ? 0.0 : (fraction > 0.999999 ? 1.0 : fraction);
}

inline float DinfShare(float angle, int32_t k) {
  using namespace dinf_windows;
  if (k < 1 || k > 8) return 0.0f;
  const double b = WindowAngle(angle, k);
  const auto j = static_cast<size_t>(k);
  const double upper = kBound[j], centre = kBound[j + 1], lower = kBound[j + 2];
  if (!(lower < b && b < upper)) return 0.0f;
  // One division after choosing the side keeps this free of a branch.
  const double distance = b < centre ? b - lower : upper - b;
  double f = distance / kQuarterPi;
  f = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
  const float share = static_cast<float>(f);
  if (share < 1e-6f) return 0.0f;
  if (share > 0.999999f) return 1.0f;
  return share;
}

// index = (row - 1) * columnCount + col.
void CellIndex8(int64_t& index, int32_t col, int32_t row, int32_t columnCount);
void CellIndex4(int32_t& index, int32_t col, int32_t row, int32_t columnCount);

}  // namespace stormreach
