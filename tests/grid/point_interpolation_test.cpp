#include "grid/point_interpolation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "grid_test_support.h"

namespace stormreach {
namespace {

using grid_test::MakeGrid;
using grid_test::ScratchFolder;

using grid_test::kNd;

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

// Corners that are not data give the same answer in memory and on disk: a
// NaN corner gives nodata, and a corner below the nodata is missing, never
// returned as a value.
TEST_P(PointInterpolation, CornersWithoutDataAnswerAlikeInEitherStorage) {
  SetR4CellColRow(r4_, 3, 3, std::nanf(""));
  EXPECT_FLOAT_EQ(ExtractR4ValueXY(r4_, 12.5, 12.5), kNd);
  EXPECT_FLOAT_EQ(ExtractR4ValueXY(r4_, 12.5, 12.5, {.nodataAsZero = true}), kNd);

  SetR4CellColRow(r4_, 3, 3, 2.0f);
  SetR4CellColRow(r4_, 2, 3, -32768.0f);  // c1, below the nodata
  EXPECT_FLOAT_EQ(ExtractR4ValueXY(r4_, 12.5, 12.5), kNd);
  EXPECT_FLOAT_EQ(ExtractR4ValueXY(r4_, 10.0, 10.0), -32768.0f);  // the cell itself, as stored
  // By magnitude it is a value like any other.
  EXPECT_FLOAT_EQ(ExtractR4ValueXY(r4_, 12.5, 12.5, {.absoluteValues = true}),
                  static_cast<float>(32768.0 * 9 / 16 + 2.0 * 3 / 16 + 3.0 * 3 / 16 + 4.0 / 16));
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

// The getter split by axis gives the getter's own value, bit for bit, at every
// kind of point: between cells, on reference points and within 1e-8 of them,
// on the first and last columns and rows, on and beyond the extent's edges,
// beside nodata and NaN cells, with and without absolute values; and it leaves
// the remembered setting alone.
TEST(PointInterpolationByAxis, GivesTheGettersValueEverywhere) {
  R4Grid_type grid;
  MakeGrid<float>(grid, 6,
                  {-3.5f, 12.25f, 7.0f,  -0.5f, 9.75f, 4.0f,   //
                   2.0f,  kNd,    -6.5f, 8.125f, 1.0f, 3.0f,   //
                   5.5f,  -2.0f,  11.0f, std::nanf(""), 6.0f, -1.25f,  //
                   0.75f, 4.5f,   -8.0f, 2.25f, 10.0f, 7.5f,  //
                   1.5f,  -4.0f,  3.25f, 6.5f,  -9.0f, 0.25f});
  std::vector<double> xs, ys;
  for (double v = -5.0; v <= 65.0; v += 1.25) xs.push_back(v);
  for (double v = -5.0; v <= 55.0; v += 1.25) ys.push_back(v);
  for (double v : {0.0, 10.0, 50.0, 60.0}) {
    for (double d : {-1e-7, -5e-9, 5e-9, 1e-7}) xs.push_back(v + d);
  }
  for (double v : {0.0, 20.0, 40.0, 50.0}) {
    for (double d : {-1e-7, -5e-9, 5e-9, 1e-7}) ys.push_back(v + d);
  }
  for (bool absolute : {false, true}) {
    for (double x : xs) {
      for (double y : ys) {
        ResetExtractR4AbsoluteSetting();
        const float byAxis = InMemoryR4ValueXY(grid, ColumnAxis(grid, x), RowAxis(grid, y), absolute);
        EXPECT_FALSE(ExtractR4AbsoluteSetting());
        const float getter = ExtractR4ValueXY(grid, x, y, {.absoluteValues = absolute});
        ASSERT_EQ(std::bit_cast<uint32_t>(byAxis), std::bit_cast<uint32_t>(getter))
            << "x " << x << " y " << y << " absolute " << absolute;
      }
    }
  }
  ResetExtractR4AbsoluteSetting();
}

}  // namespace
}  // namespace stormreach
