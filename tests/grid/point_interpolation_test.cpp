#include "grid/point_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "grid_test_support.h"

namespace stormreach {
namespace {

using grid_test::MakeGrid;
using grid_test::ScratchFolder;

constexpr float kNd = -9999.0f;

// 4 x 4 cells of 10 at the origin. Row 1 first; cells (2,3) = 1, (3,3) = 2,
// (2,2) = 3, (3,2) = 4, the border cells numbered 10 r + c, (4,4) = 44.
template <class T>
std::vector<T> Values() {
  return {11, 12, 13, 14,  //
          21, 3,  4,  24,  //
          31, 1,  2,  34,  //
          41, 42, 43, 44};
}

class PointInterpolation : public grid_test::InMemoryAndOnDiskTest {
 protected:
  void SetUp() override {
    ResetExtractR4AbsoluteSetting();
    MakeGrid<float>(r4_, 4, Values<float>(), GetParam());
    MakeGrid<double>(r8_, 4, Values<double>(), GetParam());
  }
  void TearDown() override { ResetExtractR4AbsoluteSetting(); }
  R4Grid_type r4_;
  R8Grid_type r8_;
};

INSTANTIATE_TEST_SUITE_P(InMemoryAndOnDisk, PointInterpolation, ::testing::Bool(),
                         grid_test::StorageName);

TEST_P(PointInterpolation, BilinearAndItsOptions) {
  struct Case {
    const char* name;
    double x, y;
    ExtractR4ValueXYOptions options;
    float expected;
  } cases[] = {
      {"bilinear", 12.5, 12.5, {}, 1.75f},
      {"no interpolation", 12.5, 12.5, {.noInterpolation = true}, 1.0f},
      {"interpolate false", 12.5, 12.5, {.interpolate = false}, 1.0f},
      {"conflicting options", 12.5, 12.5, {.interpolate = true, .noInterpolation = true}, kNd},
      {"on a reference point", 10.0, 10.0, {}, 1.0f},
      {"nearest", 16.0, 16.0, {.nearest = true}, 4.0f},
      {"border cell", 2.0, 2.0, {}, 41.0f},
      {"north-east corner of the extent", 40.0, 40.0, {}, 14.0f},
      {"east of the extent", 40.1, 5.0, {}, kNd},
      {"inside the last column", 35.0, 5.0, {}, 44.0f},
      {"south of the extent", 5.0, -0.1, {}, kNd},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(ExtractR4ValueXY(r4_, c.x, c.y, c.options), c.expected) << c.name;
  }
  EXPECT_DOUBLE_EQ(ExtractR8ValueXY(r8_, 12.5, 12.5), 1.75);
  EXPECT_DOUBLE_EQ(ExtractR8ValueXY(r8_, 12.5, 12.5, {.noInterpolation = true}), 1.0);
  EXPECT_DOUBLE_EQ(ExtractR8ValueXY(r8_, 35.0, 5.0), -9999.0);  // beyond xmax
  EXPECT_DOUBLE_EQ(ExtractR8ValueXY(r8_, 30.0, 30.0), 14.0);

  // Bit for bit: the four weighted corners summed in 8-byte reals in this order.
  SetR4CellColRow(r4_, 2, 3, 0.1f);
  SetR4CellColRow(r4_, 3, 3, 1.3f);
  SetR4CellColRow(r4_, 2, 2, 2.7f);
  SetR4CellColRow(r4_, 3, 2, 7.9f);
  const double x = 13.7, y = 17.3;
  const double fx = (x - 10.0) / 10.0, fy = (y - 10.0) / 10.0;
  const double c1 = 0.1f, c2 = 1.3f, c3 = 2.7f, c4 = 7.9f;
  const auto expected = static_cast<float>(c1 * (1.0 - fx) * (1.0 - fy) + c2 * fx * (1.0 - fy) +
                                           c3 * (1.0 - fx) * fy + c4 * fx * fy);
  EXPECT_EQ(ExtractR4ValueXY(r4_, x, y), expected);
  if (GetParam()) {
    EXPECT_TRUE(r4_.cellAccess());
  }
}

TEST_P(PointInterpolation, MissingCorners) {
  SetR4CellColRow(r4_, 3, 2, kNd);
  EXPECT_FLOAT_EQ(ExtractR4ValueXY(r4_, 12.5, 12.5), 1.0f);  // the value of c1
  EXPECT_FLOAT_EQ(ExtractR4ValueXY(r4_, 12.5, 12.5, {.nodataAsZero = true}), 1.5f);
  SetR4CellColRow(r4_, 2, 3, kNd);
  EXPECT_FLOAT_EQ(ExtractR4ValueXY(r4_, 12.5, 12.5), kNd);

  SetR8Cell(r8_, 3, 2, -9999.0);
  EXPECT_DOUBLE_EQ(ExtractR8ValueXY(r8_, 12.5, 12.5), 1.0);
}

TEST_P(PointInterpolation, NaNCornersGiveNodata) {
  SetR4CellColRow(r4_, 3, 3, std::nanf(""));
  const float v = ExtractR4ValueXY(r4_, 12.5, 12.5);
  // In memory a NaN corner gives nodata; on disk it reads as nodata and counts as missing.
  EXPECT_FLOAT_EQ(v, GetParam() ? 1.0f : kNd);
}

TEST_P(PointInterpolation, AbsoluteSettingIsRemembered) {
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c) SetR4CellColRow(r4_, c, r, -ExtractR4ValueColRow(r4_, c, r));
  EXPECT_FLOAT_EQ(ExtractR4ValueXY(r4_, 12.5, 12.5), -1.75f);
  EXPECT_FLOAT_EQ(ExtractR4ValueXY(r4_, 12.5, 12.5, {.absoluteValues = true}), 1.75f);
  EXPECT_FLOAT_EQ(ExtractR4ValueXY(r4_, 12.5, 12.5), 1.75f);
  EXPECT_TRUE(ExtractR4AbsoluteSetting());
  EXPECT_FLOAT_EQ(ExtractR4ValueXY(r4_, 50.0, 12.5), kNd);  // nodata itself is not made absolute
  EXPECT_FLOAT_EQ(ExtractR4ValueXY(r4_, 12.5, 12.5, {.absoluteValues = false}), -1.75f);
}

}  // namespace
}  // namespace stormreach
