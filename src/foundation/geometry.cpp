/*
 * Stateless helpers for angles, rotations, profile angles and table lookup. Each rotation takes
 * two steps: one function fills a matrix, and its partner applies it in place to a point, so one
 * matrix can serve many points. The profile search and the table search both count positions from
 * 1 and subtract 1 at each array access, which leaves 0 free to mean that no position was found.
 */
#include "foundation/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace stormreach {
namespace {

// Quadrant limits of the axis angle, as 4-byte values.
constexpr double kQuarterTurn = static_cast<double>(std::numbers::pi_v<float> / 2);
constexpr double kHalfTurn = static_cast<double>(std::numbers::pi_v<float>);
constexpr double kThreeQuarterTurn = static_cast<double>(3 * std::numbers::pi_v<float> / 2);

}  // namespace

// Directions 0.1 and 3.0 differ by 2.9, but as undirected lines by pi - 2.9, about 0.24. Inputs
// more than pi apart would give a negative result.
float AxialAngleDiff(float a, float b) {
  const float d = std::fabs(a - b);
  return std::min(d, std::numbers::pi_v<float> - d);
}

void RotationMatrix2(std::array<double, 4>& m, double theta) {
  m = {std::cos(theta), -std::sin(theta), std::sin(theta), std::cos(theta)};
}

void Rotate2(const std::array<double, 4>& m, double& x, double& y) {
  // Both old values are saved because y still needs the x that the next assignment overwrites.
  const double x0 = x;
  const double y0 = y;
  x = m[0] * x0 + m[2] * y0;
  y = m[1] * x0 + m[3] * y0;
}

void RotationMatrix3(std::array<double, 9>& R, double a, double b) {
  const double sinA = std::fabs(std::sin(a));
  const double cosA = std::fabs(std::cos(a));
  double ux = sinA;
  double uy = cosA;
  if (a < kQuarterTurn) {
    uy = -cosA;
  } else if (a < kHalfTurn) {
    ux = -sinA;
    uy = -cosA;
  } else if (a < kThreeQuarterTurn) {
    ux = -sinA;
  }
  const double s = std::sin(b);
  const double c = std::cos(b);
  const double t = 1.0 - c;
  // The axis (ux, uy, 0) has unit length, which keeps R a pure rotation; its zero third component
  // removes the other terms.
  R = {ux * ux * t + c, ux * uy * t,     uy * s,   //
       ux * uy * t,     uy * uy * t + c, -ux * s,  //
       -uy * s,         ux * s,          c};
}

void Rotate3(const std::array<double, 9>& R, std::array<double, 3>& v) {
  const auto [p, q, w] = v;
  v = {R[0] * p + R[1] * q + R[2] * w, R[3] * p + R[4] * q + R[5] * w,
       R[6] * p + R[7] * q + R[8] * w};
}

double ProfileZenithNadir(int32_t first, int32_t last, std::span<const double> dx,
                          std::span<const double> dy, std::span<const double> dz, double& zenith,
                          double& nadir) {
  // The tangent of point i's elevation angle; false for a point with no
  // horizontal distance.
  const auto tangent = [&](int32_t i, double& r) {
    const double horizontal = std::sqrt(dx[i - 1] * dx[i - 1] + dy[i - 1] * dy[i - 1]);
    if (!(horizontal > 0.0)) return false;
    r = dz[i - 1] / horizontal;
    return true;
  };
  // 25 points give floor(2.5 + 0.5) = 3. Below 5 points the quotient rounds to 0, and the minimum
  // of 1 keeps the loop advancing.
  const int32_t stride =
      std::max(1, static_cast<int32_t>(std::floor((last - first + 1) / 10.0 + 0.5)));
  double highest = -9999.0;
  double lowest = std::numeric_limits<double>::max();
  int32_t atHighest = 0;
  int32_t atLowest = 0;
  double r = 0.0;
  int32_t samples = 0;
  for (int32_t i = first; i < last && samples < 10; i += stride, ++samples) {
    if (!tangent(i, r)) continue;
    if (r > highest) {
      highest = r;
      atHighest = i;
    }
    if (r < lowest) {
      lowest = r;
      atLowest = i;
    }
  }
  // The coarse loop stops short of the last point, so it is measured here.
  if (tangent(last, r)) {
    if (r > highest) {
      highest = r;
      atHighest = last;
    } else if (r < lowest) {
      lowest = r;
      atLowest = last;
    }
  }
  if (atHighest != 0) {
    // The clamps keep the scan strictly between first and last, both already measured.
    for (int32_t i = std::max(atHighest - stride, first) + 1;
         i < std::min(atHighest + stride, last); ++i) {
      if (tangent(i, r)) highest = std::max(highest, r);
    }
  }
  if (atLowest != 0) {
    for (int32_t i = std::max(atLowest - stride, first) + 1; i < std::min(atLowest + stride, last);
         ++i) {
      if (tangent(i, r)) lowest = std::min(lowest, r);
    }
  }
  zenith = std::numbers::pi / 2 - std::atan(highest);
  nadir = std::numbers::pi / 2 + std::atan(lowest);
  return zenith;
}

int32_t BracketR4(int32_t n, float x, std::span<const float> table) {
  n = std::min<int64_t>(n, std::ssize(table));
  if (n < 1 || x < table[0]) return 0;
  if (x > table[n - 1]) return n;
  if (n == 1) return 1;  // x equals the only entry; bisecting would never end
  int32_t low = 1;
  int32_t high = n;
  // Holds table(low) <= x <= table(high) throughout. For 1, 2, 3, 4 and x = 2.5, low becomes 2,
  // then high 3, giving 2.
  while (high - low != 1) {
    const int32_t mid = (low + high) / 2;
    if (x >= table[mid - 1]) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low;
}

}  // namespace stormreach
