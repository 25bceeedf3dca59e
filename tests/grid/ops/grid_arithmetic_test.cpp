/*
 * Checks cell-by-cell multiplication, subtraction and division of two grids, plus the NDVI of two
 * images, against small hand-worked tables. A test builds its inputs with MakeGrid, calls the
 * function under test and reads the returned grid back with Cells. Refusals show up as a screen
 * message, caught by ScreenOutput, and a result without a header. The grid tests are parameterised
 * on storage, so the same tables must hold in memory and on disk.
 */
#include "grid/ops/grid_arithmetic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "grid/grid_test_support.h"
#include "grid/ops/ops_test_support.h"

namespace stormreach {
namespace {

using grid_test::Cells;
using grid_test::MakeGrid;
using grid_test::ScreenOutput;
using ::testing::NanSensitiveFloatEq;
using ::testing::Pointwise;

using grid_test::kNd;
using grid_test::kNaN;

class GridArithmeticTest : public grid_test::InMemoryAndOnDiskTest {};

using Combine = R4Grid_type (*)(R4Grid_type&, R4Grid_type&);

// a's nodata is 0 and b's -9999: each input is tested against its own, the
// result's nodata is -9999, a NaN is data. On disk the inputs are in cell
// access (where MakeGrid leaves them) and are accepted all the same.
TEST_P(GridArithmeticTest, CellsCombineWhereBothInputsHaveData) {
  // Read the two lists as columns. In the third, a holds -9999, which is data because a's nodata
  // is 0, so the product is -9999 * 5 = -49995 and the difference -10004. In the last, a's 0 is
  // nodata and the result is -9999, although 0 * 4 would be a valid product.
  const std::vector<float> aCells = {2.0f, 0.0f, kNd, 10.0f, kNaN, 6.0f, 6.0f, 0.0f};
  const std::vector<float> bCells = {3.0f, 4.0f, 5.0f, kNd, 1.0f, 0.0f, -0.0f, 4.0f};
  struct Case {
    const char* name;
    Combine combine;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"multiply", MultiplyR4Grids, {6.0f, kNd, -49995.0f, kNd, kNaN, 0.0f, -0.0f, kNd}},
      {"subtract", SubtractR4Grids, {-1.0f, kNd, -10004.0f, kNd, kNaN, 6.0f, 6.0f, kNd}},
      // No quotient by 0 or -0.0.
      {"divide", DivideR4Grids, {2.0f / 3.0f, kNd, kNd / 5.0f, kNd, kNaN, kNd, kNd, kNd}},
  };
  // Together with the test parameter this covers all four pairings of storage for a and b.
  for (const bool bOnDisk : {onDisk(), !onDisk()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (bOnDisk ? ", b on disk" : ", b in memory"));
      R4Grid_type a;
      MakeGrid<float>(a, 4, aCells, onDisk(), 0.0f);
      a.cellsize = a.dx = a.dy = 30.0;  // nothing but the dimensions is compared
      R4Grid_type b;
      MakeGrid<float>(b, 4, bCells, bOnDisk);
      R4Grid_type result = c.combine(a, b);
      ASSERT_TRUE(result.HeaderExists());
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.nodata, kNd);
      EXPECT_EQ(result.cellsize, 30.0);
      // NaN has to match NaN here, which plain equality would reject. The matcher takes 0.0 and
      // -0.0 as equal, so the sign of a zero product is not checked.
      EXPECT_THAT(Cells(result), Pointwise(NanSensitiveFloatEq(), c.expected));
      if (onDisk()) {
        EXPECT_TRUE(a.rowAccess());
      }
    }
  }
}

