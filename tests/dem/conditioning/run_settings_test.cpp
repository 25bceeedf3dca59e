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
  EXPECT_EQ(s.initBufferOuter, -9999);
  EXPECT_EQ(s.areaOverride, -9999.0f);
  EXPECT_FALSE(hasDataR4(s.initPointGrid));
  EXPECT_TRUE(s.initPoints.empty());
}

}  // namespace
}  // namespace stormreach
