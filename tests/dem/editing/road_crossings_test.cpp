#include "dem/editing/road_crossings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dem/conditioning/run_settings.h"
#include "foundation/temp_folder.h"
#include "grid/cell_access.h"
#include "grid/grid_test_support.h"
#include "grid/io/flt_write.h"
#include "grid/ops/wd_mean_filter.h"
#include "table/vectors.h"

namespace stormreach {
namespace {

using test_support::TempFolder;

constexpr int32_t kSide = 41, kCentre = 21;  // 1 m cells; the crossing is cell (21, 21)

// A DEM of kSide x kSide 1 m cells whose elevation at (col, row) is f(dx, row)
// with dx = col - kCentre, and a road fill 3 m high on rows 20..22.
void MakeRoadDem(DEM_type& dem, const std::function<float(int32_t, int32_t)>& f, const std::string& folder) {
  CreateGrid(dem.elev, {.ncols = kSide, .nrows = kSide, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0});
  ASSERT_EQ(dem.elev.status, 0);
  for (int32_t row = 1; row <= kSide; ++row) {
    for (int32_t col = 1; col <= kSide; ++col) {
      const float road = std::abs(row - kCentre) <= 1 ? 3.0f : 0.0f;
      SetR4CellColRow(dem.elev, col, row, f(col - kCentre, row) + road);
    }
  }
  dem.path = folder + "/";
}

void WriteCrossings(const std::string& name, std::vector<double> x, std::vector<double> y) {
  const auto n = static_cast<int64_t>(x.size());
  PointVectorType points = newPointVectorObject({.n = n, .x = std::move(x), .y = std::move(y)});
  points.WritePointShapefile(name);
  ASSERT_EQ(points.status, 0);
}

class RoadCrossings : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFlowRunSettings();
    FlowRunSettingsType& s = FlowRunSettings();
    s.roadCrossingFile = dir / "crossings";
    s.roadCrossingOuterRadius = 10.0f;
    s.roadCrossingInnerRadius = 5.0f;
    s.roadCrossingDitchRadius = 2.0f;
    WriteCrossings(dir / "crossings", {20.5}, {20.5});  // the centre of cell (21, 21)
  }
  void TearDown() override {
    ResetFlowRunSettings();
    ReleaseFilterArrays();
  }
  std::vector<float> Elevations(DEM_type& dem) {
    std::vector<float> v;
    for (int32_t row = 1; row <= kSide; ++row)
      for (int32_t col = 1; col <= kSide; ++col) v.push_back(ExtractR4ValueColRow(dem.elev, col, row));
    return v;
  }
  std::string Smooth(DEM_type& dem, bool debug = false) {
    return grid_test::ScreenOutput([&] { SmoothRoadCrossings(dem, debug); });
  }
  TempFolder dir;
};

// A V-shaped valley falling gently to the north, with a nodata cell inside
// the disc: the fill over the channel comes down, nothing rises, nothing
// beyond the outer radius changes, the nodata cell stays, and no cell drops
// below the lowest data cell of the disc.
TEST_F(RoadCrossings, LowersTheFillOverAValleyAndOnlyInsideTheDisc) {
  DEM_type dem;
  MakeRoadDem(dem, [](int32_t dx, int32_t row) { return 100.0f + 0.5f * std::abs(dx) + 0.05f * row; }, dir.path());
  SetR4CellColRow(dem.elev, kCentre + 4, kCentre - 6, -9999.0f);
  const std::vector<float> before = Elevations(dem);
  const std::string out = Smooth(dem);
  EXPECT_NE(out.find("Points processed        : 1"), std::string::npos) << out;
  const std::vector<float> after = Elevations(dem);
  float lowestData = 1e30f;
  for (size_t k = 0; k < before.size(); ++k) {
    const int32_t dx = static_cast<int32_t>(k) % kSide + 1 - kCentre, dy = static_cast<int32_t>(k) / kSide + 1 - kCentre;
    if (dx * dx + dy * dy <= 100 && before[k] != -9999.0f) lowestData = std::min(lowestData, before[k]);
  }
  for (size_t k = 0; k < before.size(); ++k) {
    const int32_t dx = static_cast<int32_t>(k) % kSide + 1 - kCentre, dy = static_cast<int32_t>(k) / kSide + 1 - kCentre;
    EXPECT_LE(after[k], before[k]);
    if (dx * dx + dy * dy > 100 || before[k] == -9999.0f) EXPECT_EQ(after[k], before[k]) << dx << "," << dy;
    else EXPECT_GE(after[k], lowestData);
  }
  const size_t centre = static_cast<size_t>((kCentre - 1) * kSide + kCentre - 1);
  EXPECT_LT(after[centre], before[centre] - 2.0f);  // the 3 m fill over the channel is mostly gone
}

