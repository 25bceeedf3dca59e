#include "dem/conditioning/draining.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "dem/conditioning/conditioning_test_support.h"
#include "dem/conditioning/drain_state.h"
#include "dem/conditioning/run_settings.h"
#include "foundation/free_format.h"
#include "foundation/thread_scope.h"
#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

using conditioning_test::kNd;
using conditioning_test::Magnitudes;
using conditioning_test::MakeDem;
using grid_test::ScreenOutput;

struct FlatNeighbourCase {
  const char* what;
  std::vector<float> window;  // 3 x 3, rows north to south
  int32_t expected;
};

TEST(FlatNeighbour, TakesSideOutletsBeforeCorners) {
  const FlatNeighbourCase cases[] = {
      {"east and north", {5, 0, 5, 5, 5, 0, 5, 5, 5}, 1},
      {"north-east and south", {5, 5, 0, 5, 5, 5, 5, 0, 5}, 7},
      {"north-east alone", {5, 5, 0, 5, 5, 5, 5, 5, 5}, 2},
      {"minus zero counts", {5, 5, 5, -0.0f, 5, 5, 5, 5, 5}, 5},
      {"none", {5, 5, 5, 5, 5, 5, 5, 5, 5}, 0},
  };
  for (const FlatNeighbourCase& c : cases) {
    SCOPED_TRACE(c.what);
    DEM_type dem;
    MakeDem(dem, 3, c.window);
    EXPECT_EQ(FlatNeighbour(dem, 2, 2), c.expected);
  }
  DEM_type corner;
  MakeDem(corner, 2, {5, 5, 5, 5});
  EXPECT_EQ(FlatNeighbour(corner, 1, 1), 0);  // off the grid is nodata, not an outlet
}

// Work codes of a drained DEM, with the screen output of the run.
struct Drained {
  std::vector<float> elevations;  // magnitudes
  I4Grid_type codes;
  std::string screen;
};
void DrainKeepingCodes(DEM_type& dem, Drained& out) {
  out.screen = ScreenOutput([&] { FloodKeepingCodes(dem, &out.codes); });
  out.elevations = Magnitudes(dem.elev);
}
std::vector<int32_t> Codes(I4Grid_type& codes) {
  std::vector<int32_t> v;
  for (int32_t row = 1; row <= codes.nrows; ++row) {
    for (int32_t col = 1; col <= codes.ncols; ++col) v.push_back(ExtractI4ValueColRow(codes, col, row));
  }
  return v;
}

