#include "foundation/sorting.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace stormreach {
namespace {

// A range of at most this many elements is left to the final insertion pass.
constexpr std::ptrdiff_t kInsertionRun = 17;

template <typename T>
bool IsNaN(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::isnan(v);
  } else {
    return false;
  }
}

// Moves the NaNs of a to its end, both groups keeping their order; returns the
// number of other values. Ordinary comparisons are then exact on a[0, result).
template <typename T>
std::ptrdiff_t MoveNaNsToEnd(std::span<T> a) {
  if constexpr (std::is_floating_point_v<T>) {
    const auto firstNaN = std::find_if(a.begin(), a.end(), [](T v) { return std::isnan(v); });
    if (firstNaN == a.end()) return std::ssize(a);
    return std::stable_partition(firstNaN, a.end(), [](T v) { return !std::isnan(v); }) - a.begin();
  } else {
    return std::ssize(a);
  }
}

// Insertion pass over a[0, n) of NaN-free values; equal values never pass
// each other.
template <typename T>
void InsertionPass(T* a, std::ptrdiff_t n) {
  for (std::ptrdiff_t j = 1; j < n; ++j) {
    const T v = a[j];
    if (v >= a[j - 1]) continue;
    std::ptrdiff_t k = j;
    do {
      a[k] = a[k - 1];
      --k;
    } while (k > 0 && !(v >= a[k - 1]));
    a[k] = v;
  }
}

// The partition of lo..hi around the median of three at lo, mid and hi:
// afterwards a[lo, i) <= p <= a[i, hi] with both parts non-empty; returns i.
template <typename T>
std::ptrdiff_t Partition(T* a, std::ptrdiff_t lo, std::ptrdiff_t hi, T p) {
  std::ptrdiff_t i = hi;
  for (std::ptrdiff_t h = lo + 1; h < i; ++h) {
    if (!(a[h] > p)) continue;
    while (!(p >= a[i])) {
      if (--i == h) return i;
    }
    std::swap(a[h], a[i]);
  }
  return i;
}

// Splits lo..hi, whose largest value is p, into the values below p and the
// run of values equal to p after them; returns the start of that run.
template <typename T>
std::ptrdiff_t SetApartMaximum(T* a, std::ptrdiff_t lo, std::ptrdiff_t hi, T p) {
  std::ptrdiff_t i = lo;
  std::ptrdiff_t j = hi;
  while (true) {
    while (i <= j && a[i] < p) ++i;
    while (i <= j && !(a[j] < p)) --j;
    if (i >= j) return i;
    std::swap(a[i++], a[j--]);
  }
}

// Partitions a[lo..hi] (0-based, NaN-free) until every range left holds at
// most kInsertionRun elements. Ranges wait on an explicit stack, the larger
// part pushed and the smaller worked on, so the stack never holds more than
// log2(n) ranges. `bounded` says a[hi + 1] is at least every value of the
// range; a pivot equal to that bound is the range's maximum, and all its
// copies are set apart in one pass instead of one element per level.
template <typename T>
void PartitionRanges(T* a, std::ptrdiff_t lo, std::ptrdiff_t hi, bool bounded) {
  struct Range {
    std::ptrdiff_t lo, hi;
    bool bounded;
  };
  Range stack[64];
  int top = 0;
  stack[top++] = {lo, hi, bounded};
  while (top > 0) {
    Range r = stack[--top];
    while (r.hi - r.lo >= kInsertionRun) {
      const std::ptrdiff_t mid = r.lo + (r.hi - r.lo) / 2;
      if (a[r.lo] > a[mid]) std::swap(a[r.lo], a[mid]);
      if (a[mid] > a[r.hi]) {
        std::swap(a[mid], a[r.hi]);
        if (a[r.lo] > a[mid]) std::swap(a[r.lo], a[mid]);
      }
      const T p = a[mid];
      if (r.bounded && !(p < a[r.hi + 1])) {
        r.hi = SetApartMaximum(a, r.lo, r.hi, p) - 1;
        continue;
      }
      const std::ptrdiff_t i = Partition(a, r.lo, r.hi, p);
      Range left{r.lo, i - 1, true};
      Range right{i, r.hi, r.bounded};
      if (left.hi - left.lo < right.hi - right.lo) std::swap(left, right);
      if (left.hi - left.lo >= kInsertionRun) stack[top++] = left;
      r = right;
    }
  }
}

// Input that is already in order, either way, is common (rows of a DEM,
// sorted tables): one look settles it in a single pass, and reversing
// descending input keeps the result.
template <typename T>
void QuickSort(std::span<T> a) {
  const std::ptrdiff_t n = MoveNaNsToEnd(a);
  T* const v = a.data();
  if (std::is_sorted(v, v + n, std::greater<T>())) std::reverse(v, v + n);
  if (std::is_sorted(v, v + n)) return;
  if (n > kInsertionRun) PartitionRanges(v, 0, n - 1, false);
  InsertionPass(v, n);
}

template <typename T>
void QuickSortRange(std::span<T> a, int32_t lo, int32_t hi) {
  if (lo < 1 || hi > std::ssize(a) || hi - lo < kInsertionRun) return;
  const std::span<T> range = a.subspan(lo - 1, static_cast<std::size_t>(hi - lo + 1));
  const std::ptrdiff_t n = MoveNaNsToEnd(range);
  if (n > kInsertionRun) PartitionRanges(range.data(), 0, n - 1, false);
}

