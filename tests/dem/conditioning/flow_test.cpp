// Flow directions over a whole drained DEM.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dem/conditioning/conditioning_test_support.h"
#include "dem/conditioning/draining.h"
#include "dem/conditioning/flow_directions.h"
#include "dem/conditioning/run_settings.h"
#include "dem/surface_metrics.h"
#include "foundation/thread_scope.h"
#include "grid/grid_test_support.h"

namespace stormreach {
namespace {

using conditioning_test::kNd;
using conditioning_test::MakeDem;
using grid_test::ScreenOutput;

// Marked cells get their facet angle and positive elevation back; a top-row
// cell flows off the grid northward; nodata cells get the aspect's nodata;
// unmarked cells and kept directions are left alone; a cell with no lower
// neighbour starts a flat, pointed first at an outlet beside it (and kept
// so when the flat finds no level neighbour to drain into).
TEST(Flow, GivesMarkedCellsTheirAnglesAndLeavesTheRest) {
  ResetFlowRunSettings();
  DEM_type dem;
  MakeDem(dem, 4, {-9, -8, -7, 6,    //
                   -8, -7, -6, kNd,  //
                   -7, 0, -5, -4,    //
                   -6, -0.00002f, -5, -4.5f});
  SetR4CellColRow(dem.aspect, 4, 3, 1.0f);  // a kept direction
  const std::string screen = ScreenOutput([&] { Flow(dem); });
  EXPECT_EQ(dem.status, 0);
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 1, 1), 0.0f);   // off the grid to the north
  EXPECT_EQ(ExtractR4ValueColRow(dem.elev, 1, 1), 9.0f);
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 4, 1), -9999.0f);  // unmarked
  EXPECT_EQ(ExtractR4ValueColRow(dem.elev, 4, 1), 6.0f);
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 4, 2), -9999.0f);  // nodata
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 4, 3), 1.0f);      // kept, still marked
  EXPECT_EQ(ExtractR4ValueColRow(dem.elev, 4, 3), -4.0f);
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 2, 4), 0.0f);  // level with the outlet north of it
  EXPECT_EQ(ExtractR4ValueColRow(dem.elev, 2, 4), 0.00002f);
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 2, 2), angle1(dem, 2, 2));
  EXPECT_NE(screen.find(" Defining flow directions"), std::string::npos);
  EXPECT_NE(screen.find("Flow directions defined"), std::string::npos);
  EXPECT_NE(screen.find("  Flats drained: 1\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" " + std::string(63, '=')), std::string::npos);
}

// A surface marked everywhere with its interior on a smooth slope: where the
// smoothed aspect agrees with the facet angle and both cells it flows into
// lie lower it is taken; a second length scale fills d8Aspect, every cell
// with a direction gets one there too, and the direction-mask grid is
// released.
TEST(Flow, PrefersTheSmoothedAspectWhereItAgrees) {
  ResetFlowRunSettings();
  FlowRunSettingsType& settings = FlowRunSettings();
  settings.dinfOnly = false;
  settings.smoothLength = 4.0f;
  settings.d8AspectLength = 6.0f;
  CreateGrid(settings.dirGrid, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0});
  const int32_t n = 12;
  std::vector<float> z;
  for (int32_t row = 1; row <= n; ++row) {
    for (int32_t col = 1; col <= n; ++col) {
      z.push_back(-(100.0f - 1.0f * static_cast<float>(col) + 0.4f * static_cast<float>(row) +
                    0.01f * static_cast<float>(col * col)));
    }
  }
  DEM_type dem;
  MakeDem(dem, n, z);
  ScreenOutput([&] { Flow(dem); });
  EXPECT_EQ(dem.status, 0);
  EXPECT_FALSE(hasDataI4(settings.dirGrid));
  ASSERT_TRUE(hasDataR4(settings.d8Aspect));
  float q = 0.0f;
  surfaceMetricsZTC(dem.elev, 2.0f, {.col = 6, .row = 6, .aspect = &q, .useMagnitude = true});
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 6, 6), q);
  EXPECT_NE(q, angle1(dem, 6, 6));
  float r = 0.0f;
  surfaceMetricsZTC(dem.elev, 3.0f, {.col = 6, .row = 6, .aspect = &r, .useMagnitude = true});
  EXPECT_EQ(ExtractR4ValueColRow(settings.d8Aspect, 6, 6), r);
  for (int32_t row = 1; row <= n; ++row) {
    for (int32_t col = 1; col <= n; ++col) {
      if (ExtractR4ValueColRow(dem.aspect, col, row) < 0.0f) continue;
      EXPECT_GE(ExtractR4ValueColRow(settings.d8Aspect, col, row), 0.0f) << col << ", " << row;
    }
  }
  ResetFlowRunSettings();
  DEM_type same;
  MakeDem(same, n, z);
  ScreenOutput([&] { Flow(same); });
  EXPECT_FALSE(hasDataR4(FlowRunSettings().d8Aspect));  // equal length scales: no second grid
}

