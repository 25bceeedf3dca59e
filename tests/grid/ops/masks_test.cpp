#include "grid/ops/masks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include "grid/grid_test_support.h"
#include "grid/ops/ops_test_support.h"

namespace stormreach {
namespace {

using grid_test::Cells;
using grid_test::MakeGrid;
using grid_test::ScreenOutput;

using grid_test::N;

// A grid class of its own, as a DEM is: never taken for one of the six.
class DerivedGrid : public R4Grid_type {};

class MaskByRowTest : public grid_test::InMemoryAndOnDiskTest {};

// The mask marks cells 2 and 4 with its nodata (0 for a 1-byte mask); its
// data, 0 included, leaves the grid alone.
TEST_P(MaskByRowTest, EveryMaskClassRemovesTheCellsHoldingItsNodata) {
  const std::vector<float> field = {1.5f, 2.5f, N, 4.5f, 5.5f, 6.5f};
  const std::vector<float> removed = {1.5f, N, N, N, 5.5f, 6.5f};
  auto check = [&](auto& mask, auto marker, auto data) {
    using M = decltype(marker);
    MakeGrid(mask, 3,
             std::vector<M>{data, marker, data, marker, M{0} == marker ? M{3} : M{0}, data},
             onDisk());
    R4Grid_type g;
    MakeGrid(g, 3, field, onDisk());
    R4MaskByRow(g, mask);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.onDisk, g.rowAccess());  // a grid on disk is left in row access
    EXPECT_EQ(Cells(g), removed) << typeid(M).name();
  };
  R8Grid_type r8;
  check(r8, -9999.0, 7.0);
  R4Grid_type r4;
  check(r4, -9999.0f, 7.0f);
  I8Grid_type i8;
  check(i8, int64_t{-9999}, int64_t{7});
  I4Grid_type i4;
  check(i4, int32_t{-9999}, int32_t{7});
  I2Grid_type i2;
  check(i2, int16_t{-9999}, int16_t{7});
  I1Grid_type i1;
  check(i1, int8_t{0}, int8_t{7});

  // The integer members with an 8-byte integer mask.
  I8Grid_type mask;
  MakeGrid(mask, 3, std::vector<int64_t>{1, -9999, 1, -9999, 0, 1}, onDisk());
  I4Grid_type gi;
  MakeGrid(gi, 3, std::vector<int32_t>{1, 2, 3, 4, 5, 6}, onDisk());
  I4MaskByRow(gi, mask);
  EXPECT_EQ(Cells(gi), (std::vector<int32_t>{1, -9999, 3, -9999, 5, 6}));
  I8Grid_type g8;
  MakeGrid(g8, 3, std::vector<int64_t>{1, 2, 3, 4, 5, 6}, onDisk());
  I8MaskByRow(g8, mask);
  EXPECT_EQ(Cells(g8), (std::vector<int64_t>{1, -9999, 3, -9999, 5, 6}));
}

TEST_P(MaskByRowTest, AMaskValueIsTakenInTheMasksOwnClass) {
  // 1.7 truncates to 1 for an integer mask; for an 8-byte real mask it is the
  // 4-byte real nearest 1.7, widened.
  I4Grid_type i4;
  MakeGrid(i4, 4, std::vector<int32_t>{1, 2, 1, -9999}, onDisk());
  R8Grid_type g;
  MakeGrid(g, 4, std::vector<double>{10, 20, 30, 40}, onDisk());
  R8MaskByRow(g, i4, 1.7f);
  EXPECT_EQ(Cells(g), (std::vector<double>{N, 20, N, 40}));

  R8Grid_type r8;
  MakeGrid(r8, 3, std::vector<double>{1.7, static_cast<double>(1.7f), -9999}, onDisk());
  R8Grid_type h;
  MakeGrid(h, 3, std::vector<double>{10, 20, 30}, onDisk());
  R8MaskByRow(h, r8, 1.7f);
  EXPECT_EQ(Cells(h), (std::vector<double>{10, N, 30}));
}

TEST_P(MaskByRowTest, RefusedMasksLeaveTheGridUnchanged) {
  R4Grid_type g;
  MakeGrid(g, 2, std::vector<float>{1, 2, 3, 4}, onDisk());
  R4Grid_type wider;
  MakeGrid(wider, 3, std::vector<float>(6, N), onDisk());
  DerivedGrid derived;
  MakeGrid<float>(derived, 2, std::vector<float>(4, N), onDisk());
  struct Case {
    Grid_header* mask;
    const char* text;
  };
  for (const Case& c : {Case{&wider, "Mask grid does not match dimensions of input grid"},
                        Case{&derived, "Unrecognized grid type"}}) {
    const std::string out = ScreenOutput([&] { R4MaskByRow(g, *c.mask); });
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    EXPECT_NE(out.find("R4MaskByRow in Grid_Module"), std::string::npos) << out;
    EXPECT_EQ(g.status, -1);
    EXPECT_EQ(Cells(g), (std::vector<float>{1, 2, 3, 4}));
  }
  // A mask that is the grid itself: only nodata matches nodata, nothing changes.
  MakeGrid(g, 2, std::vector<float>{1, N, 3, 4}, onDisk());
  R4MaskByRow(g, g);
  EXPECT_EQ(Cells(g), (std::vector<float>{1, N, 3, 4}));
}

// A row of an on-disk grid that cannot be read is never stored back (its
// fill values would replace the cells): the pass ends with status -1.
TEST(MaskByRowFailure, AnUnreadableRowEndsThePassWithoutStoringIt) {
  grid_test::ScratchFolder folder;
  R4Grid_type g;
  MakeGrid(g, 2, std::vector<float>{1, 2, 3, 4}, true);
  R4Grid_type mask;
  MakeGrid(mask, 2, std::vector<float>{N, N, N, N});
  grid_test::EmptyScratchFile(g);
  ScreenOutput([&] { R4MaskByRow(g, mask); });
  EXPECT_EQ(g.status, -1);
  EXPECT_EQ(std::filesystem::file_size(g.scratchFile()), 0u);  // nothing written
}

INSTANTIATE_TEST_SUITE_P(Storage, MaskByRowTest, ::testing::Bool(), grid_test::StorageName);

// ---- masking with a buffer ----

// A 9 x 9 grid on a mask of the same geometry (10 m cells) whose only data
// cell is the centre: the removed cells are those outside the disc of radius
// R = n + 1 about it.
std::vector<int32_t> DiscKept(int32_t radius) {
  std::vector<int32_t> kept(81, 0);
  for (int32_t r = 0; r < 9; ++r)
    for (int32_t c = 0; c < 9; ++c)
      kept[static_cast<size_t>(r * 9 + c)] =
          (r - 4) * (r - 4) + (c - 4) * (c - 4) <= radius * radius;
  return kept;
}

class MaskWithBufferTest : public grid_test::InMemoryAndOnDiskTest {};

TEST_P(MaskWithBufferTest, CellsNearMaskDataSurvive) {
  // On disk every grid lives in a scratch file; the disc is a working array
  // held in memory all the same.
  const grid_test::AllGridsOnDiskScope scope(onDisk());
  // Distances of 4 m (n = 0, R = 1: the centre and its edge neighbours) and
  // 10 m (n = 1, R = 2: 13 cells).
  for (const auto& [distance, radius] : {std::pair{4.0, 1}, std::pair{10.0, 2}}) {
    I4Grid_type mask;
    std::vector<int32_t> m(81, 0);
    m[40] = 5;
    MakeGrid(mask, 9, m, onDisk(), 0.0f);
    R4Grid_type g;
    MakeGrid(g, 9, std::vector<float>(81, 1.0f), onDisk());
    R4MaskWithBuffer(g, mask, distance);
    EXPECT_EQ(g.status, 0);
    const std::vector<int32_t> kept = DiscKept(radius);
    const std::vector<float> cells = Cells(g);
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i] == 1.0f, kept[i] != 0) << i;
  }
  // A mask of another class is refused.
  R4Grid_type realMask;
  MakeGrid(realMask, 2, std::vector<float>(4, N), onDisk());
  I8Grid_type g8;
  MakeGrid(g8, 2, std::vector<int64_t>(4, 1), onDisk());
  const std::string out = ScreenOutput([&] { I8MaskWithBuffer(g8, realMask, 20.0); });
  EXPECT_NE(out.find("Mask type not supported"), std::string::npos);
  EXPECT_EQ(g8.status, -1);
  EXPECT_EQ(Cells(g8), std::vector<int64_t>(4, 1));
}

