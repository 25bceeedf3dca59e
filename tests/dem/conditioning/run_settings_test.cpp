/*
 * Dirties the process-wide flow run settings and checks what each of two resets puts back. The
 * full reset returns the record to its program-start values and empties its grids and lists, while
 * the reset for entry to a run clears a smaller group and leaves the rest alone. The record
 * outlives each test, so a value set in one reaches the next unless a reset comes between. The
 * last test covers the lookup from a criteria id to its row.
 */
#include "dem/conditioning/run_settings.h"

#include <gtest/gtest.h>

namespace stormreach {
namespace {

TEST(FlowRunSettings, ResetRestoresProgramStartAndReleasesTheInitiationMask) {
  FlowRunSettingsType& s = FlowRunSettings();
  s.useExistingFlowDirections = true;
  s.dinfOnly = false;
  s.smoothLength = 20.0f;
  s.d8AspectLength = 30.0f;
  s.selectiveEnforcement = true;
  s.preferentialFlowRaster = "pref";
  s.selectiveBuffer = 15.0;
  s.useWaterMask = true;
  s.d8Routing = true;
  // The creation is asserted below, so the later hasDataI1 check passes because the reset emptied
  // the mask and not because it never had cells.
  CreateGrid(s.initMask, {.ncols = 3, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .initialValue = 1.0f});
  ASSERT_EQ(s.initMask.status, 0);
  ChannelMaskType mask;
  mask.file = "streams";
  s.channelMasks.push_back(mask);
  CreateGrid(s.waterMask, {.ncols = 3, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .initialValue = 1.0f});
  CreateGrid(s.d8Aspect, {.ncols = 3, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .initialValue = 1.0f});
  s.planThresholdHighGradient = 0.5f;
  s.initBufferOuter = 4;
  s.areaOverride = 100.0f;
  CreateGrid(s.initPointGrid, {.ncols = 3, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .initialValue = 0.0f});
  s.initPoints.push_back({.col = 2, .row = 1});

  ResetFlowRunSettings();
  EXPECT_EQ(&FlowRunSettings(), &s);  // one record per process
  EXPECT_FALSE(s.useExistingFlowDirections);
  EXPECT_TRUE(s.dinfOnly);
  EXPECT_EQ(s.smoothLength, 0.0f);
  EXPECT_EQ(s.d8AspectLength, 0.0f);
  EXPECT_FALSE(s.selectiveEnforcement);
  EXPECT_TRUE(s.preferentialFlowRaster.empty());
  EXPECT_EQ(s.selectiveBuffer, 0.0);
  EXPECT_FALSE(s.useWaterMask);
  EXPECT_FALSE(s.d8Routing);
  EXPECT_FALSE(hasDataI1(s.initMask));
  EXPECT_TRUE(s.channelMasks.empty());
  EXPECT_FALSE(hasDataI4(s.waterMask));
  EXPECT_FALSE(hasDataR4(s.d8Aspect));
  EXPECT_EQ(s.planThresholdHighGradient, 0.0f);
  // The start value here and for the area override is -9999 and not 0, which keeps a setting of 0
  // distinct from one never made.
  EXPECT_EQ(s.initBufferOuter, -9999);
  EXPECT_EQ(s.areaOverride, -9999.0f);
  EXPECT_FALSE(hasDataR4(s.initPointGrid));
  EXPECT_TRUE(s.initPoints.empty());
}

TEST(FlowRunSettings, ResetAlsoEmptiesTheCriteriaAndTheListsAndRestoresTheRadii) {
  FlowRunSettingsType& s = FlowRunSettings();
  s.criteria.push_back({.lowGradient = 0.3f});
  s.criteriaRow = {.minId = 5, .rows = {1}};
  CreateGrid(s.criteriaIdGrid, {.ncols = 2, .nrows = 2, .x0 = 0.0, .y0 = 0.0, .cellsize = 1.0, .initialValue = 5.0f});
  s.lakeFiles = {"lakes"};
  s.lakePreclude = {true};
  s.roadCrossingOuterRadius = 80.0f;
  s.useSpecificArea = true;
  s.initBufferInnerRadius = 30.0;

  ResetFlowRunSettings();
  EXPECT_TRUE(s.criteria.empty());
  EXPECT_TRUE(s.criteriaRow.empty());
  EXPECT_FALSE(hasDataI4(s.criteriaIdGrid));
  EXPECT_TRUE(s.lakeFiles.empty() && s.lakePreclude.empty());
  EXPECT_EQ(s.roadCrossingOuterRadius, 50.0f);
  EXPECT_EQ(s.roadCrossingInnerRadius, 25.0f);
  EXPECT_EQ(s.roadCrossingDitchRadius, 8.0f);
  EXPECT_FALSE(s.useSpecificArea);  // program start; a run turns it on at entry
  EXPECT_EQ(s.initBufferInnerRadius, -9999.0);
  EXPECT_EQ(s.ndviMaxGradient, 0.1f);
}

TEST(FlowRunSettings, EntryResetTouchesOnlyTheRunScopedSettings) {
  // The entry reset leaves some fields as they are, so the test starts from known values instead
  // of whatever an earlier test left.
  ResetFlowRunSettings();
  FlowRunSettingsType& s = FlowRunSettings();
  s.minLengthLow = 40.0f;
  s.slopeExponent = 1.5f;
  s.drainPointFile = "drains";
  s.negativeToZero = true;  // kept between runs
  s.channelMasks.emplace_back().file = "streams";
  s.roadCrossingInnerRadius = 12.0f;

  ResetFlowRunEntrySettings(7);
  EXPECT_EQ(s.minLengthLow, -1.0f);
  EXPECT_EQ(s.minLengthHigh, -1.0f);
  EXPECT_EQ(s.slopeExponent, -9999.0f);
  EXPECT_TRUE(s.drainPointFile.empty());
  EXPECT_TRUE(s.useSpecificArea);
  EXPECT_EQ(s.callerValue, 7);
  EXPECT_TRUE(s.negativeToZero);
  EXPECT_EQ(s.channelMasks.size(), 1u);
  EXPECT_EQ(s.roadCrossingInnerRadius, 12.0f);
  // Clears the settings that the entry reset kept, which would otherwise reach later tests in the
  // same process.
  ResetFlowRunSettings();
}

TEST(CriteriaRowTable, IdsOutsideTheTableHaveNoRow) {
  // A row is looked up at id - minId: -2 gives index 0 and row 3, and 0 gives index 2 and row 1.
  // Id 1 gives index 3, past the end, and -9999 lies before the start; both yield 0, the same
  // answer as for an id in range without a row.
  const CriteriaRowTable table{.minId = -2, .rows = {3, 0, 1}};
  EXPECT_EQ(table.RowOf(-2), 3);
  EXPECT_EQ(table.RowOf(0), 1);
  EXPECT_EQ(table.RowOf(-1), 0);  // inside the range, carried by no row
  EXPECT_EQ(table.RowOf(-9999), 0);
  EXPECT_EQ(table.RowOf(1), 0);
  EXPECT_EQ(CriteriaRowTable{}.RowOf(1), 0);
}

}  // namespace
}  // namespace stormreach
