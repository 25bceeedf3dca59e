// The settings of a conditioning and flow-direction run that draining, flow
// directions and flat resolution read. One record per process
// (`FlowRunSettings()`): the run configuration fills and completes it from
// the run's keyword file, the conditioning routines only read it, and nobody
// keeps a copy, so a change is seen everywhere at once.
//
// The values below are those at program start, before any keyword file is
// read. Some are completed by the configuration after its keyword loop: a
// `smoothLength` of 0 becomes twice the DEM's cell size, and
// `d8AspectLength` becomes `smoothLength` unless the D8 length scales give a
// positive aspect length. The debug switch is the DEM module's own
// (`DebugDEM()` in dem/dem_type.h) and is not repeated here.
#pragma once

#include <string>

#include "grid/grid.h"

namespace stormreach {

struct FlowRunSettingsType {
  // Directions already in the DEM's aspect grid stay in force, and a facet
  // that would point into a neighbour sending half or more of its flow back
  // is refused.
  bool useExistingFlowDirections = false;
  // On: every direction is a D-infinity facet angle; off: the smoothed
  // surface aspect is preferred where it agrees with the facet angle.
  bool dinfOnly = true;
  float smoothLength = 0.0f;    // metres; length scale of the smoothed aspect
  float d8AspectLength = 0.0f;  // metres; length scale of the second aspect grid
  // Drainage is enforced only along the cells of a preferential-flow raster,
  // widened by `selectiveBuffer` metres.
  bool selectiveEnforcement = false;
  std::string preferentialFlowRaster;
  double selectiveBuffer = 0.0;
  bool useWaterMask = false;  // a water mask is in force
  bool d8Routing = false;     // swales stay in the DEM and the water mask survives
  // Channel-initiation marks on the DEM's grid (0 none, 1 allowed, 3
  // forced); no grid until the configuration or the driver makes one.
  I1Grid_type initMask;

  FlowRunSettingsType() = default;
  FlowRunSettingsType(const FlowRunSettingsType&) = delete;
  FlowRunSettingsType& operator=(const FlowRunSettingsType&) = delete;
};

// The run settings of this process.
FlowRunSettingsType& FlowRunSettings();

// Puts every setting back to its value at program start and releases
// `initMask` (a new run configuration starts from here; so do tests).
void ResetFlowRunSettings();

}  // namespace stormreach