// The slope of the test above, marked everywhere, under the nodata value of a
// run (0): what lies beyond the edge is an outlet, lower than every cell.
std::vector<float> MarkedSlope(int32_t n) {
  std::vector<float> z;
  for (int32_t row = 1; row <= n; ++row) {
    for (int32_t col = 1; col <= n; ++col) {
      z.push_back(-(100.0f - 1.0f * static_cast<float>(col) + 0.4f * static_cast<float>(row) +
                    0.01f * static_cast<float>(col * col)));
    }
  }
  return z;
}

// With the facet angles only, the second grid takes every cell's aspect,
// whatever the DEM's nodata value; cells without a direction hold none
// there either.
TEST(Flow, SecondAspectGridTakesEveryAspectUnderAnyNodata) {
  for (const float nodata : {kNd, 0.0f}) {
    SCOPED_TRACE(nodata);
    ResetFlowRunSettings();
    FlowRunSettings().smoothLength = 2.0f;
    FlowRunSettings().d8AspectLength = 6.0f;
    std::vector<float> z = MarkedSlope(8);
    z[3 * 8 + 3] = nodata;
    DEM_type dem;
    MakeDem(dem, 8, z, false, nodata);
    ScreenOutput([&] { Flow(dem); });
    ASSERT_EQ(dem.status, 0);
    R4Grid_type& second = FlowRunSettings().d8Aspect;
    ASSERT_TRUE(hasDataR4(second));
    EXPECT_EQ(conditioning_test::Values(second), conditioning_test::Values(dem.aspect));
    EXPECT_LT(ExtractR4ValueColRow(second, 4, 4), 0.0f);
  }
  ResetFlowRunSettings();
}

// Under nodata 0 the smoothed aspect of a cell at the east edge may point
// off the grid: both cells it would flow into are outlets, so it is taken.
TEST(Flow, SmoothedAspectMayLeaveOverAnEdgeThatDrains) {
  ResetFlowRunSettings();
  FlowRunSettings().dinfOnly = false;
  FlowRunSettings().smoothLength = 4.0f;
  FlowRunSettings().d8AspectLength = 4.0f;
  const int32_t n = 12;
  DEM_type dem;
  MakeDem(dem, n, MarkedSlope(n), false, 0.0f);
  float q = 0.0f;
  surfaceMetricsZTC(dem.elev, 2.0f, {.col = n, .row = 6, .aspect = &q, .useMagnitude = true});
  ScreenOutput([&] { Flow(dem); });
  ASSERT_EQ(dem.status, 0);
  ASSERT_LT(std::fabs(q - kHalfPiR4), kHalfPiR4);  // agrees with the facet angle,
  ASSERT_NE(q, kHalfPiR4);                        // straight off the grid
  EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, n, 6), q);
  ResetFlowRunSettings();
}

// Grids held in scratch files give the same directions as grids in memory.
TEST(Flow, GivesGridsHeldOnDiskTheSameDirections) {
  ResetFlowRunSettings();
  grid_test::ScratchFolder scratch;
  const std::vector<float> values = conditioning_test::FractalWithZeroBorder(4, 9);
  std::vector<float> aspects[2];
  for (const bool onDisk : {false, true}) {
    DEM_type dem;
    MakeDem(dem, 17, values, onDisk);
    ScreenOutput([&] {
      Flood(dem);
      Flow(dem);
    });
    ASSERT_EQ(dem.status, 0);
    aspects[onDisk] = conditioning_test::Values(dem.aspect);
  }
  EXPECT_EQ(aspects[0], aspects[1]);
}

