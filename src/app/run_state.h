// The state of one accumulation run: the settings read from the input file,
// the DEM with the grids the run needs, the output grid, the run clock's
// texts and the log. One object lives for the whole run and is handed to the
// input stage, the raster preparation and the main loop.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tracers.h"
#include "dem/dem_type.h"
#include "grid/grid.h"
#include "grid/grid_header.h"

namespace stormreach {

// Settings of a run, with their starting values.
struct RunSettings {
  std::string inputFile;
  std::string aspectFile, gradFile, bconFile;  // INPUT ... RASTER
  bool computeAspect = true, computeGradient = true, computeBcon = true;
  std::string scratchDir;  // ends with "/" once set
  float duration = 0.0f;        // hours
  float conductivity = 0.0f;    // metres per hour
  float maxDistance = -9999.0f; // metres
  bool ByTime = false, ByDistance = false;
  bool durationGiven = false, conductivityGiven = false;  // their lines were read
  bool lengthScaleGiven = false;
  bool specific = false;
  std::string outputRaster;  // without extension
  bool writeGrad = false, writeAspect = false, writeBcon = false;
  std::string logFileName;
  bool readError = false;
  bool demGiven = false;  // a "DEM" line was read
  // Keywords the run does not know, warned about once the log is open.
  std::vector<std::string> unknownKeywords;
};

struct RunState {
  DEM_type dem;
  R4Grid_type accum;
  RunSettings settings;
  std::array<float, kTraceDirections> stepLength{};
  int32_t runLogUnit = 0;
  std::string dateText;  // start date and time, for the log header
  std::string runStamp;  // compact start stamp; names the scratch log
  std::string programName, versionText, compileDate;
  ProvenanceRecord provenance;
  // Set by the input stage when the run cannot go on to the rasters
  // (no mode chosen); the raster stage then stops the run.
  bool rasterStageFailed = false;
  // A requested output (a derived raster or a log copy) was not written: the
  // run goes on, but ends with exit status 1.
  bool outputFailed = false;
};

// A report of the run: only its lines, without a source line, so that users
// and scripts match "Error writing output raster" as one line.
void ReportRunError(std::string_view text, const std::optional<std::string>& fileName = std::nullopt,
                    const std::optional<std::string>& detail = std::nullopt);
// The same, then the run stops with exit status 1.
[[noreturn]] void StopRun(std::string_view text,
                          const std::optional<std::string>& fileName = std::nullopt,
                          const std::optional<std::string>& detail = std::nullopt);

}  // namespace stormreach
