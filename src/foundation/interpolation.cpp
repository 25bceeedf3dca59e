/*
 * Looks values up in ascending tables, interpolates between their points, and turns n-dimensional
 * indices into linear positions. Both precisions share the templates here: GetValue checks the
 * range, then has Locate find the interval. Positions count from 1, so table element i is read at
 * subscript i - 1.
 */
#include "foundation/interpolation.h"

#include <algorithm>
#include <cmath>

#include "foundation/messages.h"

namespace stormreach {
namespace {

constexpr int kOutsideTable = -9999;

template <class T>
int32_t Locate(std::span<const T> table, T v, int32_t* lo) {
  const auto n = static_cast<int32_t>(table.size());
  int32_t result = 0;
  if (n == 0) {
    result = 0;
  } else if (v <= table[0]) {
    result = 1;
  } else if (v >= table[static_cast<size_t>(n) - 1]) {
    result = n;
  } else {
    // A caller's position that is not below v would steer the search wrong.
    int32_t low = lo && *lo >= 1 && *lo <= n && table[static_cast<size_t>(*lo) - 1] <= v ? *lo : 0;
    // Both limits start outside the table, so mid stays within 1..n. For 10, 20, 30, 40 and v =
    // 25, mid 2 raises low to 2, mid 3 lowers high to 3, and the result is 2. A NaN fails each
    // comparison and ends at 0.
    int32_t high = n + 1;
    while (high - low > 1) {
      const int32_t mid = (low + high) / 2;
      if (v >= table[static_cast<size_t>(mid) - 1]) {
        low = mid;
      } else {
        high = mid;
      }
    }
    result = low;
  }
  if (lo) *lo = result;
  return result;
}

template <class T>
T GetValue(T inVal, std::span<const T> x, std::span<const T> y, int32_t* lo) {
  if (x.size() != y.size()) {
    WriteMessage("FUNCTION getValue: arrays are different size");
    return kOutsideTable;
  }
  if (x.empty() || inVal < x.front()) {
    WriteMessage("FUNCTION getValue: inVal less than minimum x value");
    return kOutsideTable;
  }
  if (inVal > x.back()) {
    WriteMessage("FUNCTION getValue: inVal greater than maximum x value");
    return kOutsideTable;
  }
  // A NaN passes both range tests above; Locate would return 0 and x[i - 1] would lie before the
  // table.
  if (std::isnan(inVal)) return inVal;  // lies nowhere in the table
  const auto i = static_cast<size_t>(Locate(x, inVal, lo));
  // This return also covers the last point, where i is n and y[i] would lie past the end.
  if (inVal == x[i - 1]) return y[i - 1];
  return y[i] + (inVal - x[i]) * (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
}

}  // namespace

int64_t LinearIndexND(std::span<const int64_t> dims, std::span<const int64_t> idx) {
  if (idx.empty()) return 1;
  // The last index needs no extent of its own, hence the + 1. With dims 3, 4 and idx 2, 3 the
  // position is 2 + 2 * 3 = 8.
  const size_t d = std::min(idx.size(), dims.size() + 1);
  int64_t position = idx[0];
  int64_t stride = 1;
  for (size_t k = 1; k < d; ++k) {
    stride *= dims[k - 1];
    position += (idx[k] - 1) * stride;
  }
  return position;
}

int32_t LocateR4(std::span<const float> table, float v, int32_t* lo) { return Locate(table, v, lo); }

int32_t LocateR8(std::span<const double> table, double v, int32_t* lo) {
  return Locate(table, v, lo);
}

float getValue_sp(float inVal, std::span<const float> x, std::span<const float> y, int32_t* lo) {
  return GetValue(inVal, x, y, lo);
}

double getValue_dp(double inVal, std::span<const double> x, std::span<const double> y,
                   int32_t* lo) {
  return GetValue(inVal, x, y, lo);
}

}  // namespace stormreach
