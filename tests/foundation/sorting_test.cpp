#include "foundation/sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace stormreach {
namespace {

// Value patterns that exercise the partition: its median of three, long runs
// of equal values, and already ordered input.
enum class Pattern { Random, FewDistinct, Sorted, Reversed, AllEqual, OrganPipe };

template <typename T>
std::vector<T> MakeValues(Pattern pattern, int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<T> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    switch (pattern) {
      case Pattern::Random:
        v[i] = static_cast<T>(static_cast<int64_t>(rng() % 2000001) - 1000000) / T{8};
        break;
      case Pattern::FewDistinct:
        v[i] = static_cast<T>(rng() % 3) - T{1};
        break;
      case Pattern::Sorted:
        v[i] = static_cast<T>(i);
        break;
      case Pattern::Reversed:
        v[i] = static_cast<T>(n - i);
        break;
      case Pattern::AllEqual:
        v[i] = static_cast<T>(-9999);
        break;
      case Pattern::OrganPipe:
        v[i] = static_cast<T>(std::min(i, n - i));
        break;
    }
  }
  return v;
}

constexpr Pattern kPatterns[] = {Pattern::Random,   Pattern::FewDistinct, Pattern::Sorted,
                                 Pattern::Reversed, Pattern::AllEqual,    Pattern::OrganPipe};
constexpr int kSizes[] = {0, 1, 2, 3, 16, 17, 18, 19, 35, 100, 1000, 5003};

template <typename T>
void ExpectQuickSortAgreesWithStd(void (*sort)(std::span<T>)) {
  for (const Pattern pattern : kPatterns) {
    for (const int n : kSizes) {
      SCOPED_TRACE("pattern " + std::to_string(static_cast<int>(pattern)) + " n " +
                   std::to_string(n));
      std::vector<T> values = MakeValues<T>(pattern, n, 17u + static_cast<uint32_t>(n));
      std::vector<T> expected = values;
      std::sort(expected.begin(), expected.end());
      sort(values);
      EXPECT_EQ(values, expected);
    }
  }
}

TEST(QuickSort, AgreesWithStdSortForEveryPatternAndSize) {
  ExpectQuickSortAgreesWithStd<double>(QuickSortR8);
  ExpectQuickSortAgreesWithStd<float>(QuickSortR4);
  ExpectQuickSortAgreesWithStd<int32_t>(QuickSortI4);
}

// Both ways in: the partitioning step followed by the insertion pass, and the
// step applied to an inner range only.
TEST(QuickSort, RangeStepLeavesShortRunsForTheInsertionPass) {
  std::vector<float> values = MakeValues<float>(Pattern::Random, 500, 5);
  std::vector<float> expected = values;
  std::sort(expected.begin(), expected.end());
  QuickSortR4Range(values, 1, 500);
  InsertionSortR4(values);
  EXPECT_EQ(values, expected);

  // Seventeen elements are not a range the step touches.
  std::vector<int32_t> seventeen = MakeValues<int32_t>(Pattern::Reversed, 17, 1);
  const std::vector<int32_t> before = seventeen;
  QuickSortI4Range(seventeen, 1, 17);
  EXPECT_EQ(seventeen, before);

  // An inner range is partitioned within itself; the elements outside stay.
  std::vector<double> inner = MakeValues<double>(Pattern::Reversed, 60, 1);
  QuickSortR8Range(inner, 11, 50);
  EXPECT_EQ(inner[9], 51.0);
  EXPECT_EQ(inner[50], 10.0);
  std::vector<double> middle(inner.begin() + 10, inner.begin() + 50);
  InsertionSortR8(middle);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(middle[i], 11.0 + i);
}

// A flat DEM handed to the statistics is millions of equal values; the sort
// must neither go one level deeper per element nor take quadratic time.
TEST(QuickSort, LongRunsOfEqualValuesAreLinear) {
  std::vector<float> flat(3'000'000, 412.5f);
  for (size_t i = 0; i < flat.size(); i += 100'003) flat[i] = static_cast<float>(i % 7);
  std::vector<float> expected = flat;
  std::sort(expected.begin(), expected.end());
  QuickSortR4(flat);
  EXPECT_EQ(flat, expected);
}

// NaN goes after every value, +infinity included; NaNs keep their order
// (told apart by their payloads).
TEST(QuickSort, NaNsGoLastInTheirOrder) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nanA = std::nanf("1");
  const float nanB = std::nanf("2");
  std::vector<float> values(40);
  for (int i = 0; i < 40; ++i) values[i] = static_cast<float>((i * 7) % 40);
  values[3] = nanB;
  values[10] = inf;
  values[25] = nanA;
  values[39] = -inf;
  QuickSortR4(values);
  EXPECT_EQ(values[0], -inf);
  EXPECT_EQ(values[37], inf);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.begin() + 38));
  uint32_t bits[2];
  std::memcpy(&bits[0], &values[38], 4);
  std::memcpy(&bits[1], &values[39], 4);
  uint32_t bitsB = 0;
  uint32_t bitsA = 0;
  std::memcpy(&bitsB, &nanB, 4);
  std::memcpy(&bitsA, &nanA, 4);
  EXPECT_EQ(bits[0], bitsB);
  EXPECT_EQ(bits[1], bitsA);
}