// A closed depression (bottom 3 at column 3, shared with the top-row cell
// above it so it is no one-cell pit) behind a rim of 7 on the way to the
// outlet at the east end: the passage is cut from the rim cell, the lowest
// painted border cell, into its steepest unpainted neighbour and down to the
// bottom's level.
TEST(Flood, CarvesAPassageOutOfAClosedDepression) {
  ResetFlowRunSettings();
  DEM_type dem;
  MakeDem(dem, 8, {9, 9, 3, 9, 9, 9, 9, 9,  //
                   9, 6, 3, 4, 7, 2, 1, 0,  //
                   9, 9, 9, 9, 9, 9, 9, 9});
  Drained d;
  DrainKeepingCodes(dem, d);
  ASSERT_EQ(dem.status, 0) << d.screen;
  EXPECT_EQ(PassagesCarved(), 1);
  const std::vector<float> expected = {9, 9, 3, 9, 9, 9, 9, 9,  //
                                       9, 6, 3, 3, 3, 2, 1, 0,  //
                                       9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(d.elevations, expected);
  // The chain now runs from the bottom east through the passage; the top
  // cell of the depression's flat drains into the bottom.
  const std::vector<int32_t> all = Codes(d.codes);
  const std::vector<int32_t> row2(all.begin() + 8, all.begin() + 16);
  EXPECT_EQ(row2, (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(ExtractI4ValueColRow(d.codes, 3, 1), 7);
  // Every cell except the outlet is left marked for the flow directions.
  EXPECT_LT(ExtractR4ValueColRow(dem.elev, 1, 1), 0.0f);
  EXPECT_EQ(ExtractR4ValueColRow(dem.elev, 8, 2), 0.0f);
  for (const char* line : {"Filling one-cell pits", "Flooding DEM", "Draining closed depressions",
                           "Checking that all cells drain", "DEM is fully drained",
                           "Drainage passages carved: 1\n"}) {
    EXPECT_NE(d.screen.find(line), std::string::npos) << line << " in\n" << d.screen;
  }
}

// One-cell pits: strictly lower than all eight neighbours (interior cells
// only) and raised to the lowest of them; a cell equal to its lowest
// neighbour, a border cell and a cell beside nodata stay.
TEST(Flood, RaisesOnlyOneCellPits) {
  ResetFlowRunSettings();
  DEM_type dem;
  MakeDem(dem, 7, {0, 0,   0, 0,   0, 0,   0,    //
                   0, 8,   8, 8,   8, 8,   0,    //
                   0, 8,   2, 8,   5, 5,   0,    //
                   0, 8,   8, 8,   8, 8,   0,    //
                   0, 8, kNd, 8,   8, 8,   0,    //
                   0, 8,   3, 8,   8, 1,   0,    //
                   0, 0,   0, 0,   0, 0,   0});
  Drained d;
  DrainKeepingCodes(dem, d);
  ASSERT_EQ(dem.status, 0) << d.screen;
  EXPECT_EQ(d.elevations[2 * 7 + 2], 8.0f);  // the pit
  EXPECT_EQ(d.elevations[2 * 7 + 4], 5.0f);  // level with its lowest neighbour
  EXPECT_EQ(d.elevations[5 * 7 + 2], 3.0f);  // beside nodata
  EXPECT_EQ(d.elevations[4 * 7 + 2], kNd);   // nodata lower than its neighbours stays nodata
  EXPECT_EQ(d.elevations[5 * 7 + 5], 1.0f);  // beside an outlet: not a pit
  EXPECT_EQ(PassagesCarved(), 0);
}

// Equal drops east and north: north when its plan curvature is above -999,
// east when it is -9999.
TEST(Flood, BreaksEqualDropsByPlanCurvature) {
  ResetFlowRunSettings();
  for (const float northPlan : {0.0f, -9999.0f}) {
    SCOPED_TRACE(northPlan);
    DEM_type dem;
    MakeDem(dem, 5, {0, 0, 0, 0, 0,  //
                     0, 9, 4, 9, 0,  //
                     0, 9, 5, 4, 0,  //
                     0, 9, 9, 9, 0,  //
                     0, 0, 0, 0, 0});
    SetR4CellColRow(dem.plan, 3, 2, northPlan);
    Drained d;
    DrainKeepingCodes(dem, d);
    ASSERT_EQ(dem.status, 0);
    EXPECT_EQ(ExtractI4ValueColRow(d.codes, 3, 3), northPlan > -999.0f ? 3 : 1);
  }
}

TEST(Flood, RefusesADemWithoutOutlet) {
  ResetFlowRunSettings();
  DEM_type dem;
  MakeDem(dem, 3, {5, 5, 5, 5, 1, 5, 5, 5, 5});
  const std::vector<float> before = conditioning_test::Values(dem.elev);
  const std::string screen = ScreenOutput([&] { Flood(dem); });
  EXPECT_EQ(dem.status, -1);
  EXPECT_NE(screen.find("ERROR: Flood in DEM_Module"), std::string::npos) << screen;
  EXPECT_NE(screen.find("no outlet"), std::string::npos) << screen;
  EXPECT_EQ(conditioning_test::Values(dem.elev), before);
}

// Under nodata 0 every neighbour beyond the edge is an outlet: a DEM without
// a cell of elevation 0 drains over its edge, on either side of the pass
// between two basins, and on disk as in memory.
TEST(Flood, DrainsOverTheEdgeUnderNodataZero) {
  ResetFlowRunSettings();
  grid_test::ScratchFolder scratch;
  const std::vector<float> values = {5, 5, 5, 5, 5, 5,  //
                                     5, 3, 4, 6, 2, 5,  //
                                     5, 4, 5, 7, 3, 5,  //
                                     5, 5, 5, 5, 5, 5};
  for (const bool onDisk : {false, true}) {
    SCOPED_TRACE(onDisk);
    DEM_type dem;
    MakeDem(dem, 6, values, onDisk, 0.0f);
    Drained d;
    DrainKeepingCodes(dem, d);
    ASSERT_EQ(dem.status, 0) << d.screen;
    conditioning_test::ExpectDrained(values, d.elevations, d.codes, 6, 4, true);
  }
}

// Cells fenced off from every outlet by nodata cannot be drained: the check
// names the first of them in row order and the run goes on with status -1;
// under debug the rasters of the failed check go to the scratch folder.
TEST(Flood, ReportsTheFirstCellThatCannotDrain) {
  ResetFlowRunSettings();
  grid_test::ScratchFolder scratch;
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    SetDebugDEM(debug);
    DEM_type dem;
    MakeDem(dem, 6, {0, 0, 0, kNd, 4, 4,  //
                     0, 3, 0, kNd, 3, 4,  //
                     0, 0, 0, kNd, 4, 4});
    const std::string screen = ScreenOutput([&] { Flood(dem); });
    EXPECT_EQ(dem.status, -1);
    EXPECT_NE(screen.find("Not every cell drains to an outlet"), std::string::npos) << screen;
    EXPECT_NE(screen.find("failure at            5           1"), std::string::npos) << screen;
    EXPECT_EQ(std::filesystem::exists(scratch.path() + "/demdrained.flt"), debug);
  }
  SetDebugDEM(false);
}

// The check walks upstream from the outlets on all threads: pockets fenced
// off by nodata in rows far apart are all found undrained, and the report
// names the first pocket's first cell in row order on any thread count, in
// memory and on disk.
TEST(Flood, FindsTheFirstUndrainedCellOnEveryThreadCount) {
  ResetFlowRunSettings();
  grid_test::ScratchFolder scratch;
  constexpr int32_t kSide = 33;
  std::vector<float> values = conditioning_test::FractalWithZeroBorder(5, 3);
  ASSERT_EQ(values.size(), static_cast<size_t>(kSide * kSide));
  // Pockets of 2 x 2 cells at (col, row) = (21, 12) and (6, 25), in rings of nodata.
  for (const auto& [c0, r0] : {std::pair{21, 12}, std::pair{6, 25}}) {
    for (int32_t r = r0 - 1; r <= r0 + 2; ++r) {
      for (int32_t c = c0 - 1; c <= c0 + 2; ++c) {
        const bool inside = r >= r0 && r <= r0 + 1 && c >= c0 && c <= c0 + 1;
        float& z = values[static_cast<size_t>((r - 1) * kSide + (c - 1))];
        z = inside ? 50.0f + static_cast<float>(c - c0 + 2 * (r - r0)) : kNd;
      }
    }
  }
  for (const bool onDisk : {false, true}) {
    for (const int n : {1, 3, 8}) {
      SCOPED_TRACE(std::to_string(n) + (onDisk ? " threads, on disk" : " threads"));
      const test_support::Threads scope(n);
      DEM_type dem;
      MakeDem(dem, kSide, values, onDisk);
      const std::string screen = ScreenOutput([&] { Flood(dem); });
      EXPECT_EQ(dem.status, -1);
      EXPECT_NE(screen.find("failure at " + FreeFormat(21) + FreeFormat(12)), std::string::npos) << screen;
    }
  }
}

// A valley of one column draining north, its slopes draining across into
// it: the check's walk up the valley from its outlet keeps two slope chains
// waiting for every row climbed, so on several threads it hands parts of
// its list to other threads. Every cell is found drained on any thread
// count, with the same elevations (signs included) and codes.
TEST(Flood, ChecksALongValleyAlikeOnEveryThreadCount) {
  ResetFlowRunSettings();
  constexpr int32_t kCols = 21, kRows = 2600, kValley = 11;
  std::vector<float> values(static_cast<size_t>(kCols * kRows), 0.0f);
  for (int32_t r = 2; r < kRows; ++r) {
    for (int32_t c = 2; c < kCols; ++c) {
      values[static_cast<size_t>((r - 1) * kCols + (c - 1))] =
          1.0f + 10.0f * static_cast<float>(std::abs(c - kValley)) + 0.01f * static_cast<float>(r);
    }
  }
  std::vector<float> elevations[2];
  std::vector<int32_t> codes[2];
  for (const int n : {1, 8}) {
    SCOPED_TRACE(std::to_string(n) + " threads");
    const test_support::Threads scope(n);
    DEM_type dem;
    MakeDem(dem, kCols, values);
    Drained d;
    DrainKeepingCodes(dem, d);
    EXPECT_EQ(dem.status, 0) << d.screen;
    elevations[n > 1] = conditioning_test::Values(dem.elev);
    codes[n > 1] = Codes(d.codes);
  }
  EXPECT_EQ(elevations[0], elevations[1]);
  EXPECT_EQ(codes[0], codes[1]);
}

// The grids may live in scratch files: the same DEM drains to the same
// elevations and codes.
TEST(Flood, DrainsGridsHeldOnDiskAlike) {
  ResetFlowRunSettings();
  grid_test::ScratchFolder scratch;
  const std::vector<float> values = conditioning_test::FractalWithZeroBorder(4, 5);
  std::vector<float> elevations[2];
  std::vector<int32_t> codes[2];
  for (const bool onDisk : {false, true}) {
    DEM_type dem;
    MakeDem(dem, 17, values, onDisk);
    Drained d;
    DrainKeepingCodes(dem, d);
    ASSERT_EQ(dem.status, 0) << d.screen;
    elevations[onDisk] = d.elevations;
    codes[onDisk] = Codes(d.codes);
  }
  EXPECT_EQ(elevations[0], elevations[1]);
  EXPECT_EQ(codes[0], codes[1]);
}

// With existing directions: cells holding one keep their elevation and
// start painted; outlets lose theirs, and so does every cell touching a
// cell without one.
TEST(Flood, KeepsExistingDirections) {
  ResetFlowRunSettings();
  FlowRunSettings().useExistingFlowDirections = true;
  DEM_type dem;
  MakeDem(dem, 6, {0, 0, 0, 0, 0, 0,  //
                   0, 9, 9, 9, 9, 0,  //
                   0, 9, 1, 9, 9, 0,  //
                   0, 9, 9, 9, 0, 0,  //
                   0, 9, 9, 9, 9, 0,  //
                   0, 0, 0, 0, 0, 0});
  for (int32_t row = 1; row <= 6; ++row) {
    for (int32_t col = 1; col <= 6; ++col) SetR4CellColRow(dem.aspect, col, row, kPiR4);  // south
  }
  Drained d;
  DrainKeepingCodes(dem, d);
  ASSERT_EQ(dem.status, 0) << d.screen;
  EXPECT_EQ(d.elevations[2 * 6 + 2], 1.0f);  // a pit with a direction is not raised
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 5, 4), -1.0f);  // an interior outlet
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 4, 3), -1.0f);  // beside it
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 1, 3), -1.0f);  // the border
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 3, 3), kPiR4);  // kept: its window is whole
  EXPECT_EQ(ExtractI4ValueColRow(d.codes, 3, 3), 7);
  EXPECT_LT(ExtractR4ValueColRow(dem.elev, 3, 3), 0.0f);
  ResetFlowRunSettings();
}

