// Helpers shared by the benchmark programs.
#pragma once

#include <stdlib.h>

#include <algorithm>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/scratch.h"
#include "foundation/units.h"
#include "dem/surface_metrics.h"
#include "grid/cell_access.h"
#include "grid/grid.h"

namespace stormreach::bench {

// One folder under /tmp for the whole benchmark program, removed when it ends.
inline const std::string& BenchFolder() {
  struct Remover {
    std::string path;
    ~Remover() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
  };
  static Remover remover;
  static const std::string folder = [] {
    char pattern[] = "/tmp/stormreach_bench_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    remover.path = made != nullptr ? made : "";
    return remover.path;
  }();
  return folder;
}

// Makes the benchmark folder the scratch folder; with `quiet`, the scratch-file
// announcements go to a log on /dev/null instead of the screen.
inline const std::string& BenchScratchFolder(bool quiet) {
  static const std::string& folder = [quiet]() -> const std::string& {
    int32_t status = 0;
    OpenBinaryScratchFile(status, {.scratchPath = BenchFolder() + "/"});
    if (quiet) {
      const int32_t log = GetFreeUnit();
      OpenTextUnit(log, "/dev/null", FileStatus::Unknown, FileAction::Write);
      WriteMessage({.unit = log, .toScreen = false});
    }
    return BenchFolder();
  }();
  return folder;
}

// Resident memory of the process from /proc/self/status: `key` is "VmHWM:"
// (the peak since the last reset) or "VmRSS:" (now).
inline int64_t StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size())) * 1024;
  }
  return 0;
}
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline int64_t PeakBytes() { return StatusBytes("VmHWM:"); }
inline int64_t ResidentBytes() { return StatusBytes("VmRSS:"); }

// Yardstick of the machine's memory speed: the lowest of the eight neighbours
// of every interior cell of a `side` x `side` flat buffer, into `out`.
inline void PlainLowestNeighbourPass(const std::vector<float>& z, std::vector<float>& out, int64_t side) {
  const int64_t s = side;
  const int64_t offsets[8] = {1, -s + 1, -s, -s - 1, -1, s - 1, s, s + 1};
  for (int64_t r = 1; r < s - 1; ++r) {
    for (int64_t c = 1; c < s - 1; ++c) {
      const int64_t i = r * s + c;
      float m = 1e30f;
      for (int64_t o : offsets) m = std::min(m, z[static_cast<size_t>(i + o)]);
      out[static_cast<size_t>(i)] = m;
    }
  }
}

// A grid in memory of ncols x nrows cells of `cellsize`, its corner at the
// origin, every cell `value`.
inline void MakeGrid(R4Grid_type& grid, int32_t ncols, int32_t nrows, double cellsize,
                     float value = 0.0f) {
  CreateGridOptions options;
  options.ncols = ncols;
  options.nrows = nrows;
  options.x0 = 0.0;
  options.y0 = 0.0;
  options.cellsize = cellsize;
  options.initialValue = value;
  CreateGrid(grid, options);
}

// The gradient and aspect the program computes at a length scale of 20 m for
// every data cell of `elev`, in grids made on its header (0 elsewhere), and
// an output grid of zeros beside them.
inline void DeriveAtTwentyMetres(R4Grid_type& elev, R4Grid_type& aspect, R4Grid_type& grad,
                                 R4Grid_type& accum) {
  CreateGridOptions like;
  like.gridTemplate = &elev;
  CreateGrid(aspect, like);
  CreateGrid(grad, like);
  like.initialValue = 0.0f;
  CreateGrid(accum, like);
  const float nodata = GetNodataR4(elev);
  for (int32_t row = 1; row <= elev.nrows; ++row) {
    for (int32_t col = 1; col <= elev.ncols; ++col) {
      if (ExtractR4ValueColRow(elev, col, row) == nodata) continue;
      float g = 0.0f, a = 0.0f;
      surfaceMetricsZTC(elev, 20.0f, {.col = col, .row = row, .gradient = &g, .aspect = &a});
      grad.cell(col, row) = g;
      aspect.cell(col, row) = a;
    }
  }
}

}  // namespace stormreach::bench