// A NaN cell is a missing one, in memory as in a scratch file: its edge
// neighbour flows straight into it, and under nodata 0 a cell lower than
// all its other neighbours is no pit but flows to the NaN corner.
TEST(Flow, TakesNanCellsAsMissingWhereverTheGridIsHeld) {
  ResetFlowRunSettings();
  grid_test::ScratchFolder scratch;
  const float nan = std::nanf("");
  for (const float nodata : {kNd, 0.0f}) {
    SCOPED_TRACE(nodata);
    // Marked everywhere, rising to the south.
    const std::vector<float> values = {-11, -11, -11, -11, -11,  //
                                       -12, -12, -12, -12, -12,  //
                                       -13, -13, nan, -13, -13,  //
                                       -14, -5, -14, -14, -14,   //
                                       -15, -15, -15, -15, -15};
    std::vector<float> aspects[2], elevs[2];
    for (const bool onDisk : {false, true}) {
      DEM_type dem;
      MakeDem(dem, 5, values, onDisk, nodata);
      ScreenOutput([&] { Flow(dem); });
      ASSERT_EQ(dem.status, 0);
      aspects[onDisk] = conditioning_test::Values(dem.aspect);
      elevs[onDisk] = conditioning_test::Values(dem.elev);
      EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 2, 3), kHalfPiR4) << onDisk;
      if (nodata == 0.0f) {
        EXPECT_EQ(ExtractR4ValueColRow(dem.aspect, 2, 4), kQuarterPiR4) << onDisk;
      }
    }
    EXPECT_EQ(aspects[0], aspects[1]);
    EXPECT_EQ(elevs[0], elevs[1]);
  }
  ResetFlowRunSettings();
}


// Marked cells of every kind a window can hold, in memory (four cells of a
// row at a time, flats drained behind the scan ahead) and in scratch files
// (one cell at a time, flats in scan order): terraces in steps of 0.1, so
// that facets fall on or next to their diagonals and flats of many shapes form, one
// of them far taller than the rows a flat is drained behind the scan; NaN
// and missing cells, kept cells and kept directions. The same directions,
// elevations and reports in both, on any number of threads.
TEST(Flow, GivesEveryKindOfWindowTheSameResultsWhereverHeld) {
  ResetFlowRunSettings();
  grid_test::ScratchFolder scratch;
  constexpr int32_t kCols = 45, kRows = 61;
  for (const float nodata : {kNd, 0.0f}) {
    SCOPED_TRACE(nodata);
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    std::vector<float> values;
    std::vector<bool> keptDirection;
    for (int32_t row = 1; row <= kRows; ++row) {
      for (int32_t col = 1; col <= kCols; ++col) {
        float z = -0.1f * static_cast<float>(100 + row / 4 + (col * 3) / 7);
        if (col >= 20 && col <= 22 && row >= 3 && row <= 50) z = -4.0f;  // a tall flat
        const uint32_t r = next() % 100;
        if (r < 8) z -= 0.1f;
        else if (r < 10) z = std::nanf("");
        else if (r < 12) z = nodata;
        else if (r < 14) z = -z;
        else if (r < 16) z += 0.00005f * static_cast<float>(next() % 3);
        values.push_back(z);
        keptDirection.push_back(next() % 50 == 0);
      }
    }
    std::string screens[2];
    std::vector<float> aspects[2], elevs[2];
    for (const int threads : {1, 3}) {
      const test_support::Threads scope(threads);
      for (const bool onDisk : {false, true}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, on disk " << onDisk);
        DEM_type dem;
        MakeDem(dem, kCols, values, onDisk, nodata);
        for (size_t i = 0; i < keptDirection.size(); ++i) {
          if (keptDirection[i]) {
            SetR4CellColRow(dem.aspect, static_cast<int32_t>(i % kCols) + 1, static_cast<int32_t>(i / kCols) + 1, 1.0f);
          }
        }
        const std::string screen = ScreenOutput([&] { Flow(dem); });
        const std::vector<float> aspect = conditioning_test::Values(dem.aspect);
        const std::vector<float> elev = conditioning_test::Values(dem.elev);
        if (screens[0].empty()) {
          screens[0] = screen;
          aspects[0] = aspect;
          elevs[0] = elev;
          continue;
        }
        EXPECT_EQ(screen, screens[0]);
        // Bit for bit (NaN cells stay NaN).
        ASSERT_EQ(aspect.size(), aspects[0].size());
        for (size_t i = 0; i < aspect.size(); ++i) {
          EXPECT_EQ(std::bit_cast<uint32_t>(aspect[i]), std::bit_cast<uint32_t>(aspects[0][i])) << "aspect " << i;
          EXPECT_EQ(std::bit_cast<uint32_t>(elev[i]), std::bit_cast<uint32_t>(elevs[0][i])) << "elev " << i;
        }
      }
    }
    EXPECT_NE(screens[0].find("drain"), std::string::npos) << screens[0];
  }
  ResetFlowRunSettings();
}