// Kept directions handed in on another grid (fewer columns, or larger
// cells) are refused before any cell is read past their end, in memory and
// in scratch files, and the elevations stay as they came.
TEST(Flood, RefusesKeptDirectionsOnAnotherGrid) {
  ResetFlowRunSettings();
  FlowRunSettings().useExistingFlowDirections = true;
  grid_test::ScratchFolder scratch;
  struct Other {
    int32_t ncols, nrows;
    double cellsize;
  };
  for (const Other o : {Other{5, 6, 1.0}, Other{3, 3, 2.0}}) {
    for (const bool onDisk : {false, true}) {
      SCOPED_TRACE(std::to_string(o.ncols) + " columns, cell size " + std::to_string(o.cellsize) +
                   (onDisk ? ", scratch files" : ", in memory"));
      DEM_type dem;
      MakeDem(dem, 6, std::vector<float>(36, 9.0f), onDisk);
      SetR4CellColRow(dem.elev, 1, 1, 0.0f);
      CreateGrid(dem.aspect, {.ncols = o.ncols, .nrows = o.nrows, .x0 = 0.0, .y0 = 0.0,
                              .cellsize = o.cellsize, .initialValue = kPiR4, .onDisk = onDisk});
      const std::vector<float> entry = conditioning_test::Values(dem.elev);
      Drained d;
      DrainKeepingCodes(dem, d);
      EXPECT_EQ(dem.status, -1);
      EXPECT_NE(d.screen.find("Kept flow directions in memory (" + std::to_string(o.ncols) + " columns"),
                std::string::npos)
          << d.screen;
      EXPECT_NE(d.screen.find("(6 columns, 6 rows, cell size 1,"), std::string::npos) << d.screen;
      EXPECT_EQ(conditioning_test::Values(dem.elev), entry);
    }
  }
  ResetFlowRunSettings();
}

