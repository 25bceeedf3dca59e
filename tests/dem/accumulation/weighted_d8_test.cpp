#include "dem/accumulation/weighted_d8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "../../grid/grid_test_support.h"
#include "dem/conditioning/run_settings.h"
#include "grid/cell_access.h"
#include "grid/io/flt_write.h"
#include "weighted_test_support.h"

namespace stormreach {
namespace {

using accumulation_test::FillOnDem;
using accumulation_test::SetDemHeader;
using accumulation_test::Values;
using grid_test::ScratchFolder;

using accumulation_test::EastPlane;
using accumulation_test::kE;
using accumulation_test::kN;
using accumulation_test::kNE;
using accumulation_test::kS;
using accumulation_test::kX;

// A DEM of elevations z(col, row) with aspect kX everywhere, zero gradient,
// and heads (1 in the run's head grid) at the given cells.
class WeightedD8 : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFlowRunSettings();
    ResetDEM(dem_);
    for (Grid_header* g : std::initializer_list<Grid_header*>{&accum_, &pref_, &plan_, &scoreAspect_, &flowAccum_, &ndvi_}) {
      DestroyGrid(*g);
    }
  }
  void TearDown() override { ResetFlowRunSettings(); }

  void Build(int32_t ncols, int32_t nrows, const std::function<float(int32_t, int32_t)>& z,
             const std::vector<std::pair<int32_t, int32_t>>& heads) {
    SetDemHeader(dem_, ncols, nrows);
    CreateGrid(dem_.elev, {.gridTemplate = &dem_});
    for (int32_t r = 1; r <= nrows; ++r) {
      for (int32_t c = 1; c <= ncols; ++c) SetR4CellColRow(dem_.elev, c, r, z(c, r));
    }
    CreateGrid(dem_.aspect, {.gridTemplate = &dem_, .initialValue = kX});
    CreateGrid(dem_.grad, {.gridTemplate = &dem_, .initialValue = 0.0f});
    FlowRunSettingsType& s = FlowRunSettings();
    CreateGrid(s.initPointGrid, {.gridTemplate = &dem_, .initialValue = 0.0f});
    for (const auto& [c, r] : heads) {
      SetR4CellColRow(s.initPointGrid, c, r, 1.0f);
      s.initPoints.push_back({.col = c, .row = r});
    }
  }
  // Runs with the slope term alone unless told otherwise.
  void Run(D8Coefficients c = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}) {
    ConditionAlongLines(dem_, c, accum_, pref_, plan_, scoreAspect_, flowAccum_, ndvi_);
  }
  float Aspect(int32_t c, int32_t r) { return ExtractR4ValueColRow(dem_.aspect, c, r); }
  float Head(int32_t c, int32_t r) { return ExtractR4ValueColRow(FlowRunSettings().initPointGrid, c, r); }

  DEM_type dem_;
  R8Grid_type accum_;
  I4Grid_type pref_;
  R4Grid_type plan_, scoreAspect_, flowAccum_, ndvi_;
};


TEST_F(WeightedD8, PathsRunDownslopeMarkEnteredCellsAndStopAtTheEdge) {
  Build(4, 3, EastPlane, {{1, 2}});
  Run();
  // East drops 1 per cell width, south-east 1.1 over root 2: east is steepest.
  // At the east edge the only lower cell lies south; (4,3) has none and an
  // aspect without a D8 direction, so the path ends there.
  EXPECT_EQ(Values(dem_.aspect), (std::vector<float>{kX, kX, kX, kX, kE, kE, kE, kS, kX, kX, kX, kX}));
  EXPECT_EQ(Values(FlowRunSettings().initPointGrid),
            (std::vector<float>{0, 0, 0, 0, 1, 2, 2, 2, 0, 0, 0, 2}));
}

TEST_F(WeightedD8, WithoutHeadsNothingChanges) {
  Build(4, 3, EastPlane, {});
  const std::vector<float> elev = Values(dem_.elev);
  Run();
  EXPECT_EQ(Values(dem_.aspect), std::vector<float>(12, kX));
  EXPECT_EQ(Values(dem_.elev), elev);
  EXPECT_EQ(Values(FlowRunSettings().initPointGrid), std::vector<float>(12, 0.0f));
}

TEST_F(WeightedD8, PathsJoinEarlierPathsAndEndAtOtherHeads) {
  // Heads (1,1) and (1,3) on a plane falling east and toward row 2: the
  // second path joins the first where it finds a lower cell it has left.
  Build(5, 3, [](int32_t c, int32_t r) { return 100.0f - c - (r == 2 ? 0.5f : 0.0f); },
        {{1, 1}, {1, 3}, {4, 2}});
  Run();
  // (1,1) steps SE into row 2 (drop 1.5 / 1.41 > 1.0 east), then runs east
  // and ends on entering the head (4,2); (4,2) then starts its own path.
  EXPECT_EQ(Aspect(1, 1), 3 * kNE);
  EXPECT_EQ(Aspect(2, 2), kE);
  EXPECT_EQ(Aspect(3, 2), kE);
  EXPECT_EQ(Aspect(4, 2), kE);
  EXPECT_EQ(Head(4, 2), 1.0f);
  // (1,3) steps NE: (2,2) was left by the first path, so the scan takes it at
  // once and the path ends there (it holds 2).
  EXPECT_EQ(Aspect(1, 3), kNE);
  EXPECT_EQ(Aspect(2, 3), kX);
}