// A flat-bottomed valley: the ditch cells all lie at 100, so they fix no
// plane; the ditch surface is their level and the fill within the inner
// radius comes down exactly onto it, not onto the lowest cell of the disc (a
// pit at 90 in the valley side, too close to the side to be a ditch cell).
TEST_F(RoadCrossings, ALevelDitchGivesALevelSurface) {
  DEM_type dem;
  MakeRoadDem(dem, [](int32_t dx, int32_t) { return std::abs(dx) <= 4 ? 100.0f : 100.0f + 2.0f * (std::abs(dx) - 4); }, dir.path());
  SetR4CellColRow(dem.elev, kCentre + 6, kCentre - 5, 90.0f);
  Smooth(dem);
  for (int32_t dx = -4; dx <= 4; ++dx) EXPECT_EQ(ExtractR4ValueColRow(dem.elev, kCentre + dx, kCentre), 100.0f) << dx;
}

// A trench three cells wide leaves ditch cells on one column only, which fix
// no plane: that crossing is left alone. Five cells wide, it is smoothed.
TEST_F(RoadCrossings, DitchCellsOnOneLineLeaveTheCrossingAlone) {
  FlowRunSettings().roadCrossingDitchRadius = 1.0f;
  for (const auto& [halfWidth, processed] : {std::pair{1, false}, std::pair{2, true}}) {
    DEM_type dem;
    MakeRoadDem(dem, [hw = halfWidth](int32_t dx, int32_t row) { return std::abs(dx) <= hw ? 90.0f + 0.1f * row : 100.0f; }, dir.path());
    const std::vector<float> before = Elevations(dem);
    Smooth(dem);
    EXPECT_EQ(Elevations(dem) != before, processed) << halfWidth;
  }
}

TEST_F(RoadCrossings, CountsPointsOnTheExtentsEdgesAndWritesTheCheckRaster) {
  WriteCrossings(dir / "crossings", {0.0, 40.0, 40.5, 20.0, 20.5}, {0.0, 40.0, 20.0, -0.1, 20.5});
  DEM_type dem;
  MakeRoadDem(dem, [](int32_t, int32_t) { return 0.0f; }, dir.path());  // no cell above 0: nothing to fit
  const std::string out = Smooth(dem, true);
  EXPECT_NE(out.find("Number of points        : 5"), std::string::npos) << out;
  EXPECT_NE(out.find("Points within DEM extent: 3"), std::string::npos) << out;
  EXPECT_NE(out.find("Points processed        : 0"), std::string::npos) << out;
  EXPECT_TRUE(test_support::FileExists(dir / "crossingChk.flt"));
  EXPECT_NE(out.find("Created " + dir.path() + "/crossingChk .flt file"), std::string::npos) << out;
}

TEST(RoadCrossingTransition, FullInsideTheInnerRadiusFadingToTheOuter) {
  // A 30 m DEM with the default radii: n = 2, ni = 1.
  const std::vector<float> t = CrossingTransition(2, 1, 30.0, 25.0f, 50.0f);
  auto at = [&](int32_t i, int32_t j) { return t[static_cast<size_t>((j + 2) * 5 + i + 2)]; };
  EXPECT_EQ(at(0, 0), 1.0f);
  EXPECT_EQ(at(0, -1), 1.0f);
  EXPECT_FLOAT_EQ(at(1, 1), 1.0f - (std::sqrt(2.0f) * 30.0f - 25.0f) / 25.0f);
  EXPECT_FLOAT_EQ(at(-2, 0), 1.0f - 35.0f / 25.0f);  // rounded n reaches past 50 m: not edited
  EXPECT_EQ(at(2, 1), 0.0f);
}

TEST(RoadCrossingDitch, OnlyCellsWhoseDitchDiscStaysBelowThePlane) {
  constexpr float X = -9999.0f;
  // Residuals over -2..2 (rows top down), already clamped at 0.
  const std::vector<float> residuals = {
      X,  -1, -1, -1, 0,
      -1, -2, -2, -1, 0,
      -1, -2, -3, -1, -1,
      -1, -1, -1, -1, -1,
      X,  -1, -1, 0,  X};
  const std::vector<float> expected = {
      0, 1, 1, 0, 0,
      1, 1, 1, 0, 0,
      1, 1, 1, 1, 0,
      1, 1, 1, 0, 1,
      0, 1, 0, 0, 0};
  EXPECT_EQ(SelectDitchCells(residuals, 2, 1), expected);
}

TEST(RoadCrossingStops, RadiiThatRoundToOneCellAndUnreadableFiles) {
  TempFolder dir;
  ResetFlowRunSettings();
  FlowRunSettings().roadCrossingFile = dir / "crossings";
  DEM_type dem;
  CreateGrid(dem.elev, {.ncols = 5, .nrows = 5, .x0 = 0.0, .y0 = 0.0, .cellsize = 40.0, .initialValue = 10.0f});
  auto stops = [&](const std::string& text) {
    EXPECT_EXIT(
        {
          ::dup2(STDERR_FILENO, STDOUT_FILENO);
          WriteMessage({.unit = 0, .toScreen = true});
          SmoothRoadCrossings(dem, false);
        },
        ::testing::ExitedWithCode(1), text);
  };
  stops("ReadPointShapefile failed for " + dir.path());
  WriteCrossings(dir / "crossings", {50.0}, {50.0});
  stops("Inner radius must be less than outer radius");  // 50 / 40 and 25 / 40 both give 1 cell
  ResetFlowRunSettings();
}

}  // namespace
}  // namespace stormreach
