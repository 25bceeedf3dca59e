/*
 * Runs row passes over grids held in memory or in scratch files and compares the cells with values
 * worked out apart from the pass. A test fills its grids with MakeGrid, hands the pass a lambda
 * that gets one span per grid, and checks the returned code, the grid's status and the cells. The
 * passes return 0 when they run through and -1 when the lambda stops them or the grid sizes
 * differ. The window pass is also run with one grid as both input and output.
 */
#include "grid/row_pass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "grid/cell_access.h"
#include "grid/row_access.h"
#include "grid_test_support.h"

namespace stormreach {
namespace {

using grid_test::MakeGrid;
using grid_test::ScratchFolder;
using grid_test::ScreenOutput;
using ::testing::HasSubstr;

// Reads through the single-cell getter, not through a pass, so the check does not lean on the code
// under test. Columns and rows count from 1 and the order is row by row, which matches the vector
// given to MakeGrid.
template <class T>
std::vector<T> AllCells(TypedGrid<T>& grid) {
  std::vector<T> cells;
  for (int32_t r = 1; r <= grid.nrows; ++r) {
    for (int32_t c = 1; c <= grid.ncols; ++c) {
      cells.push_back(grid_cells::GetCell<T>(grid, c, r, T(0), ""));
    }
  }
  return cells;
}

// Every element type, every mix of storage: out := a + b row by row and
// a := a - b in place give the same cells, and the inputs keep their status.
template <class T>
class RowPassTypes : public grid_test::EveryElementTypeTest<T> {};
TYPED_TEST_SUITE(RowPassTypes, grid_test::ElementTypes);

TYPED_TEST(RowPassTypes, CombineAndChangeAgreeInMemoryAndOnDisk) {
  using T = TypeParam;
  // The largest sum, 6 + 60 = 66, fits even an int8_t cell, so one set of numbers serves narrow
  // and wide types alike.
  const std::vector<T> aCells{T(1), T(2), T(3), T(4), T(5), T(6)};
  const std::vector<T> bCells{T(10), T(20), T(30), T(40), T(50), T(60)};
  // Each bit of mix puts one grid on disk: 1 for a, 2 for b, 4 for out. With mix = 5, a and out
  // are on disk and b is in memory.
  for (int mix = 0; mix < 8; ++mix) {
    SCOPED_TRACE(mix);
    TypedGrid<T> a, b, out;
    MakeGrid(a, 3, aCells, (mix & 1) != 0);
    MakeGrid(b, 3, bCells, (mix & 2) != 0);
    CreateGrid(out, {.gridTemplate = &a, .onDisk = (mix & 4) != 0});
    // An input's earlier status must neither make a pass fail nor be reset by it; the last check
    // of the loop looks for the 7 again.
    b.status = 7;

    const TypedGrid<T>& ca = a;
    const TypedGrid<T>& cb = b;
    EXPECT_EQ(CombineRows(
                  out, {.source = "test"},
                  [](std::span<T> o, std::span<const T> x, std::span<const T> y) {
                    // Narrow integers are added as int, so the sum has to be cast back to T.
                    for (size_t i = 0; i < o.size(); ++i) o[i] = static_cast<T>(x[i] + y[i]);
                  },
                  ca, cb),
              0);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(AllCells(out), (std::vector<T>{T(11), T(22), T(33), T(44), T(55), T(66)}));

    // Here out is input and output at once: it holds a + b, so taking b away must give a back, as
    // in 11 - 10 = 1.
    EXPECT_EQ(ChangeRowsInPlace(
                  out, {.source = "test"},
                  [](std::span<T> o, std::span<const T> y) {
                    for (size_t i = 0; i < o.size(); ++i) o[i] = static_cast<T>(o[i] - y[i]);
                  },
                  cb),
              0);
    EXPECT_EQ(AllCells(out), aCells);
    EXPECT_EQ(b.status, 7);
  }
}

// onDisk() gives the storage for the current run, so each TEST_P runs once in memory and once on
// disk.
class RowPass : public grid_test::InMemoryAndOnDiskTest {
 protected:
  // A 3 x 3 sum (edges count what exists) against a plain double loop.
  void CheckWindowSums(int32_t ncols, int32_t nrows);
};
INSTANTIATE_TEST_SUITE_P(InMemoryAndOnDisk, RowPass, ::testing::Bool(), grid_test::StorageName);

// A read-only pass takes a const grid, even one on disk in the cell view,
// and sees the rows in order with their numbers.
TEST_P(RowPass, VisitReadsConstGridsRowByRow) {
  I4Grid_type g;
  MakeGrid(g, 2, std::vector<int32_t>{1, 2, 3, 4, 5, 6}, onDisk());
  g.SetCellAccess();
  // Set after SetCellAccess, which itself puts the status to 0.
  g.status = 3;
  const I4Grid_type& input = g;
  std::vector<int32_t> rows;
  int64_t sum = 0;
  EXPECT_EQ(VisitRows(
                {.source = "test"},
                [&](std::span<const int32_t> row, int32_t r) {
                  rows.push_back(r);
                  for (int32_t v : row) sum += v;
                },
                input),
            0);
  EXPECT_EQ(rows, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(sum, 21);
  EXPECT_EQ(g.status, 3);
  EXPECT_EQ(ExtractI4ValueColRow(g, 2, 3), 6);  // cell access works again afterwards
}

// An operation returning false stops the pass: status -1, the rows before stay done.
TEST_P(RowPass, OperationCanStopThePass) {
  R4Grid_type g;
  MakeGrid(g, 2, std::vector<float>{1, 1, 1, 1, 1, 1}, onDisk());
  // This lambda also takes the row number and returns bool, where the ones above return nothing;
  // the passes accept both forms.
  const int32_t status = ChangeRowsInPlace(g, {.source = "test"},
                                           [](std::span<float> row, int32_t r) {
                                             // Row 1 is already 9 9 at this point. Row 2 is left
                                             // before any write and row 3 is not reached.
                                             if (r == 2) return false;
                                             for (float& v : row) v = 9.0f;
                                             return true;
                                           });
  EXPECT_EQ(status, -1);
  EXPECT_EQ(g.status, -1);
  EXPECT_EQ(AllCells(g), (std::vector<float>{9, 9, 1, 1, 1, 1}));
}

TEST_P(RowPass, GridsOfDifferentSizesAreRefused) {
  R4Grid_type a, b;
  MakeGrid(a, 2, std::vector<float>{1, 2, 3, 4}, onDisk());
  // Both grids hold four cells, 2 x 2 against 1 column x 4 rows, so comparing cell counts alone
  // would let them through.
  MakeGrid(b, 1, std::vector<float>{1, 2, 3, 4}, onDisk());
  bool called = false;
  const std::string out = ScreenOutput([&] {
    EXPECT_EQ(CombineRows(a, {.source = "AddGrids in Grid_Module"},
                          [&](std::span<float>, std::span<const float>) { called = true; }, b),
              -1);
  });
  EXPECT_THAT(out, HasSubstr("AddGrids in Grid_Module"));
  // The refusal comes before the first row, so the lambda does not run and a keeps its cells.
  EXPECT_FALSE(called);
  EXPECT_EQ(AllCells(a), (std::vector<float>{1, 2, 3, 4}));
}

// Windows of every row, edges and grids of one and two rows included, with the
// output beside the input, on the other storage, and the input itself.
TEST_P(RowPass, WindowPassSeesEachRowWithItsNeighbours) {
  for (const int32_t nrows : {5, 2, 1}) {
    SCOPED_TRACE(nrows);
    CheckWindowSums(4, nrows);
  }
}

void RowPass::CheckWindowSums(int32_t ncols, int32_t nrows) {
  std::vector<int32_t> cells;
  // Gives mixed signs within -11..11, starting -11, -4, 3. The largest grid used has 20 cells,
  // fewer than 23, so no value repeats and a wrong neighbour is likely to show in the sum.
  for (int32_t i = 0; i < ncols * nrows; ++i) cells.push_back((i * 7919) % 23 - 11);
  std::vector<int32_t> expected;
  for (int32_t r = 0; r < nrows; ++r) {
    for (int32_t c = 0; c < ncols; ++c) {
      int32_t s = 0;
      // The bounds are cut at the edges: a corner cell of the 4 x 5 grid sums 4 cells, an inner
      // one 9.
      for (int32_t rr = std::max(r - 1, 0); rr <= std::min(r + 1, nrows - 1); ++rr) {
        for (int32_t cc = std::max(c - 1, 0); cc <= std::min(c + 1, ncols - 1); ++cc) {
          s += cells[static_cast<size_t>(rr * ncols + cc)];
        }
      }
      expected.push_back(s);
    }
  }
  auto sum3x3 = [&](std::span<int32_t> out, const RowWindow<int32_t>& w) {
    EXPECT_EQ(w.above.empty(), w.row == 1);
    EXPECT_EQ(w.below.empty(), w.row == nrows);
    for (int32_t c = 0; c < ncols; ++c) {
      int32_t s = 0;
      for (std::span<const int32_t> row : {w.above, w.here, w.below}) {
        // A neighbour row off the grid arrives as an empty span, and indexing it would read out of
        // bounds.
        if (row.empty()) continue;
        for (int32_t cc = std::max(c - 1, 0); cc <= std::min(c + 1, ncols - 1); ++cc) s += row[cc];
      }
      out[static_cast<size_t>(c)] = s;
    }
  };

  I4Grid_type in;
  MakeGrid(in, ncols, cells, onDisk());
  for (bool outOnDisk : {false, true}) {
    I4Grid_type out;
    CreateGrid(out, {.gridTemplate = &in, .onDisk = outOnDisk});
    EXPECT_EQ(PassRowWindows(out, {.source = "test"}, sum3x3, std::as_const(in)), 0);
    EXPECT_EQ(AllCells(out), expected) << outOnDisk;
    EXPECT_EQ(AllCells(in), cells);
  }
  // In place, the row above has already been overwritten when its successor is handled, so the
  // window must still hold the old values. This comes last because it destroys the input that the
  // loop compares with cells.
  EXPECT_EQ(PassRowWindows(in, {.source = "test"}, sum3x3, std::as_const(in)), 0);
  EXPECT_EQ(AllCells(in), expected);
}

}  // namespace
}  // namespace stormreach
