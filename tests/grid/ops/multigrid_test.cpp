/*
 * Exercises a grid whose cells each hold a list of integer ids: editing lists by cell and by map
 * position, finding the nearest cell with a different id, writing two rasters from the lists, and
 * refusing to create over a held grid. The fixture builds a new 5 x 4 multigrid before each test,
 * and a test edits it step by step, so later expectations rest on the edits above them. Columns,
 * rows and list positions count from 1, and failures show in the status field.
 */
#include "grid/ops/multigrid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "foundation/temp_folder.h"
#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

using Ids = std::vector<int32_t>;

// A 5 x 4 multigrid on 10 m cells with its lower-left corner at (0, 0).
class MultigridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    R4Grid_type shape;
    CreateGrid(shape, {.ncols = 5, .nrows = 4, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0});
    // The shape grid is local to SetUp, so the multigrid must stay usable after the grid it was
    // shaped from is gone.
    m_.CreateI4Multigrid(shape);
    ASSERT_EQ(m_.status, 0);
    ASSERT_TRUE(m_.MultigridAllocated());
  }
  I4Multigrid m_;
};

TEST_F(MultigridTest, ListsGrowWithoutRepeatsAndShrinkToNoList) {
  m_.AddValueColRow(2, 3, 5);
  m_.AddValueColRow(2, 3, 3);
  // 5 is already in the list, so this add changes nothing and the ids keep their first-added
  // order: 5, 3.
  m_.AddValueColRow(2, 3, 5);
  EXPECT_EQ(m_.ExtractHolderListColRow(2, 3), Ids({5, 3}));
  EXPECT_TRUE(m_.HasValueColRow(2, 3, 3));
  EXPECT_EQ(m_.MultigridValueColRow(2, 3, 2), 3);
  // Position 3 is past the end of the two ids and reads as 0, the same value a stored id of 0
  // would give.
  EXPECT_EQ(m_.MultigridValueColRow(2, 3, 3), 0);

  // An empty list is a list; adding to it gives one id.
  m_.SetValuesColRow(4, 1, Ids{});
  EXPECT_TRUE(m_.HasValuesColRow(4, 1));
  EXPECT_EQ(m_.NumValuesColRow(4, 1), 0);
  m_.AddValueColRow(4, 1, 8);
  EXPECT_EQ(m_.ExtractHolderListColRow(4, 1), Ids({8}));

  m_.SetValuesColRow(1, 1, Ids{7, 8, 9});
  // The last argument is a position, not an id: 2 takes out the 8, and the 9 moves up to position
  // 2.
  m_.RemoveValueColRow(1, 1, 2);
  EXPECT_EQ(m_.ExtractHolderListColRow(1, 1), Ids({7, 9}));
  m_.RemoveValueColRow(1, 1, 5);  // k beyond the list: nothing
  m_.SetNegativeValuesColRow(1, 1, 2);
  EXPECT_EQ(m_.ExtractHolderListColRow(1, 1), Ids({7, -9}));
  // Without a position the whole list is changed. The sign is set, not flipped: 7 becomes -7 while
  // -9 stays as it is.
  m_.SetNegativeValuesColRow(1, 1);
  m_.SetPositiveValuesColRow(1, 1, 1);
  EXPECT_EQ(m_.ExtractHolderListColRow(1, 1), Ids({7, -9}));
  // The extreme ids: the lowest is already negative and has no positive.
  constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
  constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
  m_.SetValuesColRow(1, 1, Ids{kLowest, kHighest, 0});
  m_.SetNegativeValuesColRow(1, 1);
  EXPECT_EQ(m_.ExtractHolderListColRow(1, 1), Ids({kLowest, -kHighest, 0}));
  m_.SetNegativeValuesColRow(1, 1, 1);
  m_.SetPositiveValuesColRow(1, 1);
  EXPECT_EQ(m_.ExtractHolderListColRow(1, 1), Ids({kLowest, kHighest, 0}));
  m_.RemoveValueColRow(1, 1);
  EXPECT_FALSE(m_.HasValuesColRow(1, 1));
  m_.SetValuesColRow(1, 1, Ids{4});
  // Removing the only id leaves no list at all, unlike setting an empty list, which still counts
  // as one.
  m_.RemoveValueColRow(1, 1, 1);
  EXPECT_FALSE(m_.HasValuesColRow(1, 1));

  // Outside the grid.
  EXPECT_EQ(m_.NumValuesColRow(6, 1), -1);
  // A cell inside the grid without a list counts 0, as an empty list does; -1 is kept for cells
  // outside.
  EXPECT_EQ(m_.NumValuesColRow(3, 3), 0);
  EXPECT_FALSE(m_.HasValuesColRow(0, 1));
  EXPECT_FALSE(m_.ExtractHolderListColRow(1, 9).has_value());
  m_.AddValueColRow(9, 9, 1);  // ignored

  // By map position: (15, 25) lies in column 2, row 2.
  m_.AddValueXY(15.0, 25.0, 11);
  // Rows count down from the top edge at y = 40, so y = 25 falls in the second row, between 30 and
  // 20.
  EXPECT_EQ(m_.NumValuesXY(15.0, 25.0), 1);
  EXPECT_EQ(m_.MultigridValueColRow(2, 2, 1), 11);
  EXPECT_EQ(m_.ExtractHolderListXY(15.0, 25.0), Ids({11}));
  EXPECT_FALSE(m_.ExtractHolderListXY(-1.0, 25.0).has_value());

  m_.DestroyI4Multigrid();
  EXPECT_FALSE(m_.MultigridAllocated());
  EXPECT_EQ(m_.ncols, 0);
  m_.DestroyI4Multigrid();  // twice: nothing
}

