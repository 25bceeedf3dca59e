/*
 * Tests TraceInitiationPaths, which walks from each channel head across the DEM and writes the
 * direction of each step into the aspect grid. Heads are the cells holding 1 in the initPointGrid
 * of the global run settings, and cells a path enters are marked 2 there. Among lower neighbours
 * the guide grid decides the step; without a usable guide cell, or on water, the cell's own aspect
 * does. Build must run before each trace, since tracing changes both the aspect and the head grid.
 */
#include "dem/accumulation/guided_tracing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../grid/grid_test_support.h"
#include "dem/conditioning/run_settings.h"
#include "grid/cell_access.h"
#include "weighted_test_support.h"

namespace stormreach {
namespace {

using accumulation_test::FillOnDem;
using accumulation_test::SetDemHeader;
using accumulation_test::Values;
using grid_test::ScreenOutput;

using accumulation_test::EastPlane;
using accumulation_test::kE;
using accumulation_test::kN;
using accumulation_test::kNE;
using accumulation_test::kSE;
using accumulation_test::kX;

class GuidedTracing : public ::testing::Test {
 protected:
  // The run settings are global and hold the head grid and water mask, so they are cleared before
  // and after each test.
  void SetUp() override { ResetFlowRunSettings(); }
  void TearDown() override { ResetFlowRunSettings(); }

  // ncols x nrows cells of elevation z, aspect `aspect`, guide 0, heads at the cells given.
  void Build(int32_t ncols, int32_t nrows, const std::function<float(int32_t, int32_t)>& z,
             const std::vector<std::pair<int32_t, int32_t>>& heads, float aspect = kX) {
    // Clears the DEM left by an earlier call, as several tests build more than once. The header
    // has to be set before the grids, which take their dimensions from it.
    ResetDEM(dem_);
    SetDemHeader(dem_, ncols, nrows);
    CreateGrid(dem_.elev, {.gridTemplate = &dem_});
    for (int32_t r = 1; r <= nrows; ++r) {
      for (int32_t c = 1; c <= ncols; ++c) SetR4CellColRow(dem_.elev, c, r, z(c, r));
    }
    CreateGrid(dem_.aspect, {.gridTemplate = &dem_, .initialValue = aspect});
    CreateGrid(guide_, {.gridTemplate = &dem_, .initialValue = 0.0f});
    // The heads reach the trace through the run settings, not as an argument.
    R4Grid_type& grid = FlowRunSettings().initPointGrid;
    CreateGrid(grid, {.gridTemplate = &dem_, .initialValue = 0.0f});
    for (const auto& [c, r] : heads) SetR4CellColRow(grid, c, r, 1.0f);
  }
  float Aspect(int32_t c, int32_t r) { return ExtractR4ValueColRow(dem_.aspect, c, r); }
  float Head(int32_t c, int32_t r) { return ExtractR4ValueColRow(FlowRunSettings().initPointGrid, c, r); }

