// Definite integrals by Simpson's rule with successive halving of the step.
#pragma once

#include <functional>
#include <optional>

namespace stormreach {

// The integral of func from a to b. Trapezoid sums on 1, 2, 4, ... intervals
// are combined pairwise into Simpson estimates; from the sixth refinement on
// the estimate is returned once it changes by less than eps relative to the
// last one, or when both lie within eps of zero. After the last refinement
// (20 for the 4-byte form, 15 for the 8-byte one) the estimate is returned
// anyway, with a message giving its absolute and relative change when the
// change is above eps.
// eps, when given, is kept for later calls of the same routine; it starts
// at 1e-4 (4-byte) and 1e-5 (8-byte).
float Simpson_sp(const std::function<float(float)>& func, float a, float b,
                 std::optional<float> eps = std::nullopt);
double Simpson_dp(const std::function<double(double)>& func, double a, double b,
                  std::optional<double> eps = std::nullopt);

}  // namespace stormreach