// A square DEM of `side` cells: 0 on its border, 9 inside, 5 over the 3 x 3
// cells around its centre.
std::vector<float> BorderedBasin(int32_t side) {
  std::vector<float> z(static_cast<size_t>(side * side), 9.0f);
  const int32_t mid = (side + 1) / 2;
  for (int32_t row = 1; row <= side; ++row) {
    for (int32_t col = 1; col <= side; ++col) {
      float& v = z[static_cast<size_t>((row - 1) * side + col - 1)];
      if (row == 1 || col == 1 || row == side || col == side) v = 0.0f;
      if (std::abs(row - mid) <= 1 && std::abs(col - mid) <= 1) v = 5.0f;
    }
  }
  return z;
}

// Kept directions (south) all round a closed depression whose own cells have
// none: it lies inside the grid, so the painting from the outlets reaches it
// only through kept cells, which start painted. The depression drains
// through a kept cell whose flow reaches an outlet, the kept cells whose
// flow runs into it drain with it, and every kept direction stays, in
// memory and on disk.
TEST(Flood, DrainsADepressionRingedByKeptDirections) {
  ResetFlowRunSettings();
  grid_test::ScratchFolder scratch;
  FlowRunSettings().useExistingFlowDirections = true;
  for (const bool onDisk : {false, true}) {
    SCOPED_TRACE(onDisk);
    DEM_type dem;
    MakeDem(dem, 9, BorderedBasin(9), onDisk);
    for (int32_t row = 1; row <= 9; ++row) {
      for (int32_t col = 1; col <= 9; ++col) SetR4CellColRow(dem.aspect, col, row, kPiR4);
    }
    SetR4CellColRow(dem.aspect, 5, 5, -1.0f);
    Drained d;
    DrainKeepingCodes(dem, d);
    ASSERT_EQ(dem.status, 0) << d.screen;
    int32_t kept = 0;
    for (int32_t row = 1; row <= 9; ++row) {
      for (int32_t col = 1; col <= 9; ++col) {
        if (!(ExtractR4ValueColRow(dem.aspect, col, row) >= 0.0f)) continue;
        ++kept;
        EXPECT_EQ(ExtractI4ValueColRow(d.codes, col, row), 7) << col << ", " << row;
      }
    }
    EXPECT_EQ(kept, 7 * 7 - 9);
  }
  ResetFlowRunSettings();
}

