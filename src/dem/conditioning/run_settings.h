// The settings of a conditioning and flow-direction run that draining, flow
// directions, flat resolution, editing and accumulation read. One record per
// process (`FlowRunSettings()`): the run configuration (dem/config) fills and
// completes it from the run's keyword file, the conditioning routines only
// read it, and nobody keeps a copy, so a change is seen everywhere at once.
//
// The values below are those at program start. Every keyword run starts
// from them (`ResetFlowRunSettings`) and then sets the few whose value at the
// start of a run differs (`ResetFlowRunEntrySettings`), so nothing of one
// run, its lists and grids included, reaches the next. One exception lives
// outside this record: the accumulation's routing shares and plan threshold
// (`AccumulationState()`, dem/accumulation/accumulation_state.h). An
// `AccumulateFlow` call that names them sets them for every later call, of
// this run and of the runs after it; a keyword run leaves them as they are
// (`ResetAccumulationState` puts them back). Some values are
// completed after the keyword loop: a `smoothLength` of 0 becomes twice the
// DEM's cell size, the length scales of 0 become the DEM's length scale, and
// the half lengths are set from the lengths. The debug switch is the DEM
// module's own (`DebugDEM()` in dem/dem_type.h) and is not repeated here.
#pragma once

#include <array>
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

// One file a run reads, named in a refusal by what it is ("the channel mask
// shapefile"). A raster or shapefile is named without extension; a file read
// under its own name (a table, the keyword file) is named whole.
struct RunInput {
  std::string what;
  std::string name;
  bool wholeName = false;
};

// One recorded channel head: column and row on the DEM's grid.
struct InitPointType {
  int32_t col = 0;
  int32_t row = 0;
};

// The channel-initiation thresholds of one criteria row, with the rates at
// which four of them change per unit of gradient between the low-gradient and
// the high-gradient class (the initiation routines interpolate linearly).
struct InitiationCriteriaType {
  float lowGradient = 0.0f;    // upper gradient of the low-gradient class
  float highGradient = 0.0f;   // lower gradient of the high-gradient class
  float slopeExponent = 0.0f;  // exponent of the gradient in the area-slope threshold
  float slopeAreaLow = 0.0f;
  float slopeAreaHigh = 0.0f;
  float localReliefLow = 0.0f;
  float accumLow = 0.0f;  // cells, or cell widths with specific area
  float localReliefHigh = 0.0f;
  float accumHigh = 0.0f;
  float planLow = 0.0f;
  float planHigh = 0.0f;
  float minLengthLow = 0.0f;  // metres of flow above an initiation point
  float minLengthHigh = 0.0f;
  float minLengthRate = 0.0f;
  float accumRate = 0.0f;
  float localReliefRate = 0.0f;
  float planRate = 0.0f;
};

// The criteria row of each criteria ID over the range of IDs a table gave.
// An ID outside the range, or one no row carries, has row 0: a reader that
// meets it (cells outside every ID polygon hold 0, cells an ID raster does not
// reach hold -9999) sees "no row" instead of reading outside the table.
struct CriteriaRowTable {
  int32_t minId = 1;
  std::vector<int32_t> rows;  // rows[id - minId]; 1-based rows of `criteria`

  int32_t RowOf(int64_t id) const {
    const int64_t at = id - minId;
    return at >= 0 && at < static_cast<int64_t>(rows.size()) ? rows[static_cast<size_t>(at)] : 0;
  }
  bool empty() const { return rows.empty(); }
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
  // The channel masks, in the order of their keyword lines.
  std::vector<ChannelMaskType> channelMasks;

  // ---- flow directions and routing
  float smoothHalfLength = 0.0f;  // radius (m) of the smoothed aspect and of the contour length
  float curvatureLength = 0.0f;   // metres; plan curvature of channel initiation
  float curvatureHalfLength = 0.0f;
  float gradientLength = 0.0f;    // metres; gradient of channel initiation
  float gradientHalfLength = 0.0f;
  // Flow paths follow weighted D8 directions: steepest descent, plan
  // curvature, aspect, accumulation and NDVI weighted by `d8Coef`.
  bool usePreferentialFlow = false;
  std::array<float, 5> d8Coef{};  // SLOPE, PLAN, ASPECT, ACCUM, NDVI
  float d8PlanLength = 0.0f;
  float d8PlanHalfLength = 0.0f;
  float d8AspectHalfLength = 0.0f;
  std::string ndviFile;
  bool useNdvi = false;
  float ndviMaxGradient = 0.1f;
  std::string noChannelsAccumFile;  // accumulation computed without channels
  bool outputWaterMaskRasters = false;  // the water-mask builder writes its steps