template <typename K, typename I>
std::vector<I> StdStableIndex(const std::vector<K>& keys) {
  std::vector<I> idx(keys.size());
  std::iota(idx.begin(), idx.end(), I{1});
  std::stable_sort(idx.begin(), idx.end(), [&keys](I a, I b) { return keys[a - 1] < keys[b - 1]; });
  return idx;
}

template <typename K, typename I>
void ExpectIndexSortAgreesWithStd(void (*sort)(std::span<const K>, std::span<I>)) {
  for (const Pattern pattern : kPatterns) {
    for (int n = 0; n <= 40; ++n) {
      for (const int size : {n, n == 0 ? 0 : n * 37 + 5}) {
        SCOPED_TRACE("pattern " + std::to_string(static_cast<int>(pattern)) + " n " +
                     std::to_string(size));
        const std::vector<K> keys = MakeValues<K>(pattern, size, 91u + static_cast<uint32_t>(size));
        std::vector<I> idx(keys.size(), I{-5});
        sort(keys, idx);
        EXPECT_EQ(idx, (StdStableIndex<K, I>(keys)));
      }
    }
  }
}

TEST(IndexSort, AgreesWithStdStableSortForEveryPatternAndSize) {
  ExpectIndexSortAgreesWithStd<double, int32_t>(IndexSortR8);
  ExpectIndexSortAgreesWithStd<float, int32_t>(IndexSortR4);
  ExpectIndexSortAgreesWithStd<int32_t, int32_t>(IndexSortI4);
  ExpectIndexSortAgreesWithStd<int64_t, int64_t>(IndexSortI8);
}

TEST(IndexSort, SmallCasesAndLengths) {
  struct Case {
    std::vector<int32_t> keys;
    size_t idxLength;
    std::vector<int32_t> expected;  // the whole index array after the call (0 = untouched)
  };
  const Case cases[] = {
      {{3, 1, 3, 1}, 4, {2, 4, 1, 3}},
      {{1, 2, 3, 4, 5}, 5, {1, 2, 3, 4, 5}},
      {{5, 5, 5}, 3, {1, 2, 3}},
      {{4}, 1, {1}},
      {{}, 3, {0, 0, 0}},               // no key: nothing written
      {{2, 1}, 4, {2, 1, 0, 0}},        // only the first n entries change
      {{9, 8, 7, 1, 0}, 3, {3, 2, 1}},  // only the first n keys take part
      {{2, 2, 1, 1, 2}, 5, {3, 4, 1, 2, 5}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> idx(c.idxLength, 0);
    IndexSortI4(c.keys, idx);
    EXPECT_EQ(idx, c.expected) << ::testing::PrintToString(c.keys);
  }
  const std::vector<int64_t> ids = {7, 3, 7};
  std::vector<int64_t> idx8(3);
  IndexSortI8(ids, idx8);
  EXPECT_EQ(idx8, (std::vector<int64_t>{2, 1, 3}));
}

// NaN keys come after every other key, in increasing position; the order of
// the rest is the stable order.
TEST(IndexSort, NaNKeysGoLastInPositionOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> keys = {nan, 2.0, inf, nan, -1.0, 2.0, nan, -inf, 0.0};
  std::vector<int32_t> idx(keys.size());
  IndexSortR8(keys, idx);
  EXPECT_EQ(idx, (std::vector<int32_t>{8, 5, 9, 2, 6, 3, 1, 4, 7}));

  std::vector<float> many(1000);
  for (size_t i = 0; i < many.size(); ++i) {
    many[i] = i % 5 == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(i % 13);
  }
  std::vector<int32_t> order(many.size());
  IndexSortR4(many, order);
  for (size_t k = 0; k < 800; ++k) ASSERT_FALSE(std::isnan(many[order[k] - 1]));
  for (size_t k = 1; k < 800; ++k) {
    const float a = many[order[k - 1] - 1];
    const float b = many[order[k] - 1];
    ASSERT_TRUE(a < b || (a == b && order[k - 1] < order[k])) << k;
  }
  for (size_t k = 800; k < 1000; ++k) {
    ASSERT_TRUE(std::isnan(many[order[k] - 1]));
    if (k > 800) {
      ASSERT_LT(order[k - 1], order[k]);
    }
  }
}

}  // namespace
}  // namespace stormreach
