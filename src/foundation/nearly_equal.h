// Near-equality of reals and comparisons driven by an operator text.
// Two reals are equal when identical, or when their difference relative to the
// larger magnitude is below a tolerance; against zero the other magnitude is
// compared with the tolerance itself. A NaN is never equal to anything.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace stormreach {

inline bool NearlyEqualR4(float a, float b, float tol = 1e-5f) {
  if (a == b) return true;
  const float absA = std::fabs(a);
  const float absB = std::fabs(b);
  const float big = absA > absB ? absA : absB;
  const float small = absA > absB ? absB : absA;
  if (small == 0.0f) return big < tol;
  return std::fabs(a - b) / big < tol;
}

// With absTol given, it alone decides: |a - b| < absTol.
inline bool NearlyEqualR8(double a, double b, double tol = 1e-8,
                          std::optional<double> absTol = std::nullopt) {
  if (a == b) return true;
  if (absTol) return std::fabs(a - b) < *absTol;
  const double absA = std::fabs(a);
  const double absB = std::fabs(b);
  const double big = absA > absB ? absA : absB;
  const double small = absA > absB ? absB : absA;
  if (small == 0.0) return big < tol;
  return std::fabs(a - b) / big < tol;
}

// Extended precision: equal when the difference is within ten times the
// smallest normal value, an exact test in practice.
inline bool NearlyEqualR16(long double a, long double b) {
  return std::fabs(a - b) < 10.0L * LDBL_MIN;
}

// lhs op rhs for op one of "=", ">", "<", "<=", ">=" (blanks around op are
// ignored). "=" on reals is near-equality with the default tolerance; on texts
// it ignores trailing blanks, and texts order by character code, the shorter
// padded with blanks. Another operator is reported and gives false.
bool isR8(double lhs, std::string_view op, double rhs);
bool isR4(float lhs, std::string_view op, float rhs);
bool isI8(int64_t lhs, std::string_view op, int64_t rhs);
bool isI4(int32_t lhs, std::string_view op, int32_t rhs);
bool isChar(std::string_view lhs, std::string_view op, std::string_view rhs);

}  // namespace stormreach
