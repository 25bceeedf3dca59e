// The flow-direction run: one keyword file configures and drives a whole
// DEM-conditioning and channel-initiation run. InitFlowDirection reads the
// keywords into the run settings (dem/conditioning/run_settings.h) and into
// the values of this call, completes, checks and logs them, builds the
// initiation criteria, and conditions the DEM in a fixed sequence of steps.
// Flow directions and accumulation are computed afterwards by the routines
// that read the settings. Each call starts from the settings at program
// start, so runs on several DEMs in one process do not mix; only the
// accumulation's routing shares and plan threshold, which an AccumulateFlow
// call sets, stay for the runs after it (see run_settings.h).
//
// Keywords are matched exactly (case counts); a line that begins with a
// known keyword but lacks its colon is a keyword error, as in the main
// program's reader, not a line passed over; a keyword error is reported,
// the reader goes on so one pass shows every error of the file, and the run
// then stops with "Error with input file". The DEM's status is 0 after a
// complete run and -1 otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dem/conditioning/run_settings.h"
#include "dem/dem_type.h"
#include "grid/grid.h"

namespace stormreach {

inline constexpr std::string_view kFlowRunSource = "InitFlowDirection in DEM_Module";

// One HYDROFLATTEN LAKES line.
struct LakeFlattenType {
  std::string file;  // lake polygon shapefile, without extension
  float maxSlope = 0.0f;
};

// One NODATA MASK line: cells inside (or outside) the mask become nodata.
struct NodataMaskType {
  bool inside = true;
  float elevationCutoff = -1.0e30f;  // only cells below it; at or below nodata: all
  std::string file;                  // polygon shapefile or raster, without extension
  bool isShapefile = false;
};

// One water-mask line: the water body is flattened or lowered, and channel
// initiation inside it is precluded, allowed or forced.
struct WaterMaskType {
  std::string file;
  int32_t minPatchSize = 0;             // cells; from the area once the cell size is known
  std::optional<float> minPatchArea{};  // square metres as given
  float minGradient = 0.0f;
  float bufferRadius = 0.0f;  // metres; must be above 0
  float minWidth = 0.0f;
  bool precludeInitiation = true;
  bool forceInitiation = false;
  bool setToMinimum = false;
  bool inciseToCenter = false;
};

// One CHANNEL INITIATION POINT FILE line.
struct InitiationPointFileType {
  float radius = 0.0f;  // metres
  std::string fileName;
  bool lookAbove = false;
};

// The values one call keeps for itself: they start afresh on every call.
struct FlowRunValues {
  int32_t errorFlag = 0;  // -1 after any keyword or option error
  std::string keywordFile;  // the run's keyword file, as named by the caller
  bool zeroIsNodata = false;
  bool noChannels = false;
  bool calibrate = false;
  float zeroRadius = 0.0f;  // metres; > 0: wide zero fills become nodata
  std::optional<double> floodZeroX{}, floodZeroY{};
  bool fillHoles = false;
  float fillNodata = -9999.0f;
  float fillMinElev = 0.0f;
  float fillMaxSize = 1.0e6f;  // square metres
  std::vector<LakeFlattenType> lakeFlattenList;
  std::vector<NodataMaskType> nodataMasks;
  std::vector<std::string> lineExcavateFiles;
  std::vector<float> lineExcavateRadii;  // parallel to lineExcavateFiles
  bool lineExcavateDebug = false;
  std::vector<WaterMaskType> waterMasks;
  std::vector<InitiationPointFileType> initPointFiles;
  bool needInitMask = false;  // a point file asks for the initiation mask
  std::optional<float> coastMinElev{};
};

// Configures and conditions `dem` from the keyword file. `callerValue` is
// kept in the settings; `provenance`, when given, goes into the DEM's header.
// May stop the process (exit status 1): when minimum flow lengths or length
// scales are missing, a water mask cannot be flattened, or Excavate or an
// editing step stops it.
void InitFlowDirection(DEM_type& dem, std::string_view inputFileName, int32_t callerValue,
                       const ProvenanceRecord* provenance = nullptr);

// ---- the phases, for callers and tests that stop part way.
// Entry reset, loading and the keyword loop. False when the run must not go
// on: the file could not be loaded, a keyword stopped the reader at once, or
// an error was reported ("Error with input file"). The DEM's status stays -1.
bool ReadFlowRunKeywords(DEM_type& dem, std::string_view inputFileName, int32_t callerValue,
                         FlowRunValues& values);
// The option checks and the option log, with the initiation criteria. False
// when the run must not go on.
bool CheckFlowRunOptions(DEM_type& dem, FlowRunValues& values,
                         const ProvenanceRecord* provenance = nullptr);
// The conditioning steps; sets the DEM's status to 0 when all ran.
void RunFlowConditioning(DEM_type& dem, FlowRunValues& values);

// ---- routines of the run
// Reads the initiation-criteria table and the ID raster or polygons into the
// settings' criteria; 0 on success, -1 after a reported failure.
int32_t ReadInitiationCriteria(DEM_type& dem);
// The four rates of a criteria record, from its final thresholds. Equal low
// and high gradients leave no interval to interpolate over: the rates are 0
// and the result false (the caller warns).
bool SetCriteriaRates(InitiationCriteriaType& record);
// Flattens the lake region around a seed holding 1 in `lakeMask`: the
// four-connected lake cells with data are marked -1, and those with a
// gradient below `maxSlope` take their mean elevation.
void FloodEdgeRegion(DEM_type& dem, I4Grid_type& lakeMask, float maxSlope, int32_t col, int32_t row);
// Zero cells with no cell of other data within `radius` metres become the
// grid's nodata (the classification is taken once, before any change).
void checkZeros(float radius, R4Grid_type& elev);
// Lowers the DEM at the points of the excavation table (X, Y and CUT
// columns), never below 0; nodata cells and points off the grid are skipped.
// May stop the process (exit status 1): when the table lacks X, Y or CUT, or cannot be read.
void Excavate(DEM_type& dem, const std::string& fileName);

}  // namespace stormreach