// A kept cell beside an outlet whose kept direction leads elsewhere drains
// only as that way does: a closed depression below it is not carved out
// through it (which would send its flow back up into the cell), but through
// a kept cell whose flow does reach an outlet. Under each of the three cells
// of row 2 above the depression, lowered to be its lowest rim cell, every
// chain of codes reaches an outlet.
TEST(Flood, DrainsNoDepressionIntoAKeptCellBesideAnOutletThatFlowsElsewhere) {
  ResetFlowRunSettings();
  FlowRunSettings().useExistingFlowDirections = true;
  for (const int32_t col : {3, 4, 5}) {
    SCOPED_TRACE(col);
    std::vector<float> z = BorderedBasin(7);
    z[static_cast<size_t>(7 + col - 1)] = 8.0f;
    DEM_type dem;
    MakeDem(dem, 7, z);
    for (int32_t row = 1; row <= 7; ++row) {
      for (int32_t c = 1; c <= 7; ++c) SetR4CellColRow(dem.aspect, c, row, kPiR4);  // south
    }
    SetR4CellColRow(dem.aspect, 4, 4, -1.0f);
    Drained d;
    DrainKeepingCodes(dem, d);
    ASSERT_EQ(dem.status, 0) << d.screen;
    conditioning_test::ExpectDrained(z, d.elevations, d.codes, 7, 7, false);
    EXPECT_EQ(ExtractI4ValueColRow(d.codes, col, 2), 7);
  }
  ResetFlowRunSettings();
}

