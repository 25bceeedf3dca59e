#include "foundation/array_order.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace stormreach {
namespace {

template <typename T>
void ReversePair(std::span<T> a, std::span<T> b) {
  std::reverse(a.begin(), a.end());
  std::reverse(b.begin(), b.end());
}

}  // namespace

void ReverseArrayR4(std::span<float> a) { std::reverse(a.begin(), a.end()); }
void ReverseArrayI4(std::span<int32_t> a) { std::reverse(a.begin(), a.end()); }

void ReverseArray8(std::span<double> a, std::span<double> b) { ReversePair(a, b); }
void ReverseArraysR4(std::span<float> a, std::span<float> b) { ReversePair(a, b); }
void ReverseArraysI4(std::span<int32_t> a, std::span<int32_t> b) { ReversePair(a, b); }
void ReverseArraysI8(std::span<int64_t> a, std::span<int64_t> b) { ReversePair(a, b); }

int32_t AngleToD8Code(float angle) {
  // One entry per eighth of a quarter turn, computed in 4-byte arithmetic.
  constexpr float kEighthQuarter = 0.3926991f;
  constexpr std::array<int32_t, 17> kCodes = {3, 3, 2, 2, 1, 1, 8, 8, 7, 7, 6, 6, 5, 5, 4, 4, 3};
  const float k = std::trunc(angle / kEighthQuarter);
  if (!(k >= 0.0f && k <= 16.0f)) return -9999;
  return kCodes[static_cast<size_t>(k)];
}

}  // namespace stormreach