TEST_P(GridArithmeticTest, DifferentDimensionsAreRefused) {
  for (const Combine combine : {MultiplyR4Grids, SubtractR4Grids, DivideR4Grids}) {
    R4Grid_type a;
    MakeGrid<float>(a, 10, std::vector<float>(50, 1.0f), onDisk());
    R4Grid_type b;
    MakeGrid<float>(b, 10, std::vector<float>(60, 1.0f), onDisk());
    R4Grid_type result;
    const std::string screen = ScreenOutput([&] { result = combine(a, b); });
    EXPECT_NE(screen.find("Input grid dimensions do not match"), std::string::npos);
    // The missing header is what marks a refusal; the status stays 0 and cannot be used to detect
    // one.
    EXPECT_FALSE(result.HeaderExists());
    EXPECT_EQ(result.status, 0);

    R4Grid_type never;  // a grid without a header is refused the same way
    ScreenOutput([&] { result = combine(a, never); });
    EXPECT_FALSE(result.HeaderExists());
  }
}

// 8-byte inputs: nodata is the widened 4-byte value, tested exactly.
TEST_P(GridArithmeticTest, EightByteMembersTestTheWidenedNodata) {
  // The next double above -9999 would round to -9999 as a 4-byte real, so a test in single
  // precision would wrongly drop this cell.
  const double nearNd = std::nextafter(-9999.0, 0.0);
  R8Grid_type a;
  MakeGrid<double>(a, 3, {-9999.0, nearNd, 2.5}, onDisk());
  R8Grid_type b;
  MakeGrid<double>(b, 3, {1.0, 1.0, 0.1}, onDisk());
  R8Grid_type product = MultiplyR8Grids(a, b);
  EXPECT_EQ(Cells(product), (std::vector<double>{-9999.0, nearNd, 2.5 * 0.1}));
  R8Grid_type difference = SubtractR8Grids(a, b);
  EXPECT_EQ(Cells(difference), (std::vector<double>{-9999.0, nearNd - 1.0, 2.5 - 0.1}));
}

TEST_P(GridArithmeticTest, NdviOfTwoImages) {
  constexpr float kFirstNd = -3.0f;  // the result takes the first image's nodata
  const std::vector<float> nir = {0.5f, 0.3f, 0.0f, kFirstNd, 0.5f, 1.0f, 0.0f};
  const std::vector<float> red = {0.1f, 0.3f, 0.3f, 0.2f, kNd, -1.0f, 0.0f};
  // Worked by cell: 0.4 / 0.6, 0 / 0.6, then -0.3 / 0.3 = -1. The sixth denominator is 1 + -1 and
  // the seventh 0 + 0.
  const std::vector<float> expected = {(0.5f - 0.1f) / (0.5f + 0.1f), 0.0f, -1.0f,
                                       // nodata in either image, a zero denominator
                                       kFirstNd, kFirstNd, kFirstNd, kFirstNd};
  R4Grid_type first;
  MakeGrid<float>(first, 7, nir, onDisk(), kFirstNd);
  first.prj.lines = {"PROJCS[\"test\"]"};
  first.prj.numLines = 1;
  R4Grid_type second;
  MakeGrid<float>(second, 7, red, onDisk());
  second.x0 = first.x0 + 0.5e-4;  // within the extent tolerance
  R4Grid_type index = NDVI(first, second);
  ASSERT_TRUE(index.HeaderExists());
  EXPECT_EQ(index.status, 0);
  EXPECT_EQ(index.nodata, kFirstNd);
  // The index is held in memory even when both images are on disk.
  EXPECT_FALSE(index.onDisk);
  EXPECT_EQ(index.prj.NumLines(), 1);
  EXPECT_EQ(Cells(index), expected);
  if (onDisk()) {
    EXPECT_TRUE(first.rowAccess());
    EXPECT_TRUE(second.rowAccess());
  }

  // 14 cells in 7 columns make two rows against the first image's one.
  R4Grid_type taller;
  MakeGrid<float>(taller, 7, std::vector<float>(14, 1.0f), onDisk());
  R4Grid_type refused;
  const std::string screen = ScreenOutput([&] { refused = NDVI(first, taller); });
  EXPECT_EQ(screen, " Function NDVI, image extents do not match\n");
  EXPECT_FALSE(refused.HeaderExists());
}

INSTANTIATE_TEST_SUITE_P(Storage, GridArithmeticTest, ::testing::Bool(), grid_test::StorageName);

}  // namespace
}  // namespace stormreach
