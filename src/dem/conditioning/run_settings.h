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

#include <cstdint>
#include <string>
#include <vector>

#include "grid/grid.h"

namespace stormreach {

// One channel-mask line of a conditioning run with its options; every new
// record starts from these defaults.
struct ChannelMaskType {
  std::string file;            // mask shapefile or raster, without extension
  float digDepth = 2.0f;       // metres the DEM is lowered along the mask
  float radius = 25.0f;        // metres; the swale's reach around each mask cell
  float maxSlope = 0.1f;       // largest gradient at which a cell is dug
  float minLength = 0.0f;      // metres; shorter sections cut by water are dropped
  float pointRadius = 0.0f;    // metres; search radius around top points
  bool directional = false;    // rasterize with direction codes (kept in `dirGrid`)
  bool fullEnforce = false;    // left to the conditioning along channel lines
  bool honorDem = false;
  bool init = false;           // initiation allowed along the mask (mark 1)
  bool initAll = false;        // initiation forced along the mask (mark 3)
  bool selective = false;      // dig only off the preferential flow paths
  bool upstream = false;       // codes run from each line's last vertex to its first
  bool offset = false;         // lines shifted half a cell east and north
  bool topPoint = false;       // find top points instead of digging
  bool topDirectional = false; // top points from direction codes
  bool doEdges = false;
  std::string pointFile;
};

// One recorded channel head: column and row on the DEM's grid.
struct InitPointType {
  int32_t col = 0;
  int32_t row = 0;
};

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
  // The channel masks, in the order of their keyword lines. A new run adds
  // its masks after those of an earlier run in the same process.
  std::vector<ChannelMaskType> channelMasks;

  // ---- DEM edits
  bool roadCrossingDebug = false;
  std::string roadCrossingFile;
  float roadCrossingOuterRadius = 50.0f;  // metres
  float roadCrossingInnerRadius = 25.0f;
  float roadCrossingDitchRadius = 8.0f;

  // Grids that carry state from one conditioning stage to the next; each is
  // "no grid" until the stage that makes it runs.
  // Direction codes along directional channel masks: made by the mask pass,
  // read and destroyed by the flow directions.
  I4Grid_type dirGrid;
  // Flow angles at the second length scale: made by the flow directions,
  // used and released by the flow accumulation.
  R4Grid_type d8Aspect;
  // The water mask the water-mask flattening applied last, and the cell-wise
  // maximum of every water mask it applied (not 0 means water).
  I4Grid_type waterMask;
  I4Grid_type combinedWaterMask;

  // Channel initiation. The gradient limits and plan-curvature thresholds of
  // the initiation criteria in effect (the flow accumulation overwrites them
  // with each cell's criteria as it goes).
  float lowGradientUpperLimit = 0.0f;
  float highGradientLowerLimit = 0.0f;
  float planThresholdLowGradient = 0.0f;
  float planThresholdHighGradient = 0.0f;
  // Buffer around recorded channel heads, in cells (-9999: none), with the
  // contributing area (cells) and the local relief at or beyond which a
  // cell inside the outer buffer keeps its head (-9999: no override).
  int32_t initBufferInner = -9999;
  int32_t initBufferOuter = -9999;
  float areaOverride = -9999.0f;
  float localReliefOverride = -9999.0f;
  // Channel heads: 1 on each recorded head, 2 on every cell a traced path
  // has entered, 0 elsewhere; the heads in the order they were recorded.
  R4Grid_type initPointGrid;
  std::vector<InitPointType> initPoints;
  // Local relief on the DEM's grid, read for the initiation criteria.
  R4Grid_type localRelief;

  FlowRunSettingsType() = default;
  FlowRunSettingsType(const FlowRunSettingsType&) = delete;
  FlowRunSettingsType& operator=(const FlowRunSettingsType&) = delete;
};

// The run settings of this process.
FlowRunSettingsType& FlowRunSettings();

// Puts every setting back to its value at program start, empties the
// channel masks and releases every module grid (tests start from here).
void ResetFlowRunSettings();

}  // namespace stormreach
