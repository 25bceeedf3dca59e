// One run of the travel-limited accumulation: banner, start stamp, input
// stage, the traces from every cell with a flow direction, the post-pass
// (cells without a flow direction, specific area), the output raster with its
// header and provenance, the CPU line and the log copy beside the output.
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "app/run_state.h"

namespace stormreach {

// The value written where a cell has no flow direction; also the output
// raster's nodata value, so that its header tells the truth.
inline constexpr float kNoFlowValue = -9999.0f;
// Specific contributing area is capped here (metres).
inline constexpr float kSpecificAreaCap = 1000000.0f;

// How often a long trace reports its progress on the console (every five
// seconds unless set); a test build of the program sets it shorter.
void SetProgressInterval(std::chrono::milliseconds interval);

// "2024-03-05" style build dates become "March 5, 2024"; any other text is
// returned without trailing blanks.
std::string CompileDateText(std::string_view buildDate);

// "March 5, 2024" for a clock date.
std::string ProvenanceDate(int32_t year, int32_t month, int32_t day);

// Creates the output grid on the DEM's header (every cell 0), traces from
// every cell with a flow direction, and applies the post-pass. The DEM must
// hold the aspect grid, the gradient (time mode) and bcon (specific).
void AccumulateRun(RunState& state);

// The whole program; returns the exit status (0 success, 1 when the output
// could not be written). Fatal refusals stop the process with status 1, or
// hand over to the stop hook; a hook that throws unwinds the run, its grids
// released on the way, and the caller's process goes on and ends normally.
int RunProgram(const std::optional<std::string>& argument, std::istream& console);

}  // namespace stormreach
