/*
 * Integrates a function between two bounds, in single or double precision, through one shared
 * template. Each public function first stores a tolerance it is given in its own file-level
 * variable, then integrates with the stored value, so the setting also governs later calls.
 * Failure to converge is only reported through WriteMessage; the last estimate is still returned.
 */
#include "foundation/integration.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/messages.h"

namespace stormreach {
namespace {

// Tolerances kept between calls, one per routine.
float gSimpsonEpsSp = 1e-4f;
double gSimpsonEpsDp = 1e-5;

void WriteChange(const char* label, float value) { WriteMessage(label, {.r4Value = value}); }
void WriteChange(const char* label, double value) { WriteMessage(label, {.r8Value = value}); }

template <class T>
T Simpson(const std::function<T(T)>& func, T a, T b, T eps, int lastRefinement,
          const char* name) {
  const T width = b - a;
  const T t1 = width * (func(a) + func(b)) / 2;
  T trapezoid = (t1 + width * func((a + b) / 2)) / 2;
  // This weighting cancels the trapezoid rule's leading error. For x squared on 0..1, t1 is 0.5
  // and trapezoid 0.375, giving (1.5 - 0.5) / 3 = 1/3.
  T estimate = (4 * trapezoid - t1) / 3;
  T next = estimate;
  for (int j = 3; j <= lastRefinement; ++j) {
    // Only midpoints of the previous intervals are new: j = 3 adds 2 points, at 1/4 and 3/4 of the
    // width.
    const int64_t newPoints = int64_t{1} << (j - 2);
    const T h = width / static_cast<T>(newPoints);
    T x = a + h / 2;
    T sum = 0;
    for (int64_t k = 0; k < newPoints; ++k, x += h) sum += func(x);
    const T refined = (trapezoid + h * sum) / 2;
    next = (4 * refined - trapezoid) / 3;
    trapezoid = refined;
    if (j >= 6) {
      const T change = std::fabs(next - estimate);
      // Near zero the relative test cannot pass; the magnitudes decide there
      // (whatever the sign of the integral).
      if (change < eps * std::fabs(estimate) ||
          (std::fabs(estimate) < eps && std::fabs(next) < eps)) {
        return next;
      }
    }
    // The last pass keeps the older estimate, otherwise the change tested and reported below would
    // be zero.
    if (j < lastRefinement) estimate = next;
  }
  if (std::fabs(next - estimate) > eps) {
    WriteMessage(std::string(name) + " exceeded max iterations");
    WriteChange("  Absolute error:", next - estimate);
    WriteChange("  Relative error:", std::fabs(next - estimate) / estimate);
  }
  return next;
}

}  // namespace

float Simpson_sp(const std::function<float(float)>& func, float a, float b,
                 std::optional<float> eps) {
  if (eps) gSimpsonEpsSp = *eps;
  return Simpson(func, a, b, gSimpsonEpsSp, 20, "Simpson_sp");
}

double Simpson_dp(const std::function<double(double)>& func, double a, double b,
                  std::optional<double> eps) {
  if (eps) gSimpsonEpsDp = *eps;
  return Simpson(func, a, b, gSimpsonEpsDp, 15, "Simpson_dp");
}

}  // namespace stormreach
