#include "grid/ops/hole_fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "grid/grid_test_support.h"
#include "grid/ops/ops_test_support.h"

namespace stormreach {
namespace {

using grid_test::Cells;
using grid_test::MakeGrid;
using grid_test::ScreenOutput;

using grid_test::N;

class FillHolesTest : public grid_test::InMemoryAndOnDiskTest {};

// 10 m cells. A one-cell hole bordered by 5 at its lowest; a two-cell patch of
// zeros and a small negative (holes with min_val 0) bordered by 7; a hole on
// the edge; a value between nodata - 1 and nodata (joins, never starts); a
// cell at nodata - 1 already (walked: never joins, ends nodata).
TEST_P(FillHolesTest, SmallInteriorHolesTakeTheirLowestBorderAndTheRestBecomeNodata) {
  const std::vector<float> field = {
      9, 9, 9, 9,     9, 9,      9,  //
      9, 6, 5, 6,     9, 9,      N,  //
      9, 6, N, 8,     9, 9,      9,  //
      9, 6, 6, 6,     9, 9,      9,  //
      9, 7, 7, 7,     7, 9,      9,  //
      9, 7, 0, -0.5f, 7, 9,      9,  //
      9, 7, 7, 7,     7, -10000, 9,  //
      9, 9, 9, 9,     9, 9,      9,
  };
  std::vector<float> expected = field;
  expected[2 * 7 + 2] = 5;
  expected[5 * 7 + 2] = 7;
  expected[5 * 7 + 3] = 7;
  expected[6 * 7 + 5] = N;  // the marker value
  R4Grid_type g;
  MakeGrid(g, 7, field, onDisk());
  const std::string out = ScreenOutput([&] { FillHoles(g); });
  EXPECT_EQ(Cells(g), expected);
  EXPECT_EQ(g.status, 0);
  EXPECT_NE(out.find("Filling data holes in the grid"), std::string::npos);
  EXPECT_NE(out.find("  nodata          = -9999.00000"), std::string::npos) << out;
  EXPECT_NE(out.find("  min_val        = 0.00000"), std::string::npos) << out;
  EXPECT_NE(out.find("  max_size (sq m) = 1000000"), std::string::npos) << out;
  EXPECT_NE(out.find("Number of holes filled: "), std::string::npos) << out;
}

TEST_P(FillHolesTest, HoleSizeLimitIsExclusive) {
  // A two-cell hole; with 10 m cells L = max_size / 100.
  const std::vector<float> field = {9, 9, 9, 9, 9, N, N, 9, 9, 9, 9, 9};
  for (const auto& [maxSize, filled] : {std::pair{200.0f, false}, std::pair{300.0f, true}}) {
    R4Grid_type g;
    MakeGrid(g, 4, field, onDisk());
    ScreenOutput([&] { FillHoles(g, {.max_size = maxSize}); });
    EXPECT_EQ(ExtractR4ValueColRow(g, 2, 2), filled ? 9.0f : N) << maxSize;
  }
  // Joining values between nodata - 1 and nodata do not start a hole, and a
  // min_val below nodata finds none.
  R4Grid_type g;
  MakeGrid(g, 3, std::vector<float>{9, 9, 9, 9, -9999.5f, 9, 9, 9, 9}, onDisk());
  const std::string out = ScreenOutput([&] { FillHoles(g); });
  EXPECT_NE(out.find("No data holes encountered"), std::string::npos);
  EXPECT_EQ(ExtractR4ValueColRow(g, 2, 2), -9999.5f);
}

// From 2^24 on, nodata - 1 rounds back onto nodata in 4-byte reals. Walked
// cells are remembered apart from their values, so a two-cell hole is still
// one hole: with room for one cell (L = 2) it stays, the one-cell hole fills.
TEST_P(FillHolesTest, NodataOfAtLeastTwoToTheTwentyFourKeepsHolesWhole) {
  constexpr float big = -3.0e7f;
  ASSERT_EQ(big - 1.0f, big);
  const std::vector<float> field = {
      9, 9,   9,   9, 9,   9,  //
      9, 4,   big, 9, 9,   9,  //
      9, big, 5,   9, big, 9,  //
      9, 9,   9,   9, 9,   9,
  };
  std::vector<float> expected = field;
  expected[2 * 6 + 4] = 9;
  R4Grid_type g;
  MakeGrid(g, 6, field, onDisk(), big);
  ScreenOutput([&] { FillHoles(g, {.max_size = 200.0f, .nodata = big}); });
  EXPECT_EQ(Cells(g), expected);
}

INSTANTIATE_TEST_SUITE_P(Storage, FillHolesTest, ::testing::Bool(), grid_test::StorageName);

// A hole of about four million cells: the fill of its cells walks them all
// without nesting a call per cell.
TEST(FillHolesLarge, AHoleOfMillionsOfCellsFills) {
  constexpr int32_t n = 2000;
  R4Grid_type g;
  CreateGrid(g, {.ncols = n, .nrows = n, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0});
  ASSERT_EQ(g.status, 0);
  for (int32_t r = 1; r <= n; ++r) {
    for (int32_t c = 1; c <= n; ++c) {
      const bool frame = r == 1 || c == 1 || r == n || c == n;
      g.cell(c, r) = frame ? 3.0f + static_cast<float>((r + c) % 5) : N;
    }
  }
  ScreenOutput([&] { FillHoles(g, {.max_size = 1.0e7f}); });
  int64_t filled = 0;
  for (int32_t r = 2; r < n; ++r)
    for (int32_t c = 2; c < n; ++c) filled += g.cell(c, r) == 3.0f ? 1 : 0;
  EXPECT_EQ(filled, int64_t{n - 2} * (n - 2));
}

}  // namespace
}  // namespace stormreach
