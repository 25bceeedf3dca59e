#include "grid/ops/smoothing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "grid/grid_test_support.h"
#include "grid/ops/ops_test_support.h"

namespace stormreach {
namespace {

using grid_test::Cells;
using grid_test::MakeGrid;

using grid_test::N;

class SmoothingTest : public grid_test::InMemoryAndOnDiskTest {};

// A spike of 100 on zeros: one pass spreads it by the kernel; the frame and
// cells whose block holds nodata keep their values.
TEST_P(SmoothingTest, OnePassAppliesTheKernelOnTheInterior) {
  std::vector<float> field(7 * 6, 0.0f);
  field[2 * 7 + 2] = 100.0f;  // (3, 3)
  field[1 * 7 + 4] = N;       // (5, 2): the blocks of (4, 2), (4, 3), (5, 3) hold it
  R4Grid_type g;
  MakeGrid(g, 7, field, onDisk());
  SmoothR4(g, 1);
  const float sum = 0.077847f + 0.123317f + 0.077847f + 0.123317f + 0.195346f + 0.123317f +
                    0.077847f + 0.123317f + 0.077847f;
  std::vector<float> expected = field;
  auto at = [&](int32_t c, int32_t r) -> float& {
    return expected[static_cast<size_t>((r - 1) * 7 + c - 1)];
  };
  at(3, 3) = 0.195346f * 100.0f / sum;
  for (const auto& [c, r] : {std::pair{3, 2}, std::pair{2, 3}, std::pair{3, 4}})
    at(c, r) = 0.123317f * 100.0f / sum;
  for (const auto& [c, r] : {std::pair{2, 2}, std::pair{2, 4}, std::pair{4, 4}})
    at(c, r) = 0.077847f * 100.0f / sum;
  const std::vector<float> cells = Cells(g);
  for (size_t i = 0; i < cells.size(); ++i) EXPECT_FLOAT_EQ(cells[i], expected[i]) << i;

  // No passes change nothing; a second pass smooths the result of the first.
  SmoothR4(g, 0);
  EXPECT_EQ(Cells(g), cells);
  R4Grid_type twice;
  MakeGrid(twice, 7, field, onDisk());
  SmoothR4(twice, 2);
  SmoothR4(g, 1);
  EXPECT_EQ(Cells(twice), Cells(g));
}

TEST_P(SmoothingTest, NeighbourFiltersDecideOnTheGridAsItWasBeforeThePass) {
  // Gap closing: (2, 2) has seven positive neighbours, (3, 2) four (the new 1
  // at (2, 2) does not count in the same pass).
  const std::vector<int32_t> gaps = {
      1, 1, 1, 0, 0,  //
      1, 0, 0, 0, 0,  //
      1, 1, 1, 0, 0,  //
      0, 0, 0, 0, 0,
  };
  I4Grid_type g;
  MakeGrid(g, 5, gaps, onDisk());
  I4NeighbourFilter(g);
  std::vector<int32_t> closed = gaps;
  closed[6] = 1;
  EXPECT_EQ(Cells(g), closed);
  // A guide's nodata protects the cell; a value and a threshold may be given.
  R4Grid_type guide;
  MakeGrid(guide, 5, std::vector<float>(20, 1.0f), onDisk());
  SetR4CellColRow(guide, 2, 2, N);
  MakeGrid(g, 5, gaps, onDisk());
  I4NeighbourFilter(g, {.countThreshold = 4, .guide = &guide, .value = 9});
  closed = gaps;
  closed[7] = 9;  // (3, 2): four positive neighbours
  EXPECT_EQ(Cells(g), closed);

  // Trimming: (3, 3), whose three positive neighbours are one whole side,
  // goes; (6, 4), whose three are north, north-east and east, stays.
  const std::vector<int32_t> spurs = {
      0, 0, 0, 0, 0, 0, 0,  //
      0, 1, 1, 1, 0, 0, 0,  //
      0, 0, 1, 0, 0, 1, 1,  //
      0, 0, 0, 0, 0, 1, 1,  //
      0, 0, 0, 0, 0, 0, 0,
  };
  MakeGrid(g, 7, spurs, onDisk());
  I4NeighbourFilter2(g);
  std::vector<int32_t> trimmed = spurs;
  trimmed[2 * 7 + 2] = 0;
  EXPECT_EQ(Cells(g), trimmed);
  // A lone cell stays with the default limit of 0 and goes with a limit of 1.
  for (const int32_t limit : {0, 1}) {
    MakeGrid(g, 3, std::vector<int32_t>{0, 0, 0, 0, 4, 0, 0, 0, 0}, onDisk());
    I4NeighbourFilter2(g, {.countLimit = limit});
    EXPECT_EQ(ExtractI4ValueColRow(g, 2, 2), limit == 0 ? 4 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, SmoothingTest, ::testing::Bool(), grid_test::StorageName);

}  // namespace
}  // namespace stormreach