  DEM_type dem_;
  I4Grid_type guide_;
};


TEST_F(GuidedTracing, TheLargestGuideValueWinsThenTheLowestCellThenTheScanOrder) {
  struct Case {
    const char* name;
    int32_t guideE, guideNE, guideSE;
    float expected;
  };
  // From (1,2): E at 97.8, NE at 97.9, SE at 97.7 (all lower).
  const Case cases[] = {
      {"one guide cell", 0, 1, 0, kNE},
      {"largest guide value", 2, 3, 2, kNE},
      {"equal values: the lowest cell", 4, 4, 4, kSE},
      {"no guide: the cell's own aspect", 0, 0, 0, kN},
  };
  // The starting aspect is 0.1 rad off north, yet the case without a guide expects exactly kN: the
  // angle is snapped to a neighbour direction. That case also goes north although the three
  // eastern neighbours are lower.
  for (const Case& c : cases) {
    Build(3, 3, EastPlane, {{1, 2}}, kN + 0.1f);
    // In the second case NE wins with 3 against 2 although it is the highest of the three, so
    // guide value ranks above elevation.
    SetI4Cell(guide_, 2, 2, c.guideE);
    SetI4Cell(guide_, 2, 1, c.guideNE);
    SetI4Cell(guide_, 2, 3, c.guideSE);
    TraceInitiationPaths(dem_, guide_);
    EXPECT_EQ(Aspect(1, 2), c.expected) << c.name;
    EXPECT_EQ(Head(1, 2), 1.0f) << c.name;
  }
  // Equal values and equal elevations: E before NE before SE.
  Build(3, 3, [](int32_t c, int32_t) { return c == 1 ? 10.0f : 5.0f; }, {{1, 2}});
  // The whole of column 2 lies at 5 with guide 1, which leaves only the scan order to decide.
  for (const int32_t r : {1, 2, 3}) SetI4Cell(guide_, 2, r, 1);
  TraceInitiationPaths(dem_, guide_);
  EXPECT_EQ(Aspect(1, 2), kE);
}

TEST_F(GuidedTracing, PathsJoinEarlierPathsStopAtEnteredCellsAndSkipEqualNeighbours) {
  // Row 2 is a guided valley falling east; heads at (1,1) and (1,3) above it.
  Build(5, 3, [](int32_t c, int32_t r) { return 100.0f - c - (r == 2 ? 0.5f : 0.0f); },
        {{1, 1}, {1, 3}});
  // The guide includes (1,2), which is also lower than both heads. From (1,1) at 99, (1,2) lies at
  // 98.5 and (2,2) at 97.5; with equal guide values the lower one wins, hence SE.
  for (int32_t c = 1; c <= 5; ++c) SetI4Cell(guide_, c, 2, 1);
  TraceInitiationPaths(dem_, guide_);
  // (1,1): SE into the valley, then east to the edge, which ends it.
  EXPECT_EQ(Values(dem_.aspect),
            (std::vector<float>{kSE, kX, kX, kX, kX,  //
                                kX, kE, kE, kE, kX,   //
                                kNE, kX, kX, kX, kX}));
  // (1,3) takes (2,2), which a path has left, and stops there (it holds 2).
  EXPECT_EQ(Values(FlowRunSettings().initPointGrid),
            (std::vector<float>{1, 0, 0, 0, 0, 0, 2, 2, 2, 2, 1, 0, 0, 0, 0}));
}

TEST_F(GuidedTracing, WaterAndAspectStepsEvenUphillEndWhereTheAspectHasNoDirection) {
  struct Case {
    const char* name;
    float aspect;
    bool water;
    float expected;  // at the head afterwards
    float next;      // initPointGrid at (2,2)
  };
  const Case cases[] = {
      {"water: along the aspect past a lower guided cell", kE, true, kE, 2.0f},
      {"no lower neighbour: along the aspect, uphill", kE, false, kE, 2.0f},
      {"negative aspect: the path ends", -1.0f, false, -1.0f, 0.0f},
      {"aspect beyond 2 pi: the path ends", 7.0f, false, 7.0f, 0.0f},
  };
  for (const Case& c : cases) {
    // Called again for each case, so that the water mask of the first does not carry over into the
    // rest.
    SetUp();
    // (1,2) is a pit unless water: then its lower guided neighbour (1,1) is passed over.
    Build(3, 3, [&c](int32_t col, int32_t row) {
      if (col == 1 && row == 2) return 10.0f;
      return col == 1 && row == 1 && c.water ? 5.0f : 50.0f;
    }, {{1, 2}});
    // Only the head gets the case's aspect; the other cells keep Build's default.
    SetR4CellColRow(dem_.aspect, 1, 2, c.aspect);
    // This guide cell lies at 5 in the water case, below the head's 10, and is ignored because the
    // head is water. In the other cases it lies at 50, and a higher cell is not taken however
    // large its guide value.
    SetI4Cell(guide_, 1, 1, 9);
    if (c.water) {
      CreateGrid(FlowRunSettings().waterMask, {.gridTemplate = &dem_, .initialValue = 0.0f});
      SetI4Cell(FlowRunSettings().waterMask, 1, 2, 1);
    }
    TraceInitiationPaths(dem_, guide_);
    EXPECT_EQ(Aspect(1, 2), c.expected) << c.name;
    // A 2 shows that the path stepped east into (2,2), from 10 up to 50; a 0 shows that it ended
    // at the head.
    EXPECT_EQ(Head(2, 2), c.next) << c.name;
  }
}

// The guide has two columns against the DEM's three. The unchanged aspect at the head shows that
// the refusal comes before any step is traced.
TEST_F(GuidedTracing, AGuideOfOtherDimensionsIsRefused) {
  Build(3, 3, EastPlane, {{1, 2}});
  I4Grid_type small;
  CreateGrid(small, {.ncols = 2, .nrows = 3, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0, .initialValue = 1.0f});
  const std::string out = ScreenOutput([&] { TraceInitiationPaths(dem_, small); });
  EXPECT_NE(out.find("Guide grid must have the DEM's columns and rows"), std::string::npos);
  EXPECT_EQ(Aspect(1, 2), kX);
}

}  // namespace
}  // namespace stormreach