// The buffer passes around the heads clear neighbours of larger heads, but
// every recorded head is set back afterwards: all of them still start paths.
TEST_F(WeightedD8, BufferPassesAroundHeadsLeaveEveryRecordedHeadStarting) {
  Build(5, 3, EastPlane, {{1, 1}, {1, 3}});
  FlowRunSettingsType& s = FlowRunSettings();
  s.initBufferInner = 3;
  s.initBufferOuter = 4;
  CreateGrid(accum_, {.gridTemplate = &dem_, .initialValue = 5.0f});
  SetR8Cell(accum_, 1, 3, 50.0);
  Run();
  EXPECT_EQ(Head(1, 1), 1.0f);
  EXPECT_EQ(Head(1, 3), 1.0f);
  EXPECT_EQ(Aspect(1, 1), kE);
  EXPECT_EQ(Aspect(1, 3), kE);
}

TEST_F(WeightedD8, CellsWithoutALowerNeighbourFollowTheirAspectOrEndWhereItHasNoDirection) {
  struct Case {
    const char* name;
    float startAspect;
    float expected;  // aspect at the head afterwards
    float nextHead;  // initPointGrid at (2,2)
  };
  const Case cases[] = {
      {"aspect east", kE + 0.1f, kE, 2.0f},
      {"aspect west: off the grid, the path ends", 3 * kE - 0.1f, 3 * kE, 0.0f},
      {"no direction (-1) counts as north", -1.0f, kN, 0.0f},
      {"aspect beyond the sector table ends the path", 7.0f, 7.0f, 0.0f},
      {"NaN aspect ends the path", std::numeric_limits<float>::quiet_NaN(), -9999.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SetUp();
    // A pit at (1,2): no neighbour is lower, so even uphill steps follow the aspect.
    Build(3, 3, [](int32_t col, int32_t row) { return col == 1 && row == 2 ? 1.0f : 50.0f; }, {{1, 2}});
    SetR4CellColRow(dem_.aspect, 1, 2, c.startAspect);
    Run();
    EXPECT_EQ(Aspect(1, 2), c.expected) << c.name;
    EXPECT_EQ(Head(2, 2), c.nextHead) << c.name;
    EXPECT_EQ(Head(1, 2), 1.0f) << c.name;
  }
}

TEST_F(WeightedD8, WaterCellsStepAlongTheirAspectAndPreferredCellsWinOverScores) {
  Build(4, 3, EastPlane, {{1, 2}});
  FlowRunSettingsType& s = FlowRunSettings();
  CreateGrid(s.waterMask, {.gridTemplate = &dem_, .initialValue = 0.0f});
  SetI4Cell(s.waterMask, 1, 2, 1);
  SetR4CellColRow(dem_.aspect, 1, 2, 3 * kPiR4 / 2);  // west: uphill and off the grid
  Run();
  EXPECT_EQ(Aspect(1, 2), 3 * kPiR4 / 2);
  EXPECT_EQ(Head(2, 2), 0.0f);

  SetUp();
  Build(4, 3, EastPlane, {{1, 2}});
  CreateGrid(pref_, {.gridTemplate = &dem_, .initialValue = 0.0f});
  SetI4Cell(pref_, 2, 1, 5);  // north-east of the head
  Run();
  EXPECT_EQ(Aspect(1, 2), kNE);
  EXPECT_EQ(Head(2, 1), 2.0f);
}

// Scored steps northward under a scoring aspect of 0.2 everywhere: each
// aspect-dominated step in the same direction adds -tan 0.2 to the drift;
// past half a cell the path steps north-east and the drift drops by one.
TEST_F(WeightedD8, AspectDominatedRunsDriftSidewaysPastHalfACell) {
  Build(7, 12, [](int32_t, int32_t r) { return 10.0f * static_cast<float>(r); }, {{3, 12}});
  CreateGrid(scoreAspect_, {.gridTemplate = &dem_, .initialValue = 0.2f});
  Run({0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
  // Steps N, N, N, then NE (drift -0.61 -> 0.39), then N four times
  // (0.19, -0.01, -0.22, -0.42), then NE again at -0.62.
  const std::vector<std::pair<int32_t, int32_t>> path = {{3, 12}, {3, 11}, {3, 10}, {3, 9}, {4, 8},
                                                         {4, 7},  {4, 6},  {4, 5},  {4, 4}};
  const std::vector<float> steps = {kN, kN, kN, kNE, kN, kN, kN, kN, kNE};
  for (size_t i = 0; i < path.size(); ++i) {
    EXPECT_EQ(Aspect(path[i].first, path[i].second), steps[i]) << "step " << i + 1;
  }
}

TEST_F(WeightedD8, ScoresWeighSlopeAgainstAccumulationAndNdvi) {
  struct Case {
    const char* name;
    D8Coefficients c;
    float ndviAtNE;
    float expected;
  };
  // From (1,2) on the east plane: E drops 1.1 per cell width, NE 0.9 / 1.41,
  // SE 1.2 / 1.41. Accumulation 10 at NE, 1 elsewhere; NDVI 5 at SE, 1 elsewhere.
  const Case cases[] = {
      {"slope alone", {1, 0, 0, 0, 0}, 1.0f, kE},
      {"accumulation outweighs slope", {1, 0, 0, 1, 0}, 1.0f, kNE},
      {"NDVI outweighs slope", {1, 0, 0, 0, 1}, 1.0f, 3 * kNE},
      {"a negative NDVI removes the term", {1, 0, 0, 0, 1}, -1.0f, kE},
      {"all coefficients 0: first candidate in scan order", {0, 0, 0, 0, 0}, 1.0f, kE},
  };
  for (const Case& c : cases) {
    SetUp();
    Build(4, 3, EastPlane, {{1, 2}});
    CreateGrid(flowAccum_, {.gridTemplate = &dem_, .initialValue = 1.0f});
    SetR4CellColRow(flowAccum_, 2, 1, 10.0f);
    CreateGrid(ndvi_, {.gridTemplate = &dem_, .initialValue = 1.0f});
    SetR4CellColRow(ndvi_, 2, 3, 5.0f);
    SetR4CellColRow(ndvi_, 2, 1, c.ndviAtNE);
    Run(c.c);
    EXPECT_EQ(Aspect(1, 2), c.expected) << c.name;
  }
}

// Channel masks from rasters: codes 1..8 only, read onto the DEM's cells by
// position; "HONOR DEM" codes are not followed uphill, others always are.
TEST_F(WeightedD8, ChannelMasksForceOrOfferTheirCodes) {
  ScratchFolder folder;
  struct Case {
    const char* name;
    bool honorDem;
    int32_t code;     // written at the head's position in the mask
    float expected;   // aspect written at the head
  };
  const Case cases[] = {
      {"forced code followed uphill", false, 5, 3 * kPiR4 / 2},
      {"honoured code not followed uphill", true, 5, kE},
      {"honoured code followed downhill", true, 8, 3 * kNE},
      {"code outside 1..8 ignored", false, 9, kE},
  };
  for (const Case& c : cases) {
    SetUp();
    Build(4, 3, EastPlane, {{2, 2}});
    // The mask raster starts one column further west than the DEM.
    I4Grid_type mask;
    CreateGrid(mask, {.ncols = 5, .nrows = 3, .x0 = -10.0, .y0 = 0.0, .cellsize = 10.0, .initialValue = 0.0f});
    SetI4Cell(mask, 3, 2, c.code);  // the DEM's cell (2,2)
    const std::string name = folder.path() + "/mask";
    WritefltI4(mask, name);
    ASSERT_EQ(mask.status, 0);
    FlowRunSettings().channelMasks.push_back({.file = name, .fullEnforce = true, .honorDem = c.honorDem, .pointFile = {}});
    Run();
    EXPECT_EQ(Aspect(2, 2), c.expected) << c.name;
  }
}

TEST_F(WeightedD8, ChannelCellsAmongTheCandidatesTakePrecedenceAndAreFollowedOnceJoined) {
  ScratchFolder folder;
  // (3,1) rises above (2,1), so an honoured code east at (2,1) would not be followed.
  Build(4, 3, [](int32_t c, int32_t r) { return r == 1 && c == 3 ? 99.9f : EastPlane(c, r); }, {{1, 2}});
  I4Grid_type mask;
  CreateGrid(mask, {.gridTemplate = &dem_, .initialValue = 0.0f});
  SetI4Cell(mask, 2, 1, 1);  // north-east of the head, flowing east
  SetI4Cell(mask, 3, 1, 7);  // then south
  const std::string name = folder.path() + "/channel";
  WritefltI4(mask, name);
  FlowRunSettings().channelMasks.push_back({.file = name, .fullEnforce = true, .honorDem = true, .pointFile = {}});
  Run();
  // Slope alone would step east; the channel cell wins the score, and once
  // entered its code is followed even uphill.
  EXPECT_EQ(Aspect(1, 2), kNE);
  EXPECT_EQ(Aspect(2, 1), kE);
  EXPECT_EQ(Aspect(3, 1), kS);
}

}  // namespace
}  // namespace stormreach
