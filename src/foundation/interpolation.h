// Positions in tables and arrays: locating a value in an ascending table,
// piecewise-linear interpolation in an x-y table, and the linear position of
// an element of an n-dimensional array. Positions count from 1.
#pragma once

#include <cstdint>
#include <span>

namespace stormreach {

// Position of element idx in an array of shape dims stored first index
// fastest, all indices from 1: idx[0] + sum over k >= 1 of (idx[k] - 1) times
// dims[0] * ... * dims[k - 1]. dims and idx have equal lengths (indices
// beyond the extents given are ignored); no indices at all name the single
// element, 1.
int64_t LinearIndexND(std::span<const int64_t> dims, std::span<const int64_t> idx);

// Position i in the ascending table with table(i) <= v < table(i + 1): 1 when
// v is at or below the first value, n at or above the last, 0 for an empty
// table or a NaN. `lo`, when given, is a known lower bound that shortens the
// search (ignored when it is not one) and receives the result.
int32_t LocateR4(std::span<const float> table, float v, int32_t* lo = nullptr);
int32_t LocateR8(std::span<const double> table, double v, int32_t* lo = nullptr);

// The piecewise-linear function through (x(i), y(i)), x ascending, at inVal.
// Outside x(1)..x(n), for an empty table or tables of different sizes it
// writes a message and gives -9999; a NaN gives NaN. `lo` as in LocateR4.
float getValue_sp(float inVal, std::span<const float> x, std::span<const float> y,
                  int32_t* lo = nullptr);
double getValue_dp(double inVal, std::span<const double> x, std::span<const double> y,
                   int32_t* lo = nullptr);

}  // namespace stormreach
