/*
 * Checks that the reversing functions turn arrays round in place, singly or in pairs, and that the
 * swaps exchange two values, with empty, one-element and unequal inputs among the cases.
 */
#include "foundation/array_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace stormreach {
namespace {

TEST(ArrayOrder, ReversesOneArrayOrAPair) {
  std::vector<int32_t> empty;
  ReverseArrayI4(empty);
  EXPECT_TRUE(empty.empty());
  std::vector<float> one = {4.0f};
  ReverseArrayR4(one);
  EXPECT_EQ(one, std::vector<float>{4.0f});
  // The nines at both ends lie outside the view and must stay where they are.
  std::vector<int32_t> row = {9, 1, 2, 3, 9};
  ReverseArrayI4(std::span<int32_t>(row).subspan(1, 3));  // a view reverses its own elements
  EXPECT_EQ(row, (std::vector<int32_t>{9, 3, 2, 1, 9}));

  std::vector<double> x = {1, 2, 3}, y = {4, 5, 6};
  ReverseArray8(x, y);
  EXPECT_EQ(x, (std::vector<double>{3, 2, 1}));
  EXPECT_EQ(y, (std::vector<double>{6, 5, 4}));
  std::vector<int64_t> a = {1, 2, 3, 4}, b = {7, 8};  // unequal: each by its own length
  ReverseArraysI8(a, b);
  EXPECT_EQ(a, (std::vector<int64_t>{4, 3, 2, 1}));
  EXPECT_EQ(b, (std::vector<int64_t>{8, 7}));
  // An empty first array must not keep the second from being handled.
  std::vector<float> c = {1}, d = {};
  ReverseArraysR4(d, c);
  EXPECT_EQ(c, std::vector<float>{1});

  int32_t i = 1, j = 2;
  SwapI4(i, j);
  // One number checks both values: swapped they give 21, unswapped 12.
  EXPECT_EQ(i * 10 + j, 21);
  double p = 1.5, q = -2.5;
  SwapR8(p, q);
  EXPECT_EQ(p, -2.5);
  EXPECT_EQ(q, 1.5);
}

}  // namespace
}  // namespace stormreach