INSTANTIATE_TEST_SUITE_P(Storage, MaskWithBufferTest, ::testing::Bool(), grid_test::StorageName);

// ---- dispatch ----

TEST(MaskDispatch, ThePathFollowsDimensionsAndBufferCells) {
  // Same dimensions, no buffer: by row, so a real mask is fine for R4Mask.
  R4Grid_type g;
  MakeGrid(g, 2, std::vector<float>{1, 2, 3, 4});
  R4Grid_type sameSize;
  MakeGrid(sameSize, 2, std::vector<float>{N, 0, 0, N});
  R4Mask(g, sameSize);
  EXPECT_EQ(Cells(g), (std::vector<float>{N, 2, 3, N}));

  // Another size: by position, where a real mask is not accepted.
  MakeGrid(g, 2, std::vector<float>{1, 2, 3, 4});
  R4Grid_type other;
  MakeGrid(other, 3, std::vector<float>(9, N));
  const std::string out = ScreenOutput([&] { R4Mask(g, other); });
  EXPECT_NE(out.find("R4Mask in Grid_Module"), std::string::npos);
  EXPECT_NE(out.find("Mask type not supported"), std::string::npos);
  EXPECT_EQ(Cells(g), (std::vector<float>{1, 2, 3, 4}));

  // By position with an integer mask covering the top-left cell only: that
  // cell follows its mask cell; the others lie outside the mask and read
  // -9999, the mask's nodata, so they go.
  I4Grid_type corner;
  CreateGrid(
      corner,
      {.ncols = 1, .nrows = 1, .x0 = 0.0, .y0 = 10.0, .cellsize = 10.0, .initialValue = 3.0f});
  R4Mask(g, corner);
  EXPECT_EQ(Cells(g), (std::vector<float>{1, N, N, N}));

  // Half a cell of buffer rounds to one cell: the buffered path runs, and
  // with an I8 grid reports under I4Mask's name when it fails.
  I8Grid_type g8;
  MakeGrid(g8, 2, std::vector<int64_t>{1, 2, 3, 4});
  const std::string failed = ScreenOutput([&] { I8Mask(g8, sameSize, 5.0); });
  EXPECT_NE(failed.find("I8MaskWithBuffer in Grid_Module"), std::string::npos) << failed;
  EXPECT_NE(failed.find("I4Mask in Grid_Module"), std::string::npos) << failed;
  EXPECT_NE(failed.find("I4MaskWithBuffer failed"), std::string::npos) << failed;
  // Just under half a cell: no buffer, by row.
  I4Grid_type g4;
  MakeGrid(g4, 2, std::vector<int32_t>{1, 2, 3, 4});
  I4Mask(g4, sameSize, 4.9);
  EXPECT_EQ(Cells(g4), (std::vector<int32_t>{-9999, 2, 3, -9999}));
}

}  // namespace
}  // namespace stormreach