template <typename T>
void InsertionSort(std::span<T> a) {
  InsertionPass(a.data(), MoveNaNsToEnd(a));
}

// Index sort ordering: `Greater(a, b)` when key a must come after key b.
struct PlainOrder {
  template <typename K>
  static bool Greater(K a, K b) {
    return a > b;
  }
};
struct NaNLastOrder {
  template <typename K>
  static bool Greater(K a, K b) {
    return a > b || (std::isnan(a) && !std::isnan(b));
  }
};

// A bottom-up merge sort of 1-based positions: ordered pairs, then fours by
// direct comparisons, then merges of runs of 4, 8, 16, ... that copy only the
// left run aside. A later position passes an earlier one only on a strictly
// greater key, so equal keys keep increasing positions.
template <typename Order, typename K, typename I>
void IndexSortWith(std::span<const K> keys, I* idx, std::ptrdiff_t n) {
  const auto key = [&keys](I position) { return keys[static_cast<std::size_t>(position - 1)]; };
  const auto after = [&key](I x, I y) { return Order::Greater(key(x), key(y)); };

  for (std::ptrdiff_t k = 1; k < n; k += 2) {
    const bool swapped = Order::Greater(keys[k - 1], keys[k]);
    idx[k - 1] = static_cast<I>(swapped ? k + 1 : k);
    idx[k] = static_cast<I>(swapped ? k : k + 1);
  }
  if (n % 2 == 1) idx[n - 1] = static_cast<I>(n);

  std::ptrdiff_t run = 2;
  if (n > 2) {
    for (std::ptrdiff_t g = 0; g + 2 < n; g += 4) {  // a last group of one or two stays
      I* q = idx + g;
      const I a1 = q[0];
      const I a2 = q[1];
      if (g + 4 <= n) {
        const I b1 = q[2];
        const I b2 = q[3];
        if (!after(a2, b1)) continue;
        if (!after(a1, b1)) {
          q[1] = b1;
          if (!after(a2, b2)) {
            q[2] = a2;
          } else {
            q[2] = b2;
            q[3] = a2;
          }
        } else if (!after(a1, b2)) {
          q[0] = b1;
          q[1] = a1;
          if (!after(a2, b2)) {
            q[2] = a2;
          } else {
            q[2] = b2;
            q[3] = a2;
          }
        } else {
          q[0] = b1;
          q[1] = b2;
          q[2] = a1;
          q[3] = a2;
        }
      } else {
        const I b1 = q[2];
        if (!after(a2, b1)) break;
        if (!after(a1, b1)) {
          q[1] = b1;
          q[2] = a2;
        } else {
          q[0] = b1;
          q[1] = a1;
          q[2] = a2;
        }
      }
    }
    run = 4;
  }

  std::vector<I> work;
  for (; run < n; run *= 2) {
    if (work.empty()) work.resize(static_cast<std::size_t>(n));
    for (std::ptrdiff_t s = 0; s + run < n; s += 2 * run) {
      I* out = idx + s;
      I* right = idx + s + run;
      I* const rightEnd = idx + std::min(s + 2 * run, n);
      if (!after(right[-1], right[0])) continue;  // the two runs are already in order
      std::copy(out, right, work.data());
      const I* left = work.data();
      const I* const leftEnd = left + run;
      while (left < leftEnd && right < rightEnd) {
        *out++ = after(*left, *right) ? *right++ : *left++;
      }
      std::copy(left, leftEnd, out);
    }
  }
}

template <typename K, typename I>
void IndexSort(std::span<const K> keys, std::span<I> idx) {
  const std::ptrdiff_t n = std::min(std::ssize(keys), std::ssize(idx));
  if (n <= 0) return;
  const std::span<const K> used = keys.first(static_cast<std::size_t>(n));
  if (std::any_of(used.begin(), used.end(), [](K v) { return IsNaN(v); })) {
    IndexSortWith<NaNLastOrder>(used, idx.data(), n);
  } else {
    IndexSortWith<PlainOrder>(used, idx.data(), n);
  }
}

}  // namespace

void QuickSortR8(std::span<double> a) { QuickSort(a); }
void QuickSortR4(std::span<float> a) { QuickSort(a); }
void QuickSortI4(std::span<int32_t> a) { QuickSort(a); }

void QuickSortR8Range(std::span<double> a, int32_t lo, int32_t hi) { QuickSortRange(a, lo, hi); }
void QuickSortR4Range(std::span<float> a, int32_t lo, int32_t hi) { QuickSortRange(a, lo, hi); }
void QuickSortI4Range(std::span<int32_t> a, int32_t lo, int32_t hi) { QuickSortRange(a, lo, hi); }

void InsertionSortR8(std::span<double> a) { InsertionSort(a); }
void InsertionSortR4(std::span<float> a) { InsertionSort(a); }
void InsertionSortI4(std::span<int32_t> a) { InsertionSort(a); }

void IndexSortR8(std::span<const double> keys, std::span<int32_t> idx) { IndexSort(keys, idx); }
void IndexSortR4(std::span<const float> keys, std::span<int32_t> idx) { IndexSort(keys, idx); }
void IndexSortI4(std::span<const int32_t> keys, std::span<int32_t> idx) { IndexSort(keys, idx); }
void IndexSortI8(std::span<const int64_t> keys, std::span<int64_t> idx) { IndexSort(keys, idx); }

}  // namespace stormreach
