/*
 * Reverses arrays in place, singly or as pairs; the typed functions are thin wrappers around
 * std::reverse, and empty spans are left as they are.
 */
#include "foundation/array_order.h"

#include <algorithm>

namespace stormreach {
namespace {

// With equal lengths, entries that shared an index still share one afterwards.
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

}  // namespace stormreach
