// Sorting. The quicksorts put an array's values in ascending order in place;
// the index sorts leave the keys alone and fill an index array with the
// 1-based positions of the keys in ascending order, equal keys in increasing
// position (table writers and rasterizers rely on that order for equal IDs).
//
// NaN keys sort after every other value (after +infinity), NaNs among
// themselves in the order they came in. Nodata values such as -9999 sort like
// any other value. No state, no status, no messages.
#pragma once

#include <cstdint>
#include <span>

namespace stormreach {

// Ascending order in place. A run of equal values costs one linear pass, and
// the work stack stays logarithmic whatever the data.
void QuickSortR8(std::span<double> a);
void QuickSortR4(std::span<float> a);
void QuickSortI4(std::span<int32_t> a);

// The partitioning step on positions lo..hi (1-based, inclusive): afterwards
// every value lies within its final run of at most 17 elements, so one
// insertion pass over the array finishes the sort. NaNs in lo..hi move to its
// end first.
void QuickSortR8Range(std::span<double> a, int32_t lo, int32_t hi);
void QuickSortR4Range(std::span<float> a, int32_t lo, int32_t hi);
void QuickSortI4Range(std::span<int32_t> a, int32_t lo, int32_t hi);

// Insertion sort of the whole array; quick when every value is already near
// its place. Equal values keep their order.
void InsertionSortR8(std::span<double> a);
void InsertionSortR4(std::span<float> a);
void InsertionSortI4(std::span<int32_t> a);

// With n the smaller of the two lengths, idx[0..n) receives the 1-based
// positions 1..n ordered so that their keys ascend, ties by position (a
// stable sort). Entries of idx beyond n are left as they were.
void IndexSortR8(std::span<const double> keys, std::span<int32_t> idx);
void IndexSortR4(std::span<const float> keys, std::span<int32_t> idx);
void IndexSortI4(std::span<const int32_t> keys, std::span<int32_t> idx);
void IndexSortI8(std::span<const int64_t> keys, std::span<int64_t> idx);

}  // namespace stormreach
