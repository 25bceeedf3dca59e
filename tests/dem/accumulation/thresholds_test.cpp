/*
 * Checks the thresholds, in cells of contributing area, that IdentifyCandidateSites gives a
 * one-row DEM, where 0 means no threshold. A test adjusts the shared run settings, then passes
 * gradients, plan curvatures and mask codes to Thresholds, which builds the grids, makes the call
 * and reads the row back. The settings must be in place before that call, and the fixture resets
 * them around each test because they outlive its DEM. A derived fixture adds a scratch folder for
 * settings that name raster or polygon files.
 */
#include "dem/accumulation/thresholds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dem/accumulation/accumulation_state.h"
#include "dem/conditioning/run_settings.h"
#include "dem/dem_type.h"
#include "foundation/temp_folder.h"
#include "grid/cell_access.h"
#include "grid/grid_test_support.h"
#include "grid/io/flt_write.h"
#include "table/vectors.h"
#include "table/table_test_support.h"

namespace stormreach {
namespace {

using grid_test::MakeGrid;
using test_support::TempFolder;

// Low-gradient class up to 0.1, high from 0.3; area-slope thresholds 1000
// and 500 square metres at exponent 1; plan curvature at least -0.5. Cells
// of 10 m (100 square metres).
InitiationCriteriaType Criteria() {
  InitiationCriteriaType c;
  c.lowGradient = 0.1f;
  c.highGradient = 0.3f;
  c.slopeExponent = 1.0f;
  c.slopeAreaLow = 1000.0f;
  c.slopeAreaHigh = 500.0f;
  c.planLow = c.planHigh = -0.5f;
  c.localReliefLow = 2.0f;
  c.localReliefHigh = 1.0f;
  c.accumLow = 4.0f;
  c.accumHigh = 8.0f;
  // Change per unit of gradient between the classes: (1 - 2) / 0.2 = -5 for relief and (8 - 4) /
  // 0.2 = 20 for area. At gradient 0.2 this gives a relief limit of 2 - 5 * 0.1 = 1.5 and an area
  // of 4 + 20 * 0.1 = 6 cells. Both rates read the fields set above, so they come last.
  c.localReliefRate = (c.localReliefHigh - c.localReliefLow) / (c.highGradient - c.lowGradient);
  c.accumRate = (c.accumHigh - c.accumLow) / (c.highGradient - c.lowGradient);
  return c;
}

class CandidateThresholds : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFlowRunSettings();
    ResetAccumulationState();
    FlowRunSettingsType& s = FlowRunSettings();
    s.criteria = {Criteria()};
    s.slopeExponent = 1.0f;
  }
  void TearDown() override { ResetFlowRunSettings(); }

  // One row of cells with these gradients, plan curvatures and mask codes.
  std::vector<float> Thresholds(const std::vector<float>& grads, const std::vector<float>& plans,
                                const std::vector<int8_t>& mask, const std::vector<float>& bcon = {}) {
    const auto n = static_cast<int32_t>(grads.size());
    dem.SetGridHeader(n, 1, 0.0, 0.0, {.cellsize = 10.0});
    MakeGrid(dem.grad, n, grads);
    MakeGrid(dem.plan, n, plans);
    // An empty vector leaves its grid as it stands, so a second call in the same test would still
    // see the first call's mask.
    if (!bcon.empty()) MakeGrid(dem.bcon, n, bcon);
    if (!mask.empty()) MakeGrid(FlowRunSettings().initMask, n, mask);
    CreateGrid(check, {.gridTemplate = &dem, .initialValue = 0.0f});
    EXPECT_EQ(IdentifyCandidateSites(dem, check), 0);
    std::vector<float> t;
    for (int32_t c = 1; c <= n; ++c) t.push_back(ExtractR4ValueColRow(check, c, 1));
    return t;
  }

  DEM_type dem;
  R4Grid_type check;
};

