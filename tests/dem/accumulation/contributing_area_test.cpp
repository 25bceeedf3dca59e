#include "dem/accumulation/contributing_area.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "dem/accumulation/accumulation_state.h"
#include "dem/accumulation/accumulation_test_support.h"
#include "dem/dem_test_support.h"
#include "dem/conditioning/run_settings.h"
#include "grid/directions.h"

namespace stormreach {
namespace {

using accumulation_test::AreaFixture;
using accumulation_test::MinLengthCriteria;
using grid_test::ScreenOutput;
using grid_test::StorageName;

using dem_test::kEast;
constexpr float kWest = static_cast<float>(3.0 * kHalfPi);
constexpr float kNone = -1.0f;

class ContributingArea : public AreaFixture {};
INSTANTIATE_TEST_SUITE_P(Storage, ContributingArea, ::testing::Bool(), StorageName);

TEST_P(ContributingArea, ShareOfOneNeighbourFollowsItsAngle) {
  struct Case {
    int32_t code;  // D8 code of the neighbour seen from the centre
    float aspect;
    double centre;
  };
  const float justAboveBound = static_cast<float>(5.0 * kQuarterPi + 4e-7);
  const Case cases[] = {
      {1, kWest, 2.0},                                          // points straight at the centre
      {1, static_cast<float>(7.0 * kQuarterPi), 1.0},           // on the window's bound
      {1, static_cast<float>(5.0 * kQuarterPi), 1.0},           // on the other bound
      {1, justAboveBound, 1.0},                                 // share below 1e-6
      {1, static_cast<float>(3.0 * kHalfPi + kPi / 8), 1.5},    // half way to NW
      {7, 6.2f, 1.0 + (6.2f - 2.0 * kPi + kQuarterPi) / kQuarterPi},  // S: 6.2 read as 6.2 - 2 pi
      {8, static_cast<float>(7.0 * kQuarterPi), 2.0},           // SE pointing NW
      {3, static_cast<float>(kPi), 2.0},                        // N pointing S
      {3, kNone, 1.0},                                          // no direction
  };
  for (const Case& c : cases) {
    std::vector<float> aspects(9, kNone);
    const Compass point = ToCompass(kD8Codes, c.code);
    aspects[static_cast<size_t>(WindowPosition(point) - 1)] = c.aspect;
    Build(3, aspects);
    auto grids = Grids();
    AccumulateContributingArea(grids, false);
    EXPECT_NEAR(Areas()[4], c.centre, 1e-6) << "code " << c.code << " aspect " << c.aspect;
  }
}

TEST_P(ContributingArea, SplitsFlowBetweenTheTwoReceiversOfAFacet) {
  const float eastSouthEast = static_cast<float>(kHalfPi + kPi / 8);
  Build(3, {eastSouthEast, kEast, kNone,
            kNone, kEast, kNone});
  auto grids = Grids();
  AccumulateContributingArea(grids, false);
  const std::vector<double> expected = {1, 1.5, 2.5,
                                        1, 1.5, 2.5};
  const auto areas = Areas();
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(areas[i], expected[i], 1e-6) << i;
}

TEST_P(ContributingArea, NodataCellsKeepNodataAndLoopsEnd) {
  // A and B point at each other; the walk from A meets A again on its stack
  // and takes the area it has so far.
  Build(4, {kEast, kWest, -9999.0f, kWest});
  auto grids = Grids();
  AccumulateContributingArea(grids, false);
  EXPECT_EQ(Areas(), (std::vector<double>{3, 2, -9999, 1}));
}

TEST_P(ContributingArea, HeadWhereAreaAndFlowLengthReachTheirMinimaThenASinglePath) {
  // Threshold 3 cells, minimum length 15 m, cells 10 m: the area reaches 3 at
  // the third cell (10 m of flow), the fourth has 20 m and is the head; below
  // it the channel runs whole to one receiver.
  FlowRunSettings().criteria = {MinLengthCriteria(15.0f)};
  CreateGrid(FlowRunSettings().initPointGrid,
             {.ncols = 6, .nrows = 1, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0, .initialValue = 0.0f});
  Build(6, std::vector<float>(6, kEast), std::vector<float>(6, 3.0f));
  auto grids = Grids();
  AccumulateContributingArea(grids, true);
  EXPECT_EQ(Areas(), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Checks(), (std::vector<float>{3, 3, -10, -0.2f, -0.2f, -0.1f}));
  const FlowRunSettingsType& s = FlowRunSettings();
  ASSERT_EQ(s.initPoints.size(), 1u);
  EXPECT_EQ(s.initPoints[0].col, 4);
  EXPECT_EQ(ExtractR4ValueColRow(FlowRunSettings().initPointGrid, 4, 1), 1.0f);
}

TEST_P(ContributingArea, ForcedHeads) {
  struct Case {
    std::vector<float> aspects, checks, expected;
  };
  const Case cases[] = {
      // Flowing west, the walk from the outlet pushes both forced cells: heads
      // at once, then routed down the single path.
      {{kWest, kWest, kWest}, {0, 1, 1}, {-0.1f, -0.2f, -0.2f}},
      // Flowing east every cell starts its own walk: a forced start cell
      // without inflow stays forced; one that receives area becomes a head.
      {{kEast, kEast, kEast}, {1, 0, 1}, {1, 0, -0.1f}},
  };
  for (const Case& c : cases) {
    Build(3, c.aspects, c.checks);
    auto grids = Grids();
    AccumulateContributingArea(grids, false);
    EXPECT_EQ(Checks(), c.expected);
  }
}

TEST_P(ContributingArea, CriteriaIdsOutsideTheTableStartNoChannel) {
  FlowRunSettingsType& s = FlowRunSettings();
  s.useCriteriaTable = true;
  s.criteria = {MinLengthCriteria(0.0f)};
  s.criteriaRow = {.minId = 1, .rows = {1}};  // ID 1 only
  grid_test::MakeGrid(s.criteriaIdGrid, 4, std::vector<int32_t>{1, 0, -9999, 1});
  Build(4, std::vector<float>(4, kEast), std::vector<float>(4, 2.0f));
  auto grids = Grids();
  AccumulateContributingArea(grids, false);
  EXPECT_EQ(Checks(), (std::vector<float>{2, 2, 2, -0.1f}));
}

TEST_P(ContributingArea, DecayTakesAShareOfTheAreaAlongTheSlopeLength) {
  FlowRunSettingsType& s = FlowRunSettings();
  s.decayConductivity = 100.0;
  s.decayDuration = 1.0;
  s.decayProportion = 0.5;
  {
    Build(3, std::vector<float>(3, kEast), {0, 0, 1}, 0.3f);
    auto grids = Grids();
    AccumulateContributingArea(grids, false);
    const double theta = std::atan(static_cast<double>(0.3f));
    const double lambda = std::fabs(std::log(0.5) / (100.0 * std::sin(theta)));
    const double f = 1.0 - lambda * 10.0 / std::cos(theta);
    const auto areas = Areas();
    EXPECT_NEAR(areas[1], 1.0 + f, 1e-12);
    EXPECT_NEAR(areas[2], 1.0 + f * (1.0 + f), 1e-12);
  }
  {
    // A flat cell passes nothing, yet the head test below it still runs.
    Build(3, std::vector<float>(3, kEast), {0, 0, 1}, 0.0f);
    auto grids = Grids();
    AccumulateContributingArea(grids, false);
    EXPECT_EQ(Areas(), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(Checks()[2], -0.1f);
  }
}

TEST_P(ContributingArea, AFullStackEndsTheWalkWithAReport) {
  Build(50, std::vector<float>(50, kWest));
  auto grids = Grids();
  grids.holdCellLimit = 10;
  const std::string out = ScreenOutput([&] { dparea1_con(grids, 1, 1); });
  EXPECT_NE(out.find("Unable to allocate memory for object"), std::string::npos) << out;
  EXPECT_NE(out.find("holdCell"), std::string::npos) << out;
  // The ten cells on the stack were reached; nothing beyond them.
  const auto areas = Areas();
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(areas[i], 1.0) << i;
  EXPECT_EQ(areas[11], 0.0);
}

TEST_P(ContributingArea, AHeadListThatCannotGrowIsReported) {
  AccumulationState().initPointLimit = 0;
  CreateGrid(FlowRunSettings().initPointGrid,
             {.ncols = 3, .nrows = 1, .x0 = 0.0, .y0 = 0.0, .cellsize = 10.0, .initialValue = 0.0f});
  Build(3, std::vector<float>(3, kWest), {0, 1, 1});
  auto grids = Grids();
  const std::string out = ScreenOutput([&] { AccumulateContributingArea(grids, true); });
  EXPECT_NE(out.find("initPoints"), std::string::npos) << out;
  EXPECT_TRUE(FlowRunSettings().initPoints.empty());
}

TEST(ContributingAreaDepth, APathOfAMillionCellsNeedsNoDeepCallStack) {
  ResetFlowRunSettings();
  const int32_t n = 1'000'000;
  DEM_type dem;
  dem.SetGridHeader(n, 1, 0.0, 0.0, {.cellsize = 10.0});
  R4Grid_type check;
  R8Grid_type accum;
  const Grid_header* like = &dem;
  CreateGrid(dem.aspect, {.gridTemplate = like, .initialValue = kWest});
  CreateGrid(dem.grad, {.gridTemplate = like, .initialValue = 0.1f});
  CreateGrid(dem.plan, {.gridTemplate = like, .initialValue = 0.0f});
  CreateGrid(check, {.gridTemplate = like, .initialValue = 0.0f});
  CreateGrid(accum, {.gridTemplate = like, .initialValue = 0.0f});
  ContributingAreaGrids grids{dem, check, accum};
  AccumulateContributingArea(grids, false);
  EXPECT_EQ(extractR8ValueColRow(accum, 1, 1), static_cast<double>(n));
  EXPECT_EQ(extractR8ValueColRow(accum, n, 1), 1.0);
}

TEST_P(ContributingArea, RoutingOfAChannelCell) {
  // Child U at (2,2) flows to R = (3,2) east of it; its other receiver is
  // north-east, (3,1). Plan curvatures: a at R, b at (3,1); threshold 0.
  struct Case {
    float code;
    double share;
    int32_t other;
    float a, b;
    bool whole;  // else left to the other receiver (-0.3), or untouched for -0.2
  };
  const Case cases[] = {
      {-0.3f, 0.1, 2, 0, 0, true},    // an earlier receiver left it to this one
      {-0.1f, 0.75, 2, 0, 0, true},   // exactly maxShare
      {-0.1f, 0.6, 0, 0, 0, true},    // no other receiver
      {-0.1f, 0.2, 2, 0, 0, false},   // below minShare
      {-0.1f, 0.25, 2, 1, 1, false},  // exactly minShare: equal curvatures, share < 0.5
      {-0.1f, 0.5, 2, 1, 1, true},
      {-0.1f, 0.4, 2, 2, 3, false},   // a over the threshold and a <= b
      {-0.1f, 0.4, 2, 3, 2, true},
      {-0.1f, 0.6, 2, -1, 2, false},  // only b over the threshold
      {-0.1f, 0.6, 2, -1, -2, true},  // both under: by the share
      {-0.1f, 0.4, 2, -1, -2, false},
  };
  const float aspectU = static_cast<float>(kHalfPi - 0.3);
  for (const Case& c : cases) {
    std::vector<float> plans(9, 0.0f);
    plans[5] = c.a;  // (3,2)
    plans[2] = c.b;  // (3,1)
    std::vector<float> aspects(9, kNone);
    aspects[4] = aspectU;
    Build(3, aspects, std::vector<float>(9, 0.0f), 0.3f, plans);
    SetR4CellColRow(check, 2, 2, c.code);
    auto grids = Grids();
    double share = c.share;
    RouteChannelCell(grids, 2, 2, 3, 2, 5, c.other, c.code, share);
    const auto checks = Checks();
    if (c.whole) {
      EXPECT_EQ(checks[4], -0.2f) << c.code << " " << c.share;
      EXPECT_EQ(checks[5], -0.1f);
      EXPECT_EQ(share, 1.0);
      EXPECT_EQ(Aspects()[4], kEast);
    } else {
      EXPECT_EQ(checks[4], -0.3f) << c.code << " " << c.share;
      EXPECT_EQ(checks[5], 0.0f);
      EXPECT_EQ(share, c.share);
      EXPECT_EQ(Aspects()[4], aspectU);
    }
  }
  // A cell already routed stays as it is; in the D8-tracing mode the aspect
  // is left to the tracing.
  Build(3, std::vector<float>(9, kNone));
  auto grids = Grids();
  double share = 0.9;
  RouteChannelCell(grids, 2, 2, 3, 2, 5, 2, -0.2f, share);
  EXPECT_EQ(Checks(), std::vector<float>(9, 0.0f));
  FlowRunSettings().usePreferentialFlow = true;
  RouteChannelCell(grids, 2, 2, 3, 2, 5, 2, -0.3f, share);
  EXPECT_EQ(Checks()[4], -0.2f);
  EXPECT_EQ(Aspects()[4], kNone);
}

// ---- agreement with D-infinity contributing area by its published method

// Tarboton (1997): the flow angle, counter-clockwise from east, falls in the
// facet between neighbours j and j + 1 (j = 0 east, counter-clockwise); the
// cell sends 1 - alpha / (pi/4) of its area to j and alpha / (pi/4) to j + 1,
// alpha the angle past j. Areas are summed in topological order.
// `cutOff` marks the cells that receive flow from a cell sending all but a
// millionth of its area to one receiver, directly or further up: there the
// accumulation under test rounds the shares to 0 and 1.
std::vector<double> TarbotonArea(const std::vector<float>& aspect, int32_t ncols, int32_t nrows,
                                 std::vector<bool>& cutOff) {
  const int32_t dc[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  const int32_t dr[8] = {0, -1, -1, -1, 0, 1, 1, 1};
  const size_t n = aspect.size();
  struct Edge {
    size_t to;
    double p;
    bool nearlyWhole;
  };
  std::vector<std::vector<Edge>> out(n);
  std::vector<int32_t> indegree(n, 0);
  for (int32_t r = 0; r < nrows; ++r) {
    for (int32_t c = 0; c < ncols; ++c) {
      const size_t i = static_cast<size_t>(r * ncols + c);
      if (aspect[i] < 0.0f) continue;
      double theta = kHalfPi - static_cast<double>(aspect[i]);
      while (theta < 0.0) theta += kTwoPi;
      while (theta >= kTwoPi) theta -= kTwoPi;
      const int32_t j = static_cast<int32_t>(std::floor(theta / kQuarterPi));
      const double alpha = theta - j * kQuarterPi;
      const double p[2] = {1.0 - alpha / kQuarterPi, alpha / kQuarterPi};
      const bool nearlyWhole = p[0] < 1e-6 || p[1] < 1e-6;
      for (int32_t m = 0; m < 2; ++m) {
        const int32_t d = (j + m) % 8;
        const int32_t nc = c + dc[d], nr = r + dr[d];
        if (p[m] <= 0.0 || nc < 0 || nc >= ncols || nr < 0 || nr >= nrows) continue;
        const size_t t = static_cast<size_t>(nr * ncols + nc);
        if (aspect[t] == -9999.0f) continue;
        out[i].push_back({t, p[m], nearlyWhole});
        ++indegree[t];
      }
    }
  }
  std::vector<double> area(n, 1.0);
  cutOff.assign(n, false);
  std::queue<size_t> ready;
  for (size_t i = 0; i < n; ++i)
    if (indegree[i] == 0) ready.push(i);
  while (!ready.empty()) {
    const size_t i = ready.front();
    ready.pop();
    for (const Edge& e : out[i]) {
      area[e.to] += e.p * area[i];
      if (e.nearlyWhole || cutOff[i]) cutOff[e.to] = true;
      if (--indegree[e.to] == 0) ready.push(e.to);
    }
  }
  for (size_t i = 0; i < n; ++i)
    if (aspect[i] == -9999.0f) area[i] = -9999.0;
  return area;
}

TEST_P(ContributingArea, EqualsTarbotonsDefinitionOnSeededSurfaces) {
  for (uint32_t seed : {3u, 17u, 2024u}) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(0.0, 0.25), centre(10.0, 30.0);
    const int32_t ncols = 40, nrows = 33;
    // A valley running south with a skewed floor and seeded noise.
    const double cx = centre(random), cy = centre(random);
    std::vector<float> z;
    for (int32_t r = 1; r <= nrows; ++r)
      for (int32_t c = 1; c <= ncols; ++c)
        z.push_back(static_cast<float>(300.0 + 2.0 * std::fabs(c - cx) - 0.6 * r +
                                       0.02 * (r - cy) * (c - cx) + std::sin(c / 4.0) +
                                       noise(random)));
    DEM_type surface;
    surface.SetGridHeader(ncols, nrows, 0.0, 0.0, {.cellsize = 10.0});
    grid_test::MakeGrid(surface.elev, ncols, z);
    std::vector<float> aspects;
    for (int32_t r = 1; r <= nrows; ++r)
      for (int32_t c = 1; c <= ncols; ++c) aspects.push_back(surface.DinfAngle(c, r));
    Build(ncols, aspects);
    auto grids = Grids();
    AccumulateContributingArea(grids, false);
    std::vector<bool> cutOff;
    const auto expected = TarbotonArea(aspects, ncols, nrows, cutOff);
    const auto areas = Areas();
    double largest = 0.0;
    size_t compared = 0;
    for (size_t i = 0; i < areas.size(); ++i) {
      // Where the rounding of shares acts, each rounding moves at most a
      // millionth of an area.
      const double tolerance = (cutOff[i] ? 1e-4 : 1e-12) * std::fabs(expected[i]);
      EXPECT_NEAR(areas[i], expected[i], tolerance) << "seed " << seed << " cell " << i;
      largest = std::max(largest, areas[i]);
      if (!cutOff[i]) ++compared;
    }
    EXPECT_GT(largest, 40.0) << "the surface should gather flow";
    EXPECT_GT(compared, areas.size() / 4) << "most cells compare without rounding";
  }
}

}  // namespace
}  // namespace stormreach
