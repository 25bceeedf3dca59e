/*
 * Evaluates a logistic curve with its slope, and reduces a sample to evenly spaced points of its
 * cumulative distribution. The distribution code sorts positions rather than values, drops the
 * tails outside the optional limits, then interpolates between neighbouring ranks. One template
 * does this for float and double, with the IndexSort overloads choosing the matching sort.
 */
#include "foundation/distributions.h"

#include <algorithm>
#include <cmath>

#include "foundation/messages.h"
#include "foundation/sorting.h"

namespace stormreach {
namespace {

void IndexSort(std::span<const float> keys, std::span<int32_t> idx) { IndexSortR4(keys, idx); }
void IndexSort(std::span<const double> keys, std::span<int32_t> idx) { IndexSortR8(keys, idx); }

template <class T>
void CumulativeDist(std::span<const T> values, std::vector<T>& cdf, int32_t nBins,
                    const CumulativeDistOptions<T>& options) {
  // Cleared before any check, so every early return leaves cdf empty; the optional counts are then
  // left untouched.
  cdf.clear();
  if (nBins < 1) {
    WriteMessage("CumulativeDist in Utilities: number of bins must be 1 or more");
    return;
  }
  const auto n = static_cast<int32_t>(values.size());
  std::vector<int32_t> order(values.size());
  IndexSort(values, order);
  // v(i): the i-th smallest value, from 1.
  const auto v = [&](int32_t i) { return values[static_cast<size_t>(order[i - 1]) - 1]; };

  // d and u are the first and last ranks kept. Both limits are strict: a value equal to minVal or
  // maxVal is dropped and counted in nBelow or nAbove.
  int32_t d = 1;
  if (options.minVal) {
    while (d <= n && !(v(d) > *options.minVal)) ++d;
    if (d >= n) {  // none, or only the last, above the minimum
      WriteMessage(
          "CumulativeDist in Utilities: array has no values greater than specified minimum");
      return;
    }
  }
  int32_t u = n;
  if (options.maxVal) {
    while (u >= 1 && !(v(u) < *options.maxVal)) --u;
  }
  // Also reached without a maxVal, when the sample has fewer than two values.
  if (u < 2) {
    WriteMessage("CumulativeDist in Utilities: array has no values less than specified maximum");
    return;
  }

  cdf.resize(static_cast<size_t>(nBins) + 1);
  // With d = 1, u = 5 and 8 bins the step is 0.5; for i = 3, p is 2.5 and the result lies halfway
  // between v(2) and v(3).
  const T step = static_cast<T>(u - d) / static_cast<T>(nBins);
  for (int32_t i = 0; i <= nBins; ++i) {
    const T p = static_cast<T>(d) + static_cast<T>(i) * step;
    const int32_t k = std::min(static_cast<int32_t>(p), n);
    T value;
    if (p == static_cast<T>(k)) {
      value = v(k);
    } else if (k < u) {
      value = v(k) + (v(k + 1) - v(k)) * (p - static_cast<T>(k));
    } else {
      // Rounding can carry p slightly past u; the top kept value is used, so v(k + 1) is not read
      // beyond the kept range.
      value = v(u);
    }
    cdf[static_cast<size_t>(i)] = value;
  }
  if (options.nBelow) *options.nBelow = d - 1;
  if (options.nAbove) *options.nAbove = n - u;
}

}  // namespace

double Logistic(double x, std::span<const double, 3> params, double& yOut, double& slopeOut) {
  const double height = params[0];
  const double rate = params[1];
  const double midpoint = params[2];
  // At the midpoint e is 1, which gives height / 2 and a slope of height * rate / 4.
  const double e = std::exp(-(x - midpoint) * rate);
  yOut = height / (1.0 + e);
  // On the flat side far from the midpoint the square overflows (and then e),
  // which would turn the slope into inf / inf; it is 0 there to the last bit.
  const double squared = (1.0 + e) * (1.0 + e);
  slopeOut = std::isinf(squared) ? 0.0 : height * rate * e / squared;
  return yOut;
}

void CumulativeDist_sp(std::span<const float> values, std::vector<float>& cdf, int32_t nBins,
                       const CumulativeDistOptions<float>& options) {
  CumulativeDist(values, cdf, nBins, options);
}

void CumulativeDist_dp(std::span<const double> values, std::vector<double>& cdf, int32_t nBins,
                       const CumulativeDistOptions<double>& options) {
  CumulativeDist(values, cdf, nBins, options);
}

}  // namespace stormreach
