/*
 * Compares DeviationFromMean with a plain calculation of the same quantity: a cell's value less
 * the mean of the disc around it, divided by the disc's standard deviation. Seeded grids with
 * nodata cells go through both and are compared cell by cell, with grids held in memory and on
 * disk. Further tests leave cells out through a restriction grid, try windows without spread, and
 * expect a restriction grid of another shape to be refused.
 */
#include "dem/editing/deviation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "grid/cell_access.h"
#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

using grid_test::InMemoryAndOnDiskTest;
using grid_test::MakeGrid;

using grid_test::kNd;

// Seeded values with scattered nodata cells (cell size 10).
std::vector<float> NoisyValues(int32_t ncols, int32_t nrows, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-50.0f, 400.0f);
  std::uniform_int_distribution<int> pick(0, 9);
  std::vector<float> v(static_cast<size_t>(ncols * nrows));
  // About one cell in ten is nodata. The fixed seed makes the input repeatable.
  for (float& x : v) x = pick(random) == 0 ? kNd : value(random);
  return v;
}

// The deviation written out plainly: every offset of the square tested
// against the disc, every cell against the grid's edge, nodata and `counts`.
std::vector<float> BruteForce(const std::vector<float>& v, const std::vector<bool>& counts,
                              int32_t ncols, int32_t nrows, int32_t r) {
  // Cells start as nodata, so each one skipped below keeps that value.
  std::vector<float> out(v.size(), kNd);
  for (int32_t row = 0; row < nrows; ++row) {
    for (int32_t col = 0; col < ncols; ++col) {
      const size_t k = static_cast<size_t>(row * ncols + col);
      if (v[k] == kNd || !counts[k]) continue;
      std::vector<double> window;
      for (int32_t j = -r; j <= r; ++j) {
        for (int32_t i = -r; i <= r; ++i) {
          const int32_t c = col + i, w = row + j;
          // For r = 3 the offset (2, 2) is in, 8 <= 9, and (1, 3) is out, 10 > 9.
          if (i * i + j * j > r * r || c < 0 || c >= ncols || w < 0 || w >= nrows) continue;
          const size_t m = static_cast<size_t>(w * ncols + c);
          if (v[m] != kNd && counts[m]) window.push_back(v[m]);
        }
      }
      // The divisor below is the count less one, so a single value would divide by zero.
      if (window.size() < 2) continue;
      double mean = 0.0, ss = 0.0;
      for (double x : window) mean += x;
      mean /= static_cast<double>(window.size());
      for (double x : window) ss += (x - mean) * (x - mean);
      // Sample deviation. For the window 5, 5, 5, 5, 9 the mean is 5.8, the squares sum to 12.8
      // and sd is the root of 3.2, about 1.79; the 9 then gets 3.2 / 1.79 = 1.79.
      const double sd = std::sqrt(ss / static_cast<double>(window.size() - 1));
      if (sd > 0.0) out[k] = static_cast<float>((v[k] - mean) / sd);
    }
  }
  return out;
}

void ExpectGrid(R4Grid_type& grid, const std::vector<float>& expected, int32_t ncols) {
  ASSERT_EQ(grid.status, 0);
  for (size_t k = 0; k < expected.size(); ++k) {
    const int32_t col = static_cast<int32_t>(k) % ncols + 1, row = static_cast<int32_t>(k) / ncols + 1;
    const float got = ExtractR4ValueColRow(grid, col, row);
    // Nodata must match exactly; computed values may differ by a margin that grows with their
    // size, since the order of summing can change the last digits.
    if (expected[k] == kNd) {
      EXPECT_EQ(got, kNd) << "cell " << col << "," << row;
    } else {
      EXPECT_NEAR(got, expected[k], 1e-5 * (1.0 + std::fabs(expected[k]))) << "cell " << col << "," << row;
    }
  }
}

class DeviationFromMeanTest : public InMemoryAndOnDiskTest {};