TEST_F(CandidateThresholds, ByMaskCodeGradientAndPlanCurvature) {
  struct Case {
    const char* what;
    float grad, plan;
    int8_t mask;
    float expected;
  };
  // Gradient 0.01 gives 1000 / 0.01 = 100000 m2 = 1000 cells, which code 2 cuts to 100 and code 0
  // keeps. Gradient 5 gives 500 / 5 = 100 m2 = 1 cell, raised to 1.1. Gradient 0.2 lies midway
  // between the classes, so 750 / 0.2 = 3750 m2 = 37.5 cells. A nodata gradient wins even over
  // code 3.
  const Case cases[] = {
      {"nodata gradient", -9999.0f, 0.0f, 3, 0.0f},
      {"forced", 0.5f, -9.0f, 3, 1.0f},
      {"eased: 500 / 0.5 m2 = 10 cells", 0.5f, -9.0f, 1, 10.0f},
      {"eased: held to 100 cells", 0.01f, 0.0f, 2, 100.0f},
      {"eased: raised to 1.1 cells", 5.0f, 0.0f, 1, 1.1f},
      {"full criteria, not held", 0.01f, 0.0f, 0, 1000.0f},
      {"full criteria, between the classes", 0.2f, 0.0f, 0, 37.5f},
      {"plan curvature too low", 0.5f, -1.0f, 0, 0.0f},
      {"negative code: local relief only", 0.5f, 0.0f, -1, 0.0f},
  };
  std::vector<float> grads, plans;
  std::vector<int8_t> mask;
  for (const Case& c : cases) {
    grads.push_back(c.grad);
    plans.push_back(c.plan);
    mask.push_back(c.mask);
  }
  const auto t = Thresholds(grads, plans, mask);
  for (size_t i = 0; i < t.size(); ++i) EXPECT_FLOAT_EQ(t[i], cases[i].expected) << cases[i].what;
}

TEST_F(CandidateThresholds, SpecificAreaUsesTheContourLengthAndOneForNone) {
  FlowRunSettings().useSpecificArea = true;
  // 500 / 0.5 = 1000 m per unit contour width, times 2 or 1 cell widths, over 10 m.
  const auto t = Thresholds({0.5f, 0.5f}, {0, 0}, {}, {2.0f, 0.0f});
  // 200 exceeds the 100 cells that eased codes are held to, so cells without a mask get the full
  // criteria.
  EXPECT_EQ(t, (std::vector<float>{200.0f, 100.0f}));
}

TEST_F(CandidateThresholds, CellsWithoutACriteriaRowGetNoThreshold) {
  FlowRunSettingsType& s = FlowRunSettings();
  s.useCriteriaTable = true;
  s.criteriaRow = {.minId = 1, .rows = {1}};  // ID 1 only
  MakeGrid(s.criteriaIdGrid, 3, std::vector<int32_t>{1, 0, -9999});
  // Code 3 forces all three cells, so the zeros can come only from the ID lookup.
  EXPECT_EQ(Thresholds({0.5f, 0.5f, 0.5f}, {0, 0, 0}, {3, 3, 3}), (std::vector<float>{1, 0, 0}));
}

class CandidateFiles : public CandidateThresholds {
 protected:
  std::string Raster(const std::string& name, const std::vector<float>& values) {
    R4Grid_type grid;
    MakeGrid(grid, static_cast<int32_t>(values.size()), values);
    const std::string path = folder / name;
    WritefltR4(grid, path);
    EXPECT_EQ(grid.status, 0);
    return path;
  }
  TempFolder folder;
};

