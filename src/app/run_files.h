// The files one run reads and writes, checked before the first trace, so
// that a run never computes toward a file it cannot write, nor replaces a
// file it reads or another file it writes (the same file under another
// spelling included): the output raster with its log copy, each derived
// raster it will write (gradient, aspect, contour length) with its log copy,
// and the scratch log, against each other and against the DEM, the input
// rasters and the keyword file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/run_state.h"

namespace stormreach {

// Reports of a written raster (or its log copy) that cannot be written.
inline constexpr const char* kOutputWriteError = "Error writing output raster";
inline constexpr const char* kGradientWriteError = "Error writing gradient raster";
inline constexpr const char* kAspectWriteError = "Error writing aspect raster";
inline constexpr const char* kBconWriteError = "Error writing bcon";

// Files the run reads or writes under one name, as a refusal names them.
struct RunFileSet {
  std::string what = {};                // "the output raster", "the DEM", ...
  std::string name = {};                // the name a report gives (a raster's without extension)
  std::vector<std::string> files = {};  // every file of it
  std::string failure = {};             // a written set's report when a file cannot be written
  bool carriesProjection = false;  // a written raster with a projection text
  bool checkTargets = true;        // false for the scratch log, already open
};

// The sets the run will write, in the order it writes them, and those it
// reads. A derived raster is listed when the run computes it and is asked to
// write it; none without a positive length scale (the run stops before).
std::vector<RunFileSet> FilesRunWrites(const RunState& state);
std::vector<RunFileSet> FilesRunReads(const RunState& state);

// Why the run may not start: the first written file that is also a file the
// run reads or another file it writes, or the first that cannot be written
// (its folder missing or closed, a folder or read-only file in its place; a
// projection file only when it exists or the raster carries a projection).
// The report's three parts: its text, the file it names and the detail line.
struct RunFileRefusal {
  std::string text;
  std::string fileName;
  std::string detail;
};
std::optional<RunFileRefusal> RunFilesRefusal(const RunState& state);

// Stops the run (exit status 1) with the refusal's lines, when there is one.
void CheckRunFiles(const RunState& state);

}  // namespace stormreach