// Kept directions that leave a cell no way to an outlet unless one of them
// is changed: the check names the first such cell and why. A kept cell
// beside an outlet (row 2) counts as draining only when its kept direction
// leads into the outlet.
TEST(Flood, NamesWhyKeptDirectionsCannotDrainACell) {
  struct Case {
    const char* what;
    int32_t side;
    std::vector<float> aspect;  // rows north to south; empty: toward the centre
    std::string failure, reason;
  };
  std::vector<float> loop(49, kPiR4);  // south, but east and west into each other
  loop[3 * 7 + 2] = kHalfPiR4;
  loop[3 * 7 + 3] = 3.0f * kHalfPiR4;
  const Case cases[] = {
      {"every kept direction runs into the depression", 11, {}, "failure at " + FreeFormat(2) + FreeFormat(2),
       "Its flow ends at" + FreeFormat(5) + FreeFormat(5) + " in a closed depression ringed only by"},
      {"two kept directions into each other", 7, loop, "failure at " + FreeFormat(3) + FreeFormat(2),
       "Its flow goes round a loop of kept directions through" + FreeFormat(3) + FreeFormat(4)},
  };
  ResetFlowRunSettings();
  grid_test::ScratchFolder scratch;
  FlowRunSettings().useExistingFlowDirections = true;
  for (const Case& c : cases) {
    for (const bool onDisk : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (onDisk ? ", on disk" : ""));
      DEM_type dem;
      MakeDem(dem, c.side, BorderedBasin(c.side), onDisk);
      const int32_t mid = (c.side + 1) / 2;
      for (int32_t row = 1; row <= c.side; ++row) {
        for (int32_t col = 1; col <= c.side; ++col) {
          // Clockwise from north, toward the centre.
          float a = std::atan2(static_cast<float>(mid - col), static_cast<float>(row - mid));
          if (a < 0.0f) a += kTwoPiR4;
          if (!c.aspect.empty()) a = c.aspect[static_cast<size_t>((row - 1) * c.side + col - 1)];
          SetR4CellColRow(dem.aspect, col, row, col == mid && row == mid && c.aspect.empty() ? -1.0f : a);
        }
      }
      const std::string screen = ScreenOutput([&] { Flood(dem); });
      EXPECT_EQ(dem.status, -1);
      EXPECT_NE(screen.find(c.failure), std::string::npos) << screen;
      EXPECT_NE(screen.find(c.reason), std::string::npos) << screen;
    }
  }
  ResetFlowRunSettings();
}

}  // namespace
}  // namespace stormreach
