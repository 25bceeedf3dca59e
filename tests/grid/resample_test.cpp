// Sub-grids, decimation and refinement.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <vector>

#include "grid/decimate.h"
#include "grid/row_access.h"
#include "grid/subgrid.h"
#include "grid_test_support.h"

namespace stormreach {
namespace {

using grid_test::MakeGrid;
using grid_test::ScratchFolder;

// 4 x 4, cell size 10 at the origin; cell (c, r) holds 10 r + c.
template <class T>
void Numbered(TypedGrid<T>& g, bool onDisk = false, float nodata = -9999.0f) {
  // MakeGrid takes the values row 1 first, so the row loop is the outer one: 11, 12, 13, 14, 21
  // and so on. Row and column both show in the value, so a shifted or transposed clip is noticed.
  std::vector<T> v;
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c) v.push_back(static_cast<T>(10 * r + c));
  MakeGrid<T>(g, 4, v, onDisk, nodata);
}

class Clip : public grid_test::InMemoryAndOnDiskTest {};
INSTANTIATE_TEST_SUITE_P(InMemoryAndOnDisk, Clip, ::testing::Bool(),
                         grid_test::StorageName);

TEST_P(Clip, ExplicitBounds) {
  I4Grid_type src;
  Numbered(src, GetParam(), -5.0f);
  // Rows count from the top but y0 is the lower edge: column 2 starts at (2 - 1) * 10 = 10, and
  // row 2 ends at (4 - 2) * 10 = 20.
  I4Grid_type out = ClipI4Grid(src, {.c1 = 2, .c2 = 3, .r1 = 1, .r2 = 2});
  ASSERT_EQ(out.status, 0);
  EXPECT_EQ(out.ncols, 2);
  EXPECT_EQ(out.nrows, 2);
  EXPECT_EQ(out.x0, 10.0);
  EXPECT_EQ(out.y0, 20.0);
  EXPECT_EQ(out.nodata, -5.0f);
  EXPECT_EQ(ExtractI4row(out, 1), (std::vector<int32_t>{12, 13}));
  EXPECT_EQ(ExtractI4row(out, 2), (std::vector<int32_t>{22, 23}));

  // A block reaching above and beyond the source: -9999 there, not nodata.
  R4Grid_type r4;
  // With 0 as the nodata, the fill beyond the source can be told from it. Source row 0 becomes
  // output row 1, so source cell (4, 1) = 14 lands in output row 2.
  Numbered(r4, GetParam(), 0.0f);
  R4Grid_type edge = ClipR4Grid(r4, {.c1 = 4, .c2 = 5, .r1 = 0, .r2 = 1});
  ASSERT_EQ(edge.status, 0);
  EXPECT_EQ(ExtractR4row(edge, 1), (std::vector<float>{-9999.0f, -9999.0f}));
  EXPECT_EQ(ExtractR4row(edge, 2), (std::vector<float>{14.0f, -9999.0f}));
}

TEST_P(Clip, ByAnotherGrid) {
  R4Grid_type src;
  Numbered(src, GetParam());
  R4Grid_type same = ClipR4Grid(src, {.clipGrid = &src});
  ASSERT_EQ(same.status, 0);
  EXPECT_EQ(same.ncols, 4);
  EXPECT_EQ(same.cellsize, 10.0);
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(ExtractR4row(same, r), ExtractR4row(src, r));

  // A header without cells is enough to clip by. Three rows up from y = 0 end at y = 30, so output
  // row 1 is source row 2.
  Grid_header inner;
  inner.SetGridHeader(2, 3, 10.0, 0.0, {.cellsize = 10.0});  // columns 2..3, rows 2..4
  R4Grid_type part = ClipR4Grid(src, {.clipGrid = &inner});
  ASSERT_EQ(part.status, 0);
  EXPECT_EQ(part.x0, 10.0);
  EXPECT_EQ(ExtractR4row(part, 1), (std::vector<float>{22, 23}));
  EXPECT_EQ(ExtractR4row(part, 3), (std::vector<float>{42, 43}));
}

// Clips of a 4 x 4 source by a grid of its cell size reaching beyond it on
// each side and corner: a cell beyond the source holds -9999, every other
// cell the source cell under it (10 r + c), in its place.
template <class T>
void ExpectClipsBeyondTheSides(bool onDisk) {
  TypedGrid<T> src;
  Numbered(src, onDisk, -5.0f);
  struct Case {
    const char* side;
    int32_t ncols, nrows;
    double x0, y0;
  };
  const Case cases[] = {
      {"one row above", 2, 2, 10.0, 30.0},    {"two rows above", 2, 3, 10.0, 30.0},
      {"one column west", 2, 2, -10.0, 10.0}, {"two columns west", 3, 2, -20.0, 10.0},
      {"north-west", 2, 2, -10.0, 30.0},      {"east", 2, 2, 30.0, 10.0},
      {"south", 2, 2, 10.0, -10.0},           {"south-east", 2, 2, 30.0, -10.0},
      {"south-west", 2, 2, -10.0, -10.0},     {"north-east", 2, 2, 30.0, 30.0},
      {"a ring around", 6, 6, -10.0, -10.0},  {"wholly above", 2, 2, 0.0, 50.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    Grid_header clip;
    clip.SetGridHeader(c.ncols, c.nrows, c.x0, c.y0, {.cellsize = 10.0});
    TypedGrid<T> out;
    if constexpr (std::is_same_v<T, float>) {
      out = ClipR4Grid(src, {.clipGrid = &clip});
    } else {
      out = ClipI4Grid(src, {.clipGrid = &clip});
    }
    ASSERT_EQ(out.status, 0);
    ASSERT_EQ(out.ncols, c.ncols);
    ASSERT_EQ(out.nrows, c.nrows);
    EXPECT_EQ(out.x0, c.x0);
    EXPECT_EQ(out.y0, c.y0);
    for (int32_t r = 1; r <= c.nrows; ++r) {
      std::vector<T> expected;
      for (int32_t k = 1; k <= c.ncols; ++k) {
        // The source cell whose lower-left corner is this cell's.
        const auto sc = static_cast<int32_t>(std::lround((c.x0 + (k - 1) * 10.0) / 10.0)) + 1;
        // Worked for north-west, corner (-10, 30): output row 1 has y = 40, so sr = 4 - 4 = 0 and
        // the row is all fill. Row 2 has y = 30, so sr = 1, and its columns give sc = 0 and 1,
        // hence -9999 and 11.
        const auto sr =
            4 - static_cast<int32_t>(std::lround((c.y0 + (c.nrows - r) * 10.0) / 10.0));
        const bool inside = sc >= 1 && sc <= 4 && sr >= 1 && sr <= 4;
        expected.push_back(static_cast<T>(inside ? 10 * sr + sc : -9999));
      }
      if constexpr (std::is_same_v<T, float>) {
        EXPECT_EQ(ExtractR4row(out, r), expected) << "row " << r;
      } else {
        EXPECT_EQ(ExtractI4row(out, r), expected) << "row " << r;
      }
    }
  }
}

TEST_P(Clip, ByAGridReachingBeyondAnySide) {
  ExpectClipsBeyondTheSides<float>(GetParam());
  ExpectClipsBeyondTheSides<int32_t>(GetParam());
}

TEST(ClipFailures, MissingBoundsOrEmptyBlockGiveNoGrid) {
  I4Grid_type src;
  Numbered(src);
  // r2 is left out and there is no clip grid to supply it, so the block has no last row.
  I4Grid_type none = ClipI4Grid(src, {.c1 = 1, .c2 = 2, .r1 = 1});
  EXPECT_EQ(none.status, -1);
  EXPECT_FALSE(none.HeaderExists());
  grid_test::ScreenOutput([&] {
    I4Grid_type empty = ClipI4Grid(src, {.c1 = 3, .c2 = 2, .r1 = 1, .r2 = 1});
    EXPECT_EQ(empty.status, -1);
    EXPECT_FALSE(hasDataI4(empty));
  });
}

TEST(Decimate, TakesTheFirstCellOfCentredBlocks) {
  struct Case {
    // Cells left over by whole blocks are split between the two ends, an odd one going to the far
    // end: 10 = 3 * 3 + 1 starts at 1 + 1 / 2 = 1, and 11 = 3 * 3 + 2 starts at 1 + 2 / 2 = 2, in
    // integer division.
    int32_t size, factor;
    std::vector<int32_t> picked;
  } cases[] = {{10, 3, {1, 4, 7}}, {11, 3, {2, 5, 8}}, {4, 1, {1, 2, 3, 4}}, {5, 5, {1}}};
  for (const Case& c : cases) {
    R4Grid_type g;
    std::vector<float> v;
    for (int r = 1; r <= c.size; ++r)
      for (int k = 1; k <= c.size; ++k) v.push_back(static_cast<float>(100 * r + k));
    MakeGrid<float>(g, c.size, v, false, -1.0f);
    R4Grid_type d = DecimateR4(g, c.factor);
    ASSERT_EQ(d.status, 0);
    const auto n = static_cast<int32_t>(c.picked.size());
    EXPECT_EQ(d.ncols, n);
    EXPECT_EQ(d.nrows, n);
    EXPECT_EQ(d.dx, 10.0 * c.factor);
    EXPECT_EQ(d.nodata, -1.0f);  // the source's nodata is kept
    for (int32_t i = 1; i <= n; ++i) {
      for (int32_t j = 1; j <= n; ++j) {
        EXPECT_EQ(ExtractR4ValueColRow(d, j, i),
                  static_cast<float>(100 * c.picked[i - 1] + c.picked[j - 1]));
      }
    }
  }
}

TEST(Decimate, NewRowsStandHigherThanTheBlocksTheySample) {
  R4Grid_type g;
  CreateGrid(g, {.ncols = 9, .nrows = 9, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0});
  R4Grid_type d = DecimateR4(g, 3);
  EXPECT_EQ(d.x0, 0.0);
  // The last new row samples source row 7, with its reference point at y = 9 - 7 = 2, and y0
  // follows that point, not the block's lower edge at 0. ymax is the top row's reference point, 2
  // + 2 * 3 = 8, so the top edge is 8 + 3 = 11, above the source's 9.
  EXPECT_EQ(d.y0, 2.0);
  EXPECT_EQ(d.ymax + d.dy, 11.0);
  EXPECT_EQ(d.nodata, -9999.0f);
  // A factor of 10 is refused too, because 9 cells do not hold one whole block.
  for (int32_t factor : {0, -1, 10}) EXPECT_EQ(DecimateR4(g, factor).status, -1) << factor;
}

TEST(Refine, EdgeWeightsByBlockPosition) {
  using W = std::array<float, 4>;
  EXPECT_EQ(RefineEdgeWeights(2, 1, 1), (W{0.5f, 0.5f, 0.0f, 0.0f}));
  EXPECT_EQ(RefineEdgeWeights(2, 2, 1), (W{0.0f, 1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(RefineEdgeWeights(2, 1, 2), (W{1.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(RefineEdgeWeights(2, 2, 2), (W{0.25f, 0.25f, 0.25f, 0.25f}));
  // The four weights add up to 1 here as well: 5/14 + 5/14 + 2/14 + 2/14. Sevenths have no exact
  // binary form, so they are compared with a tolerance, unlike the halves and quarters above.
  const W third = RefineEdgeWeights(3, 2, 2);
  EXPECT_FLOAT_EQ(third[0], 5.0f / 14.0f);
  EXPECT_FLOAT_EQ(third[1], 5.0f / 14.0f);
  EXPECT_FLOAT_EQ(third[2], 1.0f / 7.0f);
  EXPECT_FLOAT_EQ(third[3], 1.0f / 7.0f);
}

// Coarse 2 x 2 cells of 20 (reference points (0,0)..(20,20)) over a fine 4 x 4
// template of 10: the one square's fine cells are columns 1..2, rows 2..3.
class RefineSquare : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeGrid<float>(coarse_, 2, {100, 200, 300, 400}, false, -1.0f);
    // MakeGrid lays out cells of 10; resetting the header afterwards doubles their size and leaves
    // the values in place.
    coarse_.SetGridHeader(2, 2, 0.0, 0.0, {.cellsize = 20.0});
    // The nodata differs from the coarse grid's -1, so the result shows which of the two it took.
    MakeGrid<float>(fine_, 4, {1, 2, 3, 4,  //
                               5, 6, 7, 8,  //
                               9, 10, 11, 12,
                               13, 14, 15, 16},
                    false, -2.0f);
  }
  R4Grid_type coarse_, fine_;
};

TEST_F(RefineSquare, GivesTheCornerAtItsOwnCellAndNodataElsewhere) {
  R4Grid_type r = RefineR4(coarse_, fine_, 2);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.nodata, -2.0f);
  // Coarse cell (1, 1) has its reference point at (0, 20), the same as fine cell (1, 2): (4 - 2) *
  // 10 = 20.
  EXPECT_EQ(ExtractR4ValueColRow(r, 1, 2), 100.0f);  // H at its own fine cell
  for (int32_t c = 1; c <= 4; ++c) {
    EXPECT_EQ(ExtractR4ValueColRow(r, c, 1), -2.0f);
    EXPECT_EQ(ExtractR4ValueColRow(r, c, 4), -2.0f);
  }
  // Column 3 starts at x = 20, on the square's east side, which is not part of the square.
  EXPECT_EQ(ExtractR4ValueColRow(r, 3, 2), -2.0f);
  for (int32_t row : {2, 3}) {
    for (int32_t c : {1, 2}) {
      const float v = ExtractR4ValueColRow(r, c, row);
      // The blended cells are held only to a range, that of the four corner values.
      EXPECT_GE(v, 100.0f);
      EXPECT_LE(v, 400.0f);
    }
  }
}

TEST_F(RefineSquare, NodataCornerOrGuideLeavesTheSquareEmpty) {
  // One missing corner, here the 400, empties the whole square, even the fine cell that holds 100
  // when all four are data.
  SetR4CellColRow(coarse_, 2, 2, -1.0f);
  R4Grid_type r = RefineR4(coarse_, fine_, 2);
  for (int32_t row = 1; row <= 4; ++row) {
    EXPECT_EQ(ExtractR4row(r, row), std::vector<float>(4, -2.0f));
  }
  R4Grid_type single;
  // Two values make a single row of two cells, so there are no four corners to form a square.
  MakeGrid<float>(single, 2, {1, 2}, false, -1.0f);
  R4Grid_type s = RefineR4(single, fine_, 2);
  EXPECT_EQ(ExtractR4row(s, 2), std::vector<float>(4, -2.0f));
  EXPECT_EQ(RefineR4(coarse_, fine_, 0).status, -1);
}

}  // namespace
}  // namespace stormreach
