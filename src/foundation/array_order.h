// Reversing arrays in place and exchanging two values.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

namespace stormreach {

// a(k) takes the value that stood at a(n + 1 - k).
void ReverseArrayR4(std::span<float> a);
void ReverseArrayI4(std::span<int32_t> a);

// Both arrays reversed in place, as paired lists (x and y of a run of
// vertices). Arrays of different lengths are each reversed by their own
// length, so no element is read or written outside either array.
void ReverseArray8(std::span<double> a, std::span<double> b);
void ReverseArraysR4(std::span<float> a, std::span<float> b);
void ReverseArraysI4(std::span<int32_t> a, std::span<int32_t> b);
void ReverseArraysI8(std::span<int64_t> a, std::span<int64_t> b);

inline void SwapI4(int32_t& x, int32_t& y) { std::swap(x, y); }
inline void SwapR4(float& x, float& y) { std::swap(x, y); }
inline void SwapR8(double& x, double& y) { std::swap(x, y); }

}  // namespace stormreach
