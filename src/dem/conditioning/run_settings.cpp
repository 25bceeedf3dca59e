#include "dem/conditioning/run_settings.h"

namespace stormreach {

FlowRunSettingsType& FlowRunSettings() {
  static FlowRunSettingsType settings;
  return settings;
}

void ResetFlowRunSettings() {
  FlowRunSettingsType& s = FlowRunSettings();
  s.useExistingFlowDirections = false;
  s.dinfOnly = true;
  s.smoothLength = 0.0f;
  s.d8AspectLength = 0.0f;
  s.selectiveEnforcement = false;
  s.preferentialFlowRaster.clear();
  s.selectiveBuffer = 0.0;
  s.useWaterMask = false;
  s.d8Routing = false;
  s.roadCrossingDebug = false;
  s.roadCrossingFile.clear();
  s.roadCrossingOuterRadius = 50.0f;
  s.roadCrossingInnerRadius = 25.0f;
  s.roadCrossingDitchRadius = 8.0f;
  DestroyGrid(s.initMask);
  s.channelMasks.clear();
  DestroyGrid(s.dirGrid);
  DestroyGrid(s.d8Aspect);
  DestroyGrid(s.waterMask);
  DestroyGrid(s.combinedWaterMask);
  s.lowGradientUpperLimit = 0.0f;
  s.highGradientLowerLimit = 0.0f;
  s.planThresholdLowGradient = 0.0f;
  s.planThresholdHighGradient = 0.0f;
  s.initBufferInner = -9999;
  s.initBufferOuter = -9999;
  s.areaOverride = -9999.0f;
  s.localReliefOverride = -9999.0f;
  DestroyGrid(s.initPointGrid);
  s.initPoints.clear();
  DestroyGrid(s.localRelief);
}

}  // namespace stormreach