TEST_F(MultigridTest, NearestOtherHolderLooksWithinTheCircle) {
  m_.SetValuesColRow(3, 2, Ids{1});
  m_.SetValuesColRow(4, 3, Ids{2});     // diagonal: d = 2
  m_.SetValuesColRow(3, 4, Ids{3, 1});  // holds the centre id: never other
  m_.SetValuesColRow(5, 2, Ids{4});     // d = 4
  // Starting from -1 shows that a search without a find writes 0, 0 itself.
  int32_t col = -1, row = -1;
  m_.NearestOtherHolderCell(3, 2, 1, col, row);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(row, 0);
  // The distances d are squared: radius 2 admits d up to 4, and (4, 3) with d = 2 beats (5, 2)
  // with d = 4.
  m_.NearestOtherHolderCell(3, 2, 2, col, row);
  EXPECT_EQ(col, 4);
  EXPECT_EQ(row, 3);
  // Equal distances: the upper row wins.
  m_.SetValuesColRow(2, 1, Ids{6});
  m_.NearestOtherHolderCell(3, 2, 2, col, row);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(row, 1);
  // A centre without ids has nothing to compare with.
  m_.NearestOtherHolderCell(1, 4, 3, col, row);
  EXPECT_EQ(m_.status, -1);
  EXPECT_EQ(col, 0);
}

TEST_F(MultigridTest, CountAndFirstIdRasters) {
  test_support::TempFolder folder;
  m_.SetValuesColRow(1, 1, Ids{12, 4});
  m_.SetValuesColRow(5, 4, Ids{-3});
  m_.SetValuesColRow(2, 2, Ids{});
  auto body = [&](const std::string& name) {
    std::ifstream in(folder / (name + ".flt"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<float> v(bytes.size() / sizeof(float));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
  };
  m_.WriteMultigridCount(folder / "count");
  ASSERT_EQ(m_.status, 0);
  m_.WriteMultigridValues(folder / "first");
  ASSERT_EQ(m_.status, 0);
  // Cells without ids, the empty list at (2, 2) included, are expected as 0 in both rasters.
  std::vector<float> count(20, 0.0f), first(20, 0.0f);
  count[0] = 2;
  // Column 5, row 4 is the last cell in row order: (4 - 1) * 5 + (5 - 1) = 19.
  count[19] = 1;
  first[0] = 12;
  first[19] = -3;
  EXPECT_EQ(body("count"), count);
  EXPECT_EQ(body("first"), first);
}

TEST_F(MultigridTest, CreatingOverAHeldMultigridIsRefusedAndKeepsItWhole) {
  m_.SetValuesColRow(5, 4, Ids{1});
  R4Grid_type other;
  CreateGrid(other, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0});
  const std::string out = grid_test::ScreenOutput([&] { m_.CreateI4Multigrid(other); });
  EXPECT_NE(out.find("Unable to allocate multigrid"), std::string::npos) << out;
  EXPECT_EQ(m_.status, -1);
  // Status alone reports the refusal; the old size and lists must survive it.
  EXPECT_EQ(m_.ncols, 5);
  EXPECT_EQ(m_.NumValuesColRow(5, 4), 1);
}

}  // namespace
}  // namespace stormreach