// Pits without a way out, of one to three cells, scattered over every band of
// rows the threads take (some across the bands' edges): each is reported,
// and the reports come in scan order with the same directions on any number
// of threads.
TEST(Flow, ReportsPitsInScanOrderOnAnyNumberOfThreads) {
  ResetFlowRunSettings();
  constexpr int32_t kSide = 41;
  std::vector<float> values;
  for (int32_t row = 1; row <= kSide; ++row) {
    for (int32_t col = 1; col <= kSide; ++col) {
      // Marked everywhere, on a plane with pits of one to three cells in a row.
      const bool pit = row % 4 == 2 && col % 6 >= 2 && col % 6 < 2 + (col / 6) % 3 + 1 && col > 1 && col < kSide;
      values.push_back(pit ? -(50.0f + static_cast<float>(row)) : -(100.0f + static_cast<float>(row) + 0.1f * col));
    }
  }
  std::string screens[2];
  std::vector<float> aspects[2], elevs[2];
  for (const int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(threads);
    const test_support::Threads scope(threads);
    DEM_type dem;
    MakeDem(dem, kSide, values);
    const std::string screen = ScreenOutput([&] { Flow(dem); });
    const size_t k = threads == 1 ? 0 : 1;
    screens[k] = screen;
    aspects[k] = conditioning_test::Values(dem.aspect);
    elevs[k] = conditioning_test::Values(dem.elev);
    if (threads == 1) {
      EXPECT_NE(screen.find("Cannot drain one-cell flat"), std::string::npos) << screen;
      EXPECT_NE(screen.find("unable to drain flat"), std::string::npos) << screen;
      continue;
    }
    EXPECT_EQ(screens[1], screens[0]);
    EXPECT_EQ(aspects[1], aspects[0]);
    EXPECT_EQ(elevs[1], elevs[0]);
  }
}

// A V valley, marked, under the nodata value of a run: its floor (column 16)
// rises south and keeps a direction south, uphill, down to the cell of the
// last row, which waits for its own; every cell east of the floor drains west
// into it, so each one's check follows the same long way. Every cell gets a
// direction, the kept ones stay, the cells east of the floor (off the edges)
// reach it, and no cell's flow comes back to it (followed cell by cell,
// apart from Flow).
TEST(Flow, KeptValleyFloorFlowingUphillTakesTheFlowOfItsSide) {
  constexpr int32_t n = 32, floor = 16;
  ResetFlowRunSettings();
  FlowRunSettings().useExistingFlowDirections = true;
  std::vector<float> z;
  for (int32_t row = 1; row <= n; ++row) {
    for (int32_t col = 1; col <= n; ++col) {
      z.push_back(-(100.0f + 0.05f * static_cast<float>(row) + 0.1f * static_cast<float>(std::abs(col - floor))));
    }
  }
  DEM_type dem;
  MakeDem(dem, n, z, false, 0.0f);
  for (int32_t row = 1; row < n; ++row) SetR4CellColRow(dem.aspect, floor, row, kPiR4);
  const std::string out = ScreenOutput([&] { Flow(dem); });
  ResetFlowRunSettings();
  ASSERT_EQ(dem.status, 0) << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;

  const auto aspect = [&](GridCell c) { return ExtractR4ValueColRow(dem.aspect, c.col, c.row); };
  const auto inside = [](GridCell c) { return c.col >= 1 && c.row >= 1 && c.col <= n && c.row <= n; };
  // The cells the flow of `start` passes, and whether it comes back to it.
  const auto follow = [&](GridCell start, std::vector<uint8_t>& seen) {
    seen.assign(static_cast<size_t>(n * n), 0);
    std::vector<GridCell> stack{start};
    bool back = false;
    while (!stack.empty()) {
      const GridCell c = stack.back();
      stack.pop_back();
      AngleReceivers(c, aspect(c), [&](GridCell r) {
        if (r.col == start.col && r.row == start.row) back = true;
        if (!inside(r)) return;
        uint8_t& s = seen[static_cast<size_t>((r.row - 1) * n + r.col - 1)];
        if (s == 0) {
          s = 1;
          stack.push_back(r);
        }
      });
    }
    return back;
  };
  std::vector<uint8_t> seen;
  for (int32_t row = 1; row <= n; ++row) {
    for (int32_t col = 1; col <= n; ++col) {
      const GridCell cell{col, row};
      SCOPED_TRACE(std::to_string(col) + ", " + std::to_string(row));
      ASSERT_GE(aspect(cell), 0.0f);
      if (col == floor && row < n) {
        EXPECT_EQ(aspect(cell), kPiR4);
      }
      EXPECT_FALSE(follow(cell, seen));
      if (col > floor && col < n && row > 1 && row < n) {  // the edges drain off the grid
        bool reachesFloor = false;
        for (int32_t r = 1; r <= n; ++r) reachesFloor = reachesFloor || seen[static_cast<size_t>((r - 1) * n + floor - 1)] != 0;
        EXPECT_TRUE(reachesFloor);
      }
    }
  }
}

}  // namespace
}  // namespace stormreach
