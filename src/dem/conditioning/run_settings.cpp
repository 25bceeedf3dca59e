#include "dem/conditioning/run_settings.h"

#include <memory>

#include "dem/dem_type.h"

namespace stormreach {

FlowRunSettingsType& FlowRunSettings() {
  static FlowRunSettingsType settings;
  return settings;
}

void ResetFlowRunSettings() {
  // Rebuilding the record in place gives every setting, present and future,
  // its start-up value; the grids' destructors release their values and
  // scratch files. References to the record stay valid.
  FlowRunSettingsType& s = FlowRunSettings();
  std::destroy_at(&s);
  std::construct_at(&s);
}

void ResetFlowRunEntrySettings(int32_t callerValue) {
  FlowRunSettingsType& s = FlowRunSettings();
  SetDebugDEM(false);
  s.useExistingFlowDirections = false;
  s.lowerZeros = false;
  s.useNdvi = false;
  s.useSpecificArea = true;
  s.drainPointFile.clear();
  s.slopeAreaLow = s.slopeAreaHigh = 0.0f;
  s.lowGradientUpperLimit = s.highGradientLowerLimit = 0.0f;
  s.planThresholdLowGradient = s.planThresholdHighGradient = 0.0f;
  s.cutLength = s.cutDepth = 0.0f;
  s.slopeExponent = -9999.0f;
  s.minLengthLow = s.minLengthHigh = -1.0f;
  s.callerValue = callerValue;
}

}  // namespace stormreach
