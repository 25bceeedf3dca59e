// Focal maximum, focal mean and distance-to grids over circular windows.
#include "grid/ops/radius_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "grid/cell_access.h"
#include "grid/grid_test_support.h"
#include "grid/ops/ops_test_support.h"
#include "window_test_support.h"

namespace stormreach {
namespace {

using grid_test::ScreenOutput;
using grid_test::Cells;
using window_test::FillGrid;

using grid_test::kNd;
constexpr float kFar = 1.0e30f;

class RadiusWindowsTest : public grid_test::InMemoryAndOnDiskTest {};

// ---- focal maximum ----

// All values negative: every data window reaches a position outside its disc,
// which counts 0; nodata cells keep nodata.
TEST_P(RadiusWindowsTest, MaxOfNegativesIsZeroOutsideTheDisc) {
  R4Grid_type grid;
  FillGrid(grid, 4, 3, [](int32_t c, int32_t r) { return c == 2 && r == 2 ? kNd : -1.0f * c; },
           onDisk());
  R4Grid_type out = maxWindowR4(grid, 5.0);
  ASSERT_EQ(out.status, 0);
  for (int32_t r = 1; r <= 3; ++r) {
    for (int32_t c = 1; c <= 4; ++c) {
      EXPECT_EQ(ExtractR4ValueColRow(out, c, r), c == 2 && r == 2 ? kNd : 0.0f) << c << "," << r;
    }
  }
}

// The disc's reach: under one cell side it is the cell and its edge
// neighbours (a diagonal neighbour is not seen); on 10 x 20 cells the larger
// side counts, 45 m giving n = 2 and a disc of radius 3 cells.
TEST_P(RadiusWindowsTest, MaxSeesItsDiscOnly) {
  struct Case {
    double dx, dy, distance;
    int32_t i, j;  // where the high value sits relative to the cell looked at
    bool seen;
  };
  const Case cases[] = {
      {10, 10, 5.0, 1, 0, true},  {10, 10, 5.0, 0, -1, true}, {10, 10, 5.0, 1, 1, false},
      {10, 10, 5.0, 2, 0, false}, {10, 20, 45.0, 3, 0, true}, {10, 20, 45.0, 0, 3, true},
      {10, 20, 45.0, 2, 2, true}, {10, 20, 45.0, 3, 1, false}, {10, 20, 45.0, 4, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.dx << "x" << k.dy << " d " << k.distance << " at "
                                    << k.i << "," << k.j);
    R4Grid_type grid;
    CreateGrid(grid, {.ncols = 11, .nrows = 11, .x0 = 0.0, .y0 = 0.0, .dx = k.dx, .dy = k.dy,
                      .initialValue = 1.0f, .onDisk = onDisk()});
    SetR4CellColRow(grid, 6 + k.i, 6 + k.j, 50.0f);
    R4Grid_type out = maxWindowR4(grid, k.distance);
    EXPECT_EQ(ExtractR4ValueColRow(out, 6, 6), k.seen ? 50.0f : 1.0f);
  }
}

// ---- focal mean ----

// The focal mean against a plain disc mean over every cell of a random grid
// with nodata holes: the same data cells, summed in the same order.
TEST_P(RadiusWindowsTest, MeanMatchesABruteForceDiscMean) {
  constexpr int32_t kCols = 23, kRows = 17;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-50.0f, 900.0f);
  std::vector<float> cells(kCols * kRows);
  for (float& v : cells) v = value(random) < 0.0f ? kNd : value(random);
  auto at = [&](int32_t c, int32_t r) { return cells[static_cast<size_t>((r - 1) * kCols + (c - 1))]; };
  R4Grid_type grid;
  FillGrid(grid, kCols, kRows, at, onDisk());

  // A nodata column in front moves every cell to another place in the group
  // of neighbours computed side by side; no mean may change.
  R4Grid_type shifted;
  FillGrid(shifted, kCols + 1, kRows, [&](int32_t c, int32_t r) { return c == 1 ? kNd : at(c - 1, r); },
           onDisk());

