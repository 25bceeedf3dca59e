/*
 * Runs the region flood on small hand-made grids and checks both of its results: the depth grid
 * and the marks left in the elevations. Each fixture gives heights row by row, where 0 is an
 * outlet, and may preset depths that the flood finds on entry. The flood changes both grids in
 * place, turning the elevation of each land cell it reaches negative, so heights are compared by
 * magnitude and signs separately. A second test covers the neighbour check on its own.
 */
#include "dem/conditioning/region_flood.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dem/conditioning/driver_test_support.h"

namespace stormreach {
namespace {

using driver_test::Cells;
using driver_test::kNd;
using driver_test::MakeElevationDem;
using driver_test::MakeGrid;

struct FloodCase {
  const char* what;
  int32_t ncols;
  std::vector<float> elev;
  // Spill level minus elevation in flooded cells: a pit of 5 that spills at 8 holds 3. A preset
  // depth is expected to remain.
  std::vector<float> depth;          // expected
  std::vector<float> presetDepth{};  // depth grid on entry (zeros when empty)
};

// Takes a copy, so the caller keeps the signs for its cell-by-cell check.
std::vector<float> Magnitudes(std::vector<float> v) {
  for (float& x : v) x = std::fabs(x);
  return v;
}

TEST(HeapFloodRegions, DepthsBelowSpillLevel) {
  constexpr float W = 99.0f;  // walls that keep the corridor one cell wide
  const FloodCase cases[] = {
      {"no outlet: nothing reached",
       3, {5, 6, 7, 6, 1, 6, 7, 6, 5}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a pit of 5 spills at its lowest reached neighbour, 8",
       4, {0, 1, 2, 3, 1, 8, 9, 9, 2, 9, 5, 9, 3, 9, 9, 9},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0}},
      {"a border cell with a depth already does not spill: the 9s do",
       4, {0, 1, 2, 3, 1, 8, 9, 9, 2, 9, 5, 9, 3, 9, 9, 9},
       {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a corridor of basins, each spilling at the ridge before it",
       7, {W, W, W, W, W, W, W, 0, 5, 9, 4, 9, 6, 9, W, W, W, W, W, W, W},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a flooded basin holds every connected cell below the spill level",
       5, {0, 9, 9, 9, 9, 9, 9, 2, 3, 9, 9, 9, 1, 9, 9, 9, 9, 9, 9, 9},
       {0, 0, 0, 0, 0, 0, 0, 7, 6, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}},
      {"nodata and land below 0 are never reached",
       4, {0, 3, 3, 3, 3, kNd, 3, 3, 3, 3, -2, 3},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const FloodCase& c : cases) {
    DEM_type dem;
    MakeElevationDem(dem, c.ncols, c.elev);
    R4Grid_type depth;
    MakeGrid(depth, c.ncols, c.presetDepth.empty() ? std::vector<float>(c.elev.size(), 0.0f)
                                                   : c.presetDepth);
    HeapFloodRegions(dem, depth);
    EXPECT_EQ(Cells(depth), c.depth) << c.what;
    const std::vector<float> after = Cells(dem.elev);
    // Magnitudes alone would let a -2 turned into 2 pass; the loop below compares cells that are
    // not land with their sign.
    EXPECT_EQ(Magnitudes(after), Magnitudes(c.elev)) << c.what;
    // Every fixture's land is connected, so it is all reached exactly when an
    // outlet exists; other cells keep their value.
    const bool outletExists = std::find(c.elev.begin(), c.elev.end(), 0.0f) != c.elev.end();
    for (size_t i = 0; i < after.size(); ++i) {
      const bool land = c.elev[i] > 0.0f;
      if (land) EXPECT_EQ(after[i] < 0.0f, outletExists) << c.what << " cell " << i;
      else EXPECT_EQ(after[i], c.elev[i]) << c.what << " cell " << i;
    }
  }
}

TEST(HasPositiveNeighbour, OffGridNeighboursReadAsNodata) {
  DEM_type dem;
  MakeElevationDem(dem, 3, {-1, -1, -1, -1, 5, -1, -1, -1, 2});
  EXPECT_TRUE(HasPositiveNeighbour(dem, 1, 1));
  EXPECT_TRUE(HasPositiveNeighbour(dem, 2, 2));  // the corner 2
  // With the centre negative, the corner (1, 1) has no positive neighbour left, while (2, 3) still
  // touches the 2.
  dem.elev.cell(2, 2) = -5;
  EXPECT_FALSE(HasPositiveNeighbour(dem, 1, 1));
  EXPECT_TRUE(HasPositiveNeighbour(dem, 2, 3));
}

}  // namespace
}  // namespace stormreach
