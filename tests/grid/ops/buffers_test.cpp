#include "grid/ops/buffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "grid/grid_test_support.h"
#include "grid/ops/grid_extremes.h"
#include "grid/ops/ops_test_support.h"

namespace stormreach {
namespace {

using grid_test::Cells;
using grid_test::MakeGrid;
using grid_test::ScreenOutput;

constexpr int32_t kCols = 37, kRows = 29;

// Scattered sources (labels 1..9) on zeros, with a few nodata cells.
template <class T>
std::vector<T> RandomField(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<T> v(static_cast<size_t>(kCols * kRows), T{0});
  for (T& x : v) {
    const uint32_t roll = rng() % 100;
    if (roll < 3)
      x = static_cast<T>(1 + rng() % 9);
    else if (roll < 6)
      x = static_cast<T>(-9999);
  }
  return v;
}

// The zero cells whose centre lies within `reach` cells of a source.
template <class T>
std::vector<bool> BruteForceDisc(const std::vector<T>& field, double reach) {
  std::vector<bool> within(field.size(), false);
  for (int32_t r = 0; r < kRows; ++r)
    for (int32_t c = 0; c < kCols; ++c)
      for (int32_t sr = 0; sr < kRows; ++sr)
        for (int32_t sc = 0; sc < kCols; ++sc) {
          if (!(field[static_cast<size_t>(sr * kCols + sc)] > T{0})) continue;
          const double d2 = double(r - sr) * (r - sr) + double(c - sc) * (c - sc);
          if (d2 <= reach * reach) within[static_cast<size_t>(r * kCols + c)] = true;
        }
  return within;
}

template <class T>
std::vector<T> ExpectedFixed(const std::vector<T>& field, double reach, T value) {
  const std::vector<bool> within = BruteForceDisc(field, reach);
  std::vector<T> out = field;
  for (size_t i = 0; i < out.size(); ++i)
    if (within[i] && field[i] == T{0}) out[i] = value;
  return out;
}

class BufferTest : public grid_test::InMemoryAndOnDiskTest {};

// Reaches in cell sides (10 m cells): below one cell nothing moves; 1.4 takes
// the edge neighbours only, 1.5 the diagonals too; wider reaches a disc.
TEST_P(BufferTest, FixedValueFillsExactlyTheZerosWithinTheDisc) {
  for (const double reach : {0.7, 1.0, 1.4, 1.5, 3.0, 3.7, 10.0}) {
    SCOPED_TRACE(reach);
    const auto i4 = RandomField<int32_t>(11);
    I4Grid_type g4;
    MakeGrid(g4, kCols, i4, onDisk());
    buffer(g4, reach * 10.0, 12);
    EXPECT_EQ(Cells(g4), ExpectedFixed<int32_t>(i4, reach, 12));

    const auto i8 = RandomField<int64_t>(12);
    I8Grid_type g8;
    MakeGrid(g8, kCols, i8, onDisk());
    buffer(g8, reach * 10.0, int64_t{12});
    EXPECT_EQ(Cells(g8), ExpectedFixed<int64_t>(i8, reach, 12));

    const auto r4 = RandomField<float>(13);
    R4Grid_type gr;
    MakeGrid(gr, kCols, r4, onDisk());
    bufferR4(gr, reach * 10.0, 2.5f);
    EXPECT_EQ(Cells(gr), ExpectedFixed<float>(r4, reach, 2.5f));
  }
}

// Each non-positive cell within reach takes the label of its nearest source
// (by offset length, the first source in row-then-column order on a tie);
// nodata cells within reach too.
TEST_P(BufferTest, WithoutAValueCellsTakeTheLabelOfTheNearestSource) {
  for (const double reach : {1.5, 4.2}) {
    SCOPED_TRACE(reach);
    const auto field = RandomField<int32_t>(21);
    std::vector<int32_t> expected = field;
    std::vector<float> best(field.size(), 1.0e30f);
    for (size_t s = 0; s < field.size(); ++s) {
      if (field[s] <= 0) continue;
      const int32_t sr = static_cast<int32_t>(s) / kCols, sc = static_cast<int32_t>(s) % kCols;
      for (size_t i = 0; i < field.size(); ++i) {
        const int32_t r = static_cast<int32_t>(i) / kCols, c = static_cast<int32_t>(i) % kCols;
        const double d2 = double(r - sr) * (r - sr) + double(c - sc) * (c - sc);
        const auto d = static_cast<float>(std::sqrt(d2));
        if (field[i] <= 0 && d2 <= reach * reach && d < best[i]) {
          best[i] = d;
          expected[i] = field[s];
        }
      }
    }
    I4Grid_type g;
    MakeGrid(g, kCols, field, onDisk());
    buffer(g, reach * 10.0);
    EXPECT_EQ(Cells(g), expected);
  }
}

TEST_P(BufferTest, SignStepAndFinalPassOfTheFourByteMember) {
  // Value 7: zeros within reach become 7, the source stays, the -3 becomes 3
  // (sign step); a -7 elsewhere becomes 7 as well.
  I4Grid_type g;
  MakeGrid(g, 5, std::vector<int32_t>{5, 0, 0, -3, -7}, onDisk());
  buffer(g, 10.0, 7);
  EXPECT_EQ(Cells(g), (std::vector<int32_t>{5, 7, 0, 3, 7}));
  // On the other members negatives stay.
  I8Grid_type g8;
  MakeGrid(g8, 5, std::vector<int64_t>{5, 0, 0, -3, -7}, onDisk());
  buffer(g8, 10.0, int64_t{7});
  EXPECT_EQ(Cells(g8), (std::vector<int64_t>{5, 7, 0, -3, 7}));
  // A nodata of -1 and the value 1: the marks equal the nodata through the
  // sign step and are turned into 1 at the end, like every -1 cell.
  I4Grid_type flags;
  MakeGrid(flags, 4, std::vector<int32_t>{1, 0, 0, -1}, onDisk(), -1.0f);
  buffer(flags, 10.0, 1);
  EXPECT_EQ(Cells(flags), (std::vector<int32_t>{1, 1, 0, 1}));
  // A negative value ends with its magnitude on 4-byte integers.
  I4Grid_type neg;
  MakeGrid(neg, 3, std::vector<int32_t>{4, 0, 0}, onDisk());
  buffer(neg, 10.0, -6);
  EXPECT_EQ(Cells(neg), (std::vector<int32_t>{4, 6, 0}));
}

TEST_P(BufferTest, AGridWithoutPositiveCellsIsReportedAndLeftAlone) {
  I4Grid_type g;
  MakeGrid(g, 3, std::vector<int32_t>{0, -2, -9999}, onDisk());
  const std::string out = ScreenOutput([&] { buffer(g, 50.0, 3); });
  EXPECT_NE(out.find("Grid has no values greater than zero"), std::string::npos) << out;
  EXPECT_EQ(Cells(g), (std::vector<int32_t>{0, -2, -9999}));
}

// Cells that are not square: the 4-byte integer member counts in the larger
// side (dx 10, dy 20, 40 m: two cells each way); the others in cellsize (15).
TEST(BufferCells, TheFourByteMemberUsesTheLargerSide) {
  I4Grid_type g;
  CreateGrid(
      g,
      {.ncols = 7, .nrows = 1, .x0 = 0.0, .y0 = 0.0, .dx = 10.0, .dy = 20.0, .initialValue = 0.0f});
  SetI4Cell(g, 4, 1, 1);
  buffer(g, 40.0, 2);
  EXPECT_EQ(Cells(g), (std::vector<int32_t>{0, 2, 2, 1, 2, 2, 0}));
  R4Grid_type r;
  CreateGrid(
      r,
      {.ncols = 7, .nrows = 1, .x0 = 0.0, .y0 = 0.0, .dx = 10.0, .dy = 20.0, .initialValue = 0.0f});
  SetR4CellColRow(r, 4, 1, 1.0f);
  bufferR4(r, 40.0, 2.0f);  // cellsize 15: reach 2.67 cells
  EXPECT_EQ(Cells(r), (std::vector<float>{0, 2, 2, 1, 2, 2, 0}));
}

// ---- sign and maximum ----

class SignAndMaxTest : public grid_test::InMemoryAndOnDiskTest {};

TEST_P(SignAndMaxTest, SetPositiveKeepsNodataAndHonoursEachBound) {
  const std::vector<int32_t> field = {-5, -9999, 0, 3, -1, -2, -3, -4};
  struct Case {
    SignWindow window;
    std::vector<int32_t> expected;
  };
  const std::vector<Case> cases = {
      {{}, {5, -9999, 0, 3, 1, 2, 3, 4}},
      {{.row1 = 2, .row2 = 2}, {-5, -9999, 0, 3, 1, 2, 3, 4}},
      {{.col1 = 2, .col2 = 2, .row1 = 2, .row2 = 2}, {-5, -9999, 0, 3, -1, 2, -3, -4}},
      {{.col1 = 3, .col2 = 99, .row1 = -4, .row2 = 1},
       {-5, -9999, 0, 3, -1, -2, -3, -4}},  // clipped
      {{.col1 = 0, .col2 = 1, .row1 = 2, .row2 = 40}, {-5, -9999, 0, 3, 1, -2, -3, -4}},
  };
  for (const Case& c : cases) {
    I4Grid_type g;
    MakeGrid(g, 4, field, onDisk());
    SetPositiveI4(g, c.window);
    EXPECT_EQ(Cells(g), c.expected);
  }
}

TEST_P(SignAndMaxTest, MaximumStartsAtMinus9999AndCountsNodata) {
  I4Grid_type g;
  MakeGrid(g, 3, std::vector<int32_t>{-20000, -30000, 255, -20000, 7, -10000}, onDisk(), 255.0f);
  EXPECT_EQ(maxI4(g), 255);
  EXPECT_EQ(maxI4(g, {.window = CellWindow{1, 2, 1, 2}}), 7);
  EXPECT_EQ(maxI4(g, {.window = CellWindow{1, 1, 1, 2}}), -9999);
  EXPECT_EQ(maxI4(g, {.window = CellWindow{2, 1, 1, 2}}), -9999);  // empty
  EXPECT_EQ(maxI4(g, {.window = CellWindow{-5, 2, 2, 70}}), 7);    // clipped to the grid
}

INSTANTIATE_TEST_SUITE_P(Storage, BufferTest, ::testing::Bool(), grid_test::StorageName);
INSTANTIATE_TEST_SUITE_P(Storage, SignAndMaxTest, ::testing::Bool(), grid_test::StorageName);

}  // namespace
}  // namespace stormreach