  for (const double distance : {0.0, 10.0, 25.0, 37.0, 100.0}) {
    SCOPED_TRACE(distance);
    const double radius = distance / 10.0;
    R4Grid_type out, shiftedOut;
    meanWindowR4(grid, distance, out);
    ASSERT_EQ(out.status, 0);
    meanWindowR4(shifted, distance, shiftedOut);
    for (int32_t r = 1; r <= kRows; ++r) {
      for (int32_t c = 1; c <= kCols; ++c) {
        float expected = kNd;
        if (at(c, r) != kNd) {
          float sum = 0.0f, count = 0.0f;
          for (int32_t rr = 1; rr <= kRows; ++rr) {
            for (int32_t cc = 1; cc <= kCols; ++cc) {
              const double di = cc - c, dj = rr - r;
              if (di * di + dj * dj <= radius * radius && at(cc, rr) != kNd) {
                sum += at(cc, rr);
                count += 1.0f;
              }
            }
          }
          expected = sum / count;
        }
        ASSERT_EQ(ExtractR4ValueColRow(out, c, r), expected) << c << "," << r;
        ASSERT_EQ(ExtractR4ValueColRow(shiftedOut, c + 1, r), expected) << c << "," << r;
      }
    }
  }
}

// A constant stays constant everywhere, at the edges and beside nodata too;
// 25 m on 10 m cells averages a disc of 21 cells.
TEST_P(RadiusWindowsTest, MeanOfAConstantAndTheDiscSize) {
  R4Grid_type grid, out;
  FillGrid(grid, 7, 7, [](int32_t c, int32_t r) { return c == 3 && r == 5 ? kNd : 6.25f; }, onDisk());
  meanWindowR4(grid, 25.0, out);
  for (int32_t r = 1; r <= 7; ++r) {
    for (int32_t c = 1; c <= 7; ++c) {
      EXPECT_EQ(ExtractR4ValueColRow(out, c, r), c == 3 && r == 5 ? kNd : 6.25f);
    }
  }
  R4Grid_type spike, spikeOut;
  FillGrid(spike, 11, 11, [](int32_t c, int32_t r) { return c == 6 && r == 6 ? 21.0f : 0.0f; },
           onDisk());
  meanWindowR4(spike, 25.0, spikeOut);
  EXPECT_EQ(ExtractR4ValueColRow(spikeOut, 6, 6), 1.0f);
  EXPECT_EQ(ExtractR4ValueColRow(spikeOut, 8, 7), 1.0f);  // i^2 + j^2 = 5 <= 6.25
  EXPECT_EQ(ExtractR4ValueColRow(spikeOut, 8, 8), 0.0f);  // 8 > 6.25
}

// A negative distance narrows the window to the cell itself (from -1 down to
// just above -2 cells) and then to nothing: an empty disc has no mean, and
// the cell stays nodata.
TEST_P(RadiusWindowsTest, MeanOverNegativeDistances) {
  R4Grid_type grid;
  FillGrid(grid, 5, 4, [](int32_t c, int32_t r) { return c == 2 && r == 3 ? kNd : 3.0f * c + r; },
           onDisk());
  struct Case {
    double distance;
    bool ownValue;  // else nodata
  };
  for (const Case& k : {Case{-15.0, true}, Case{-19.9, true}, Case{-20.0, false}, Case{-45.0, false}}) {
    SCOPED_TRACE(k.distance);
    R4Grid_type out;
    meanWindowR4(grid, k.distance, out);
    ASSERT_EQ(out.status, 0);
    // Raw cells: the cell getter would read a NaN as nodata.
    const std::vector<float> in = Cells(grid), got = Cells(out);
    for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(got[i], k.ownValue ? in[i] : kNd) << i;
  }
}

// ---- distance to positive cells ----

// Distance 0 on 10 m cells: m = 1, so the edge neighbours of a positive cell
// get 10, its diagonal neighbours stay 1e30 unless another source reaches
// them; zero and negative cells (nodata too) are no sources.
TEST_P(RadiusWindowsTest, DistanceToNearestPositiveCell) {
  I4Grid_type grid;
  grid_test::MakeGrid<int32_t>(grid, 5,
                               {0, 0, 0, 0, 0,  //
                                0, 3, 0, 0, -9999,  //
                                0, 0, 0, -2, 0,  //
                                0, 0, 0, 0, 1,  //
                                0, 0, 0, 0, 0},
                               onDisk());
  R4Grid_type out = distanceTo(grid, 0.0);
  ASSERT_EQ(out.status, 0);
  const std::vector<float> expected = {
      kFar, 10.0f, kFar, kFar, kFar,  //
      10.0f, 0.0f, 10.0f, kFar, kFar,  //
      kFar, 10.0f, kFar, kFar, 10.0f,  //
      kFar, kFar, kFar, 10.0f, 0.0f,  //
      kFar, kFar, kFar, kFar, 10.0f};
  EXPECT_EQ(Cells(out), expected);

  // 25 m reaches 3 cells (h = 2): the nearest source's distance, in metres.
  R4Grid_type wide = distanceTo(grid, 25.0);
  EXPECT_EQ(ExtractR4ValueColRow(wide, 5, 1), 30.0f);  // (2, 2) is outside its disc
  EXPECT_EQ(ExtractR4ValueColRow(wide, 4, 3), std::sqrt(2.0f) * 10.0f);
  EXPECT_EQ(ExtractR4ValueColRow(wide, 1, 5), kFar);  // (2, 2) is sqrt(10) away

  I4Grid_type none;
  grid_test::MakeGrid<int32_t>(none, 3, {0, -1, 0, -9999, 0, 0}, onDisk());
  R4Grid_type noneOut = distanceTo(none, 50.0);
  EXPECT_EQ(Cells(noneOut), std::vector<float>(6, kFar));
}

// Cells that are not square are refused by the mean and the distance with
// their message: the input's status is -1 and no result is created.
TEST_P(RadiusWindowsTest, MeanAndDistanceNeedSquareCells) {
  R4Grid_type real;
  CreateGrid(real, {.ncols = 3, .nrows = 3, .x0 = 0.0, .y0 = 0.0, .dx = 10.0, .dy = 10.5,
                    .initialValue = 1.0f, .onDisk = onDisk()});
  R4Grid_type mean;
  FillGrid(mean, 2, 2, [](int32_t, int32_t) { return 1.0f; });  // a result that held a grid
  std::string out = ScreenOutput([&] { meanWindowR4(real, 20.0, mean); });
  EXPECT_EQ(out, " meanWindowR4 requires square cells\n");
  EXPECT_EQ(real.status, -1);
  EXPECT_FALSE(HasData(mean));

  I4Grid_type integer;
  CreateGrid(integer, {.ncols = 3, .nrows = 3, .x0 = 0.0, .y0 = 0.0, .dx = 10.0, .dy = 10.5,
                       .initialValue = 1.0f, .onDisk = onDisk()});
  R4Grid_type distance;
  out = ScreenOutput([&] { distance = distanceTo(integer, 20.0); });
  EXPECT_EQ(out, " distanceTo requires square cells\n");
  EXPECT_EQ(integer.status, -1);
  EXPECT_FALSE(HasData(distance));
}

INSTANTIATE_TEST_SUITE_P(Storage, RadiusWindowsTest, ::testing::Bool(), grid_test::StorageName);

// The three grids do not depend on the number of threads sharing the rows.
TEST(RadiusWindowsThreads, SameOnOneThreadAndMany) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-100.0f, 100.0f);
  std::vector<float> cells(97 * 61);
  for (float& v : cells) v = value(random);
  auto at = [&](int32_t c, int32_t r) { return cells[static_cast<size_t>((r - 1) * 97 + (c - 1))]; };
  R4Grid_type grid;
  FillGrid(grid, 97, 61, at);
  I4Grid_type sources;
  CreateGrid(sources, {.gridTemplate = &grid, .initialValue = 0.0f});
  for (int32_t r = 1; r <= 61; ++r) {
    for (int32_t c = 1; c <= 97; ++c) {
      if (at(c, r) > 97.0f) SetI4Cell(sources, c, r, 1);
    }
  }
  auto all = [&] {
    std::vector<float> v;
    R4Grid_type mean;
    meanWindowR4(grid, 42.0, mean);
    R4Grid_type max = maxWindowR4(grid, 42.0);
    R4Grid_type distance = distanceTo(sources, 42.0);
    for (R4Grid_type* g : {&mean, &max, &distance}) {
      const std::vector<float> values = Cells(*g);
      v.insert(v.end(), values.begin(), values.end());
    }
    return v;
  };
  std::vector<float> one, many;
  {
    window_test::ThreadCount threads(1);
    one = all();
  }
  {
    window_test::ThreadCount threads(window_test::kManyThreads);
    many = all();
  }
  EXPECT_EQ(one, many);
}

}  // namespace
}  // namespace stormreach
