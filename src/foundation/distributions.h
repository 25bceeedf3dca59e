// A logistic curve with its slope, and the cumulative distribution of a set
// of values between optional limits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace stormreach {

// params: height A, rate k, midpoint x0. yOut = A / (1 + e) and slopeOut =
// A k e / (1 + e)^2 with e = exp(-(x - x0) k); returns yOut. Far out on
// either side, where e overflows or vanishes, the slope is 0.
double Logistic(double x, std::span<const double, 3> params, double& yOut, double& slopeOut);

template <class T>
struct CumulativeDistOptions {
  std::optional<T> minVal{}, maxVal{};  // only values strictly inside count
  int32_t* nBelow = nullptr;            // values at or below minVal
  int32_t* nAbove = nullptr;            // values at or above maxVal
};

// cdf[i], i = 0..nBins, is the value at the fraction i / nBins of the way
// through the sorted values inside the limits, interpolated linearly between
// neighbours: cdf[0] is the smallest of them, cdf[nBins] the largest. A
// message and an empty cdf when fewer than one bin is asked for, when at most
// one value lies above minVal, or when fewer than two lie below maxVal.
void CumulativeDist_sp(std::span<const float> values, std::vector<float>& cdf, int32_t nBins,
                       const CumulativeDistOptions<float>& options = {});
void CumulativeDist_dp(std::span<const double> values, std::vector<double>& cdf, int32_t nBins,
                       const CumulativeDistOptions<double>& options = {});

}  // namespace stormreach
