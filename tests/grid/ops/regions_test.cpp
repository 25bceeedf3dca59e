/*
 * Runs FlagThreshold, which writes region flags to a second grid, and greaterThanR4, which
 * rewrites its own grid, on small fields with hand-worked results. MakeGrid lays a flat vector out
 * row by row at the given width, and Cells reads the result back in the same order. The Storage
 * suites repeat their tests in memory and on disk. Refusals and optional steps are checked through
 * the text ScreenOutput captures and the grid's status.
 */
#include "grid/ops/regions.h"

#include <gtest/gtest.h>

#include <cmath>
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

class FlagThresholdTest : public grid_test::InMemoryAndOnDiskTest {};

// Threshold 5 on 10 m cells: a two-cell region touching at a corner (5 and 6,
// the 5 on the threshold), single cells 8 and 9, a two-cell region 7 7, a
// nodata cell, a NaN and a nodata cell next to the 7s.
TEST_P(FlagThresholdTest, RegionsAreEightConnectedAndFilteredAndBuffered) {
  // At five columns the rows are 5 1 1 1 8, then 1 6 1 N 1, then five 1s, then 9 NaN N 7 7; the
  // line breaks here do not follow them.
  const std::vector<float> field = {
      5, 1,
      1, 1,
      8,  //
      1, 6,
      1, N,
      1,  //
      1, 1,
      1, 1,
      1,  //
      9, std::nanf(""),
      N, 7,
      7,
  };
  struct Case {
    const char* name;
    FlagThresholdOptions options;
    std::vector<int32_t> expected;
  };
  // A flag of 1 marks a kept region and -1 the rest, but with a buffer the data cells it does not
  // reach become 0. The 10 m buffer takes edge neighbours only: (2, 1) beside the 5 turns 1, while
  // (3, 1), diagonal to the 6, stays 0.
  const std::vector<Case> cases = {
      {"all regions", {}, {1,  -1, -1, -1, 1,  -1, 1,  -1, -1, -1,
                           -1, -1, -1, -1, -1, 1,  -1, -1, 1,  1}},
      {"a minimum below one cell keeps all",
       {.minSize = 0.0f},
       {1, -1, -1, -1, 1, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, 1, -1, -1, 1, 1}},
      {"2.9 cells truncate to 2", {.minSize = 29.0f}, {1,  -1, -1, -1, -1, -1, 1,  -1, -1, -1,
                                                       -1, -1, -1, -1, -1, -1, -1, -1, 1,  1}},
      {"kept regions buffered by one cell",
       {.minSize = 29.0f, .bufferDistance = 10.0f},
       {1, 1, 0, 0, 0, 1, 1, 1, -1, 0, 0, 1, 0, 1, 1, 0, -1, -1, 1, 1}},
      {"a buffer of 0 is none", {.bufferDistance = 0.0f}, {1,  -1, -1, -1, 1,  -1, 1,  -1, -1, -1,
                                                           -1, -1, -1, -1, -1, 1,  -1, -1, 1,  1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R4Grid_type g;
    MakeGrid(g, 5, field, onDisk());
    I4Grid_type flags;
    const std::string out = ScreenOutput([&] { FlagThreshold(g, flags, 5.0f, c.options); });
    EXPECT_EQ(Cells(flags), c.expected);
    EXPECT_EQ(g.status, 0);
    EXPECT_NE(out.find("Delineating blobs"), std::string::npos);
    EXPECT_EQ(out.find("Buffering blobs") != std::string::npos,
              c.options.bufferDistance.value_or(0) > 0);
  }
}

// No cell reaches 5, so there is nothing to buffer: this is reported, yet it is no error and the
// status stays 0.
TEST_P(FlagThresholdTest, BufferingWithoutKeptRegionsLeavesDataAtZero) {
  R4Grid_type g;
  MakeGrid(g, 3, std::vector<float>{1, 2, N}, onDisk());
  I4Grid_type flags;
  const std::string out =
      ScreenOutput([&] { FlagThreshold(g, flags, 5.0f, {.bufferDistance = 10.0f}); });
  EXPECT_NE(out.find("Grid has no values greater than zero"), std::string::npos);
  EXPECT_EQ(out.find("Error buffering"), std::string::npos);
  EXPECT_EQ(Cells(flags), (std::vector<int32_t>{0, 0, -1}));
  EXPECT_EQ(g.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Storage, FlagThresholdTest, ::testing::Bool(), grid_test::StorageName);

class GreaterThanTest : public grid_test::InMemoryAndOnDiskTest {};

TEST_P(GreaterThanTest, NodataOfZeroOrAboveAndThresholdsOfZeroOrBelowAreRefused) {
  struct Case {
    float nodata, threshold;
    const char* text;
  };
  // The first case breaks both rules, nodata 0 and threshold -1, to show that the nodata check
  // comes first and ends the call.
  for (const Case& c : {Case{0.0f, -1.0f, "Cannot use zero as nodata"},
                        Case{5.0f, 3.0f, "Cannot use a positive value as nodata"},
                        Case{N, 0.0f, "Threshold must be greater than zero"}}) {
    R4Grid_type g;
    MakeGrid(g, 2, std::vector<float>{1, 9, 3, 4}, onDisk(), c.nodata);
    const std::string out = ScreenOutput([&] { greaterThanR4(g, c.threshold, 150.0, 10.0); });
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    if (c.text[0] != 'T') {
      EXPECT_EQ(out.find("Threshold must"), std::string::npos);  // one report only
    }
    EXPECT_EQ(g.status, -1);
    // A refusal must come before the first write: in the second case the 1 under the threshold of
    // 3 survives.
    EXPECT_EQ(Cells(g), (std::vector<float>{1, 9, 3, 4}));
  }
}

// Threshold 5, 10 m cells: single cells, a two-cell patch and a three-cell
// patch. 150 square metres round to n = 2 cells; a buffer of 10 m (u = 1)
// takes the edge neighbours of the patch's border cells, not the diagonals.
TEST_P(GreaterThanTest, SmallPatchesGoAndKeptPatchesAreMarkedAndBuffered) {
  const std::vector<float> field = {
      9, 1, 1, 1, 1, 9,  //
      1, 1, 7, 7, 1, 1,  //
      1, 1, 1, 7, 1, 1,  //
      8, 8, 1, 1, 1, 1,  //
      1, 1, 1, 1, 1, 6,
  };
  struct Case {
    double minArea, bufferDistance;
    std::vector<float> expected;
  };
  // A patch needs more than n cells to stay: 150 / 100 = 1.5 rounds to 2, so the pair 8 8 goes and
  // the three 7s stay. Kept cells become 0 without a buffer; with one they become 1 and the buffer
  // 2. In the last case 40 / 100 = 0.4 rounds to 0 and cells above the threshold keep their
  // values.
  const std::vector<Case> cases = {
      {150.0, 0.0, {N, N, N, N, N, N, N, N, 0, 0, N, N, N, N, N,
                    0, N, N, N, N, N, N, N, N, N, N, N, N, N, N}},
      {150.0, 10.0, {N, N, 2, 2, N, N, N, 2, 1, 1, 2, N, N, N, 2,
                     1, 2, N, N, N, N, 2, N, N, N, N, N, N, N, N}},
      // n = 0: nothing is removed and the buffer has nothing to work on.
      {40.0, 10.0, {9, N, N, N, N, 9, N, N, 7, 7, N, N, N, N, N,
                    7, N, N, 8, 8, N, N, N, N, N, N, N, N, N, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minArea + c.bufferDistance);
    R4Grid_type g;
    MakeGrid(g, 6, field, onDisk());
    greaterThanR4(g, 5.0f, c.minArea, c.bufferDistance);
    EXPECT_EQ(Cells(g), c.expected);
    EXPECT_EQ(g.status, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, GreaterThanTest, ::testing::Bool(), grid_test::StorageName);

// One patch of four million cells: both fills walk it depth first without a
// nested call per cell.
TEST(GreaterThanLarge, APatchOfMillionsOfCellsIsWalkedWholly) {
  constexpr int32_t n = 2000;
  R4Grid_type g;
  CreateGrid(
      g, {.ncols = n, .nrows = n, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .initialValue = 10.0f});
  ASSERT_EQ(g.status, 0);
  g.cell(1000, 1000) = N;
  // On 1 m cells a distance of 1 reaches the edge neighbours, so the single hole is the only cell
  // left for the buffer and ends as 2.
  greaterThanR4(g, 5.0f, 2.0, 1.0);
  int64_t patch = 0;
  for (int32_t r = 1; r <= n; ++r)
    for (int32_t c = 1; c <= n; ++c) patch += g.cell(c, r) == 1.0f ? 1 : 0;
  EXPECT_EQ(patch, int64_t{n} * n - 1);
  EXPECT_EQ(g.cell(1000, 1000), 2.0f);
}

}  // namespace
}  // namespace stormreach
