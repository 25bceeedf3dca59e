// The input stage of a run: find the keyword input file (the argument, a
// console prompt, the configured default or test-list file), walk its
// keywords into the run's settings, refuse contradictory or unreadable
// settings, start the run log in the scratch folder and record the settings
// there. The raster preparation (prepare_rasters.h) follows in ReadInput.
//
// Every refusal here is fatal: the lines are reported and the process stops
// with exit status 1, except the per-keyword errors, which are all reported
// before the run stops with "Error reading input file".
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "app/run_state.h"
#include "foundation/input_file.h"

namespace stormreach {

// Longest input-file path taken from the command line; a longer argument is
// not used and the path is asked for on the console instead.
inline constexpr size_t kInputPathLength = 256;

// The input-file path: the argument when given and usable, otherwise a line
// read from `console` after the prompt "Input file (full path): ". A path of
// one character selects the default input file, the word "test" (blanks
// around it allowed) the file named by the first line of the test-list file.
// A path naming no file (a folder, or nothing typed) stops the run with
// "Cannot find input file".
std::string FindInputFile(const std::optional<std::string>& argument, std::istream& console);

// Walks every keyword line of `input` into state.settings (and the DEM's
// location and length scale). Errors are reported as they occur and set
// settings.readError; the walk always reaches the end of the file.
void ReadRunKeywords(InputFileType& input, RunState& state);

// After the keywords: stops on a keyword error, settles the scratch folder,
// names and starts the run log, registers the scratch folder, checks every
// file the run will write (run_files.h) and writes the settings to the log.
void StartRunLog(RunState& state);

// The scratch log's name: folder, program name, "_", the full run stamp and
// ".log". StartRunLog adds "_2", "_3", ... before ".log" when a file of that
// name exists already, so that no earlier run's log is replaced.
std::string RunLogName(const std::string& scratchDir, const std::string& programName,
                       const std::string& runStamp, int32_t attempt = 1);

// The whole input stage: argument or prompt, keywords, log, rasters.
// argument: the first command-line argument, when there is one.
void ReadInput(RunState& state, const std::optional<std::string>& argument,
               std::istream& console);

}  // namespace stormreach