  // ---- channel-initiation thresholds: the uniform criteria, and the values
  // of the columns a criteria table leaves out. Accumulation loads the row of
  // the cell at hand into them, so afterwards they hold the last row used.
  float lowGradientUpperLimit = 0.0f;   // upper gradient of the low-gradient class
  float highGradientLowerLimit = 0.0f;  // lower gradient of the high-gradient class
  float slopeExponent = 0.0f;
  float slopeAreaLow = 0.0f;
  float slopeAreaHigh = 0.0f;
  float localReliefLow = 0.0f;
  float localReliefHigh = 0.0f;
  float accumLow = 0.0f;  // square metres, or metres with specific area
  float accumHigh = 0.0f;
  float planThresholdLowGradient = 0.0f;
  float planThresholdHighGradient = 0.0f;
  float minLengthLow = 0.0f;
  float minLengthHigh = 0.0f;
  bool useSpecificArea = false;  // areas per unit contour width
  bool useLocalRelief = false;
  std::string localReliefFile;

  // ---- criteria that vary over the DEM
  bool useCriteriaTable = false;
  std::string criteriaCsvFile;  // without ".csv"
  std::string criteriaIdRaster;
  std::string criteriaIdShapefile;  // wins over the raster when both are set
  std::string criteriaIdField;
  I4Grid_type criteriaIdGrid;  // criteria ID of every DEM cell
  std::vector<InitiationCriteriaType> criteria;  // criteria[row - 1]
  CriteriaRowTable criteriaRow;

  // ---- where channels may start
  std::vector<std::string> initFiles;    // initiation only inside these
  std::vector<std::string> noInitFiles;  // never inside these
  std::vector<std::string> lakeFiles;
  std::vector<bool> lakePreclude;  // parallel to lakeFiles
  // Buffer around recorded channel heads: the radii as given (metres) and
  // in cells (-9999: none), with the contributing area (square metres as
  // given, then cells) and the local relief at or beyond which a cell inside
  // the outer buffer keeps its head (-9999: no override).
  double initBufferInnerRadius = -9999.0;
  double initBufferOuterRadius = -9999.0;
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
  int32_t initPointCount = 0;  // points marked for the current point file
  int32_t initPointTotal = 0;  // over all point files of the run

  // ---- decay of accumulation with distance (on when the conductivity > 0)
  double decayConductivity = 0.0;  // m/hr
  double decayProportion = 0.0;
  double decayDuration = 0.0;  // hours

  // ---- DEM edits
  bool lowerZeros = false;
  bool negativeToZero = false;
  bool floodZeroToNodata = false;
  std::string coastlineFile;
  std::string drainPointFile;
  bool useExcavateFile = false;
  std::string excavateFile;
  bool useRoadCrossings = false;
  bool roadCrossingDebug = false;
  std::string roadCrossingFile;
  float roadCrossingOuterRadius = 50.0f;  // metres
  float roadCrossingInnerRadius = 25.0f;
  float roadCrossingDitchRadius = 8.0f;
  float maxDigDepth = 0.0f;   // largest dig depth over the channel masks
  float maxMaskSlope = 0.0f;  // largest cutoff slope over the channel masks
  float cutLength = 0.0f;     // metres; kept for the run
  float cutDepth = 0.0f;
  int32_t callerValue = 0;  // kept for the caller; nothing reads it
  // Files a keyword run reads that no setting here names (the keyword file,
  // the nodata and water masks, the lakes to flatten, the lines to excavate,
  // the initiation points), set once the run's outputs are checked: every
  // later output (the conditioned DEM, the accumulation) is checked against
  // them too.
  std::vector<RunInput> keywordInputs;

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

  FlowRunSettingsType() = default;
  FlowRunSettingsType(const FlowRunSettingsType&) = delete;
  FlowRunSettingsType& operator=(const FlowRunSettingsType&) = delete;
};

// The run settings of this process.
FlowRunSettingsType& FlowRunSettings();

// Puts every setting back to its value at program start, empties the lists
// and releases every module grid and the criteria (tests start from here).
void ResetFlowRunSettings();

// The settings whose value at the start of a run differs from the one at
// program start (a run first puts every setting back to that): the debug
// switch, existing flow directions, zero lowering and NDVI off, specific area
// on, no drain points, the uniform thresholds and the cut cleared (slope
// exponent -9999 and minimum lengths -1: "not given"), and the caller's value.
void ResetFlowRunEntrySettings(int32_t callerValue);

}  // namespace stormreach