// Radii in metres on 10 m cells: 25 rounds away from zero to 3 cells; 20 is
// the case whose rim (offsets (0, 2)) is in and (1, 2) out.
TEST_P(DeviationFromMeanTest, MatchesABruteForceDiscWithNodataAndEdges) {
  const int32_t ncols = 17, nrows = 13;
  // At seven cells the disc is 15 rows high on a grid of 13, so the grid's edge cuts each window.
  for (const auto& [radius, cells] : {std::pair{20.0, 2}, std::pair{25.0, 3}, std::pair{70.0, 7}}) {
    const std::vector<float> v = NoisyValues(ncols, nrows, 7u + static_cast<unsigned>(cells));
    R4Grid_type input;
    MakeGrid(input, ncols, v, onDisk());
    R4Grid_type dev = DeviationFromMean(input, radius);
    SCOPED_TRACE(radius);
    ExpectGrid(dev, BruteForce(v, std::vector<bool>(v.size(), true), ncols, nrows, cells), ncols);
  }
}

TEST_P(DeviationFromMeanTest, RestrictionGridsOfBothTypesLeaveTheirNodataCellsOut) {
  const int32_t ncols = 12, nrows = 9;
  const std::vector<float> v = NoisyValues(ncols, nrows, 11u);
  std::vector<bool> counts(v.size());
  std::vector<float> realMask(v.size());
  std::vector<int32_t> intMask(v.size());
  for (size_t k = 0; k < v.size(); ++k) {
    // Leaves out cells 0, 5, 10 and so on, one in five, on top of v's own nodata cells.
    counts[k] = (k * 7) % 5 != 0;
    // -9998.999 is one float step from -9999, the hardest value to keep apart from nodata.
    realMask[k] = counts[k] ? -9998.999f : kNd;  // only an exact match is nodata
    intMask[k] = counts[k] ? 1 : -9999;
  }
  const std::vector<float> expected = BruteForce(v, counts, ncols, nrows, 2);
  R4Grid_type input, real;
  I4Grid_type integer;
  MakeGrid(input, ncols, v, onDisk());
  MakeGrid(real, ncols, realMask, onDisk());
  MakeGrid(integer, ncols, intMask, onDisk());
  R4Grid_type a = DeviationFromMean(input, 20.0, real);
  ExpectGrid(a, expected, ncols);
  R4Grid_type b = DeviationFromMean(input, 20.0, integer);
  ExpectGrid(b, expected, ncols);
}

TEST_P(DeviationFromMeanTest, WindowsWithoutTwoDistinctValuesStayNodata) {
  // Flat at 5 but for one 9 in column 6, row 2: only the windows (radius
  // one cell) that hold the 9 have a spread.
  const int32_t ncols = 8;
  std::vector<float> v(static_cast<size_t>(ncols * 6), 5.0f);
  v[(2 - 1) * ncols + (6 - 1)] = 9.0f;
  R4Grid_type input;
  MakeGrid(input, ncols, v, onDisk());
  R4Grid_type tiny = DeviationFromMean(input, 4.9);  // under half a cell: r = 0
  ASSERT_EQ(tiny.status, 0);
  R4Grid_type dev = DeviationFromMean(input, 10.0);
  ASSERT_EQ(dev.status, 0);
  for (int32_t row = 1; row <= 6; ++row) {
    for (int32_t col = 1; col <= ncols; ++col) {
      EXPECT_EQ(ExtractR4ValueColRow(tiny, col, row), kNd);
      // A disc of one cell is a plus shape without diagonals: (5, 2) sees the 9, (5, 1) does not.
      const bool nearTheNine = std::abs(col - 6) + std::abs(row - 2) <= 1;
      EXPECT_EQ(ExtractR4ValueColRow(dev, col, row) != kNd, nearTheNine) << col << "," << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, DeviationFromMeanTest, ::testing::Bool(), grid_test::StorageName);

TEST(DeviationFromMean, RefusesARestrictionGridOfAnotherSize) {
  grid_test::ScratchFolder folder;
  R4Grid_type input;
  I4Grid_type restriction;
  // Both grids have 12 cells, 4 x 3 against 3 x 4, so comparing cell counts would not tell them
  // apart.
  MakeGrid(input, 4, std::vector<float>(12, 1.0f));
  MakeGrid(restriction, 3, std::vector<int32_t>(12, 1));
  R4Grid_type dev;
  const std::string screen = grid_test::ScreenOutput([&] { dev = DeviationFromMean(input, 20.0, restriction); });
  EXPECT_EQ(dev.status, -1);
  EXPECT_FALSE(hasDataR4(dev));
  EXPECT_NE(screen.find("Restriction grid does not match the input grid"), std::string::npos);
}

}  // namespace
}  // namespace stormreach