TEST_F(CandidateFiles, LocalReliefGivesAThresholdAndTheSmallerWins) {
  FlowRunSettingsType& s = FlowRunSettings();
  s.useLocalRelief = true;
  // Gradients 0.05 (low class), 0.2 (between: relief limit 1.5, area 6
  // cells), 0.5 (high class); the first cell also has an area-slope
  // threshold of 200 cells, the last a forced head, the fourth too much relief.
  s.localReliefFile = Raster("relief", {1.0f, 1.5f, 1.0f, 3.0f, -9999.0f});
  // Plan curvature -1 fails the -0.5 limit, so cells 2 to 4 can get a threshold only through
  // relief. The third cell's relief equals its limit of 1 and still passes.
  const auto t = Thresholds({0.05f, 0.2f, 0.5f, 0.05f, 0.5f}, {0, -1, -1, -1, 0}, {0, 0, 0, 0, 3});
  EXPECT_FLOAT_EQ(t[0], 4.0f);
  EXPECT_FLOAT_EQ(t[1], 6.0f);
  EXPECT_FLOAT_EQ(t[2], 8.0f);
  EXPECT_EQ(t[3], 0.0f);
  EXPECT_EQ(t[4], 1.0f);
  EXPECT_FALSE(hasDataR4(s.localRelief)) << "released without a relief override";
}

TEST_F(CandidateFiles, ExclusionAreasFromRasters) {
  FlowRunSettingsType& s = FlowRunSettings();
  s.noInitFiles = {Raster("noinit", {1, 1, 0, 0, 0, 0})};
  s.initFiles = {Raster("init", {1, 1, 1, 0, 1, 1})};
  s.lakeFiles = {Raster("lake", {0, 0, 0, 0, 1, 1}), Raster("openlake", {1, 1, 1, 1, 1, 1})};
  // One flag per lake file, matched by position.
  s.lakePreclude = {true, false};
  // Forced heads survive no-initiation areas and lakes, not the outside of
  // the initiation areas.
  const auto t = Thresholds(std::vector<float>(6, 0.5f), std::vector<float>(6, 0.0f),
                            {3, 1, 3, 3, 3, 1});
  // Code 1 at gradient 0.5 would give 10 cells, so the zeros in cells 2 and 6 show the
  // no-initiation area and the lake at work.
  EXPECT_EQ(t, (std::vector<float>{1, 0, 1, 0, 1, 0}));
}

TEST_F(CandidateFiles, ExclusionAreasFromPolygonShapefiles) {
  // A square over the first two cells (x 0..20 of cells 10 m wide from x 0).
  PolyVectorType polys;
  polys.numRecords = 1;
  std::vector<AttributeType> fields{test_support::Attr("ID", "I4", 8, 0)};
  polys.AddField(fields, {.tag = 0});
  polys.WriteI4Value(1, 1, 1);
  polys.polygon.emplace(1);
  PolygonType& p = polys.Polygon(1);
  // The ring is closed by repeating its first point and runs clockwise, as shapefile outer rings
  // do. It covers the cell centres at x 5 and 15 but not 25.
  p.x = {0.5, 0.5, 19.5, 19.5, 0.5};
  p.y = {0.5, 9.5, 9.5, 0.5, 0.5};
  p.ring = {0};
  p.xmin = 0.5, p.xmax = 19.5, p.ymin = 0.5, p.ymax = 9.5;
  polys.WritePolygonShapefile(folder / "square");
  ASSERT_EQ(polys.status, 0);
  FlowRunSettingsType& s = FlowRunSettings();
  s.noInitFiles = {folder / "square"};
  EXPECT_EQ(Thresholds(std::vector<float>(4, 0.5f), std::vector<float>(4, 0.0f), {1, 3, 1, 1}),
            (std::vector<float>{0, 1, 10, 10}));
  // Settings last between calls, so the square must stop excluding cells before it serves as the
  // initiation area.
  s.noInitFiles.clear();
  s.initFiles = {folder / "square"};
  // The fourth cell gets 0 although it is forced, because it lies outside the square.
  EXPECT_EQ(Thresholds(std::vector<float>(4, 0.5f), std::vector<float>(4, 0.0f), {1, 3, 1, 3}),
            (std::vector<float>{10, 1, 0, 0}));
}

}  // namespace
}  // namespace stormreach
